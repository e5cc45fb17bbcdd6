// The update command of the main window: the preflight, the update session with this
// window as its observer (the confirmation box, the step title and gauges, the outcome box),
// and an unattended run's outcome.
#include <QCoreApplication>
#include <QMetaObject>

#include "platform/app/unattended.h"
#include "platform/app/wait.h"
#include "updater/core/face_advice.h"
#include "updater/core/update_rules.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/run/update_session.h"
#include "updater/window/ConfirmDlg.h"
#include "updater/window/ResultPanel.h"
#include "updater/window/SDIMAIN.h"

using zel::platform::ProcessMessages;

namespace {

void SetPointSize(QLabel* label, int points)
{
    QFont font = label->font();
    font.setPointSize(points);
    label->setFont(font);
}

// The main window's view of one update: the log, the step title, the gauges and the
// confirmation box, which ends as the outcome box and is waited for until answered.
class TUpdateView : public zel::UpdateObserver {
public:
    explicit TUpdateView(TRXProgAppForm& form) : F(form) {}
    ~TUpdateView() override { delete Dlg; }

    void StepEntered(zel::UpdateStep step) override { F.EnterStep(step); }
    void LogLine(const QString& text, bool always) override { F.AddLog(text, always ? 1 : 0); }
    void LogLine(const zel::platform::TwoLanguageLine& line, bool always) override { F.AddLog(line, always ? 1 : 0); }

    void ConfirmationOpened(bool rewriteMode, const QString& warning, const QString& text) override
    {
        F.setEnabled(false);
        Dlg = new TConfirm1Dlg(&F);
        Dlg->OKBtn->setEnabled(false);
        Dlg->Label1->setText(QString());
        Dlg->Label2->setText(QString());
        Dlg->setEnabled(false);
        if (rewriteMode) Dlg->setWindowTitle(Dlg->windowTitle() + QStringLiteral("［再書込みモード］"));
        SetPointSize(Dlg->Label1, 18);
        Dlg->show();
        Dlg->raise();
        Dlg->activateWindow();
        ProcessMessages();
        Dlg->Label2->setText(warning);
        Dlg->Label1->setText(text);
        ProcessMessages();
    }

    void ConfirmationText(const QString& text, const QString& title) override
    {
        Dlg->Label1->setText(text);
        F.STTitle->setText(title);
    }

    void StepTitle(const QString& title) override { F.STTitle->setText(title); }
    void ResultComing() override { SetPointSize(Dlg->Label1, 72); }
    void PortSettingsRead(const TLinkSettings& settings) override { F.FSettings = settings; }

    void ChipWriteStarted(const QString& title) override
    {
        Dlg->hide();
        F.STTitle->setText(title);
        F.CGauge1->setValue(0);
    }

    void ChipPercent(int percent) override
    {
        F.CGauge1->setValue(percent);
        F.SetStepPercent(percent);
        F.RefreshTimeLeft();
    }

    void StopRequested(int signalNumber) override { F.Interrupt(signalNumber); }
    void FailureSaid(const QString& english) override { F.FailureSaid(english); }

    void ShowOutcome(const zel::OutcomeBox& box) override
    {
        // The box shows a result: no figure beside it may still count down, and the log shows
        // its last lines, which say how it ended.
        F.StopTimeLeft(box.ok);
        F.ScrollLogToEnd();
        Dlg->Label2->setText(box.text);
        if (box.ok) {
            Dlg->Label1->setText(QStringLiteral("OK"));
            Dlg->SetLabel1Color(Qt::blue);
            if (F.FRingSound) F.FRingSound->Play();
            // A reader brought back in rewrite mode needs a fresh start of the program.
            if (box.rewriteMode) DisableUpdateCommand();
        } else {
            // The box is never hidden to bring it forward: a window withdrawn and mapped again
            // at once can stay withdrawn under a window manager, and the sequence would wait
            // for a box nobody sees.
            Dlg->Label1->setText(QStringLiteral("NG"));
            Dlg->SetLabel1Color(Qt::red);
            BringForward();
            if (F.FAlarmSound) F.FAlarmSound->Play();
            F.setEnabled(true);
            DisableUpdateCommand();
            // The described advice and its command, with where this window's rewrite setting is.
            QStringList advice;
            for (const std::string& line :
                 zel::FaceAdviceLines(zel::AdviceFace::MainWindow, box.actions, box.command.toStdString()))
                advice << QString::fromStdString(line);
            Dlg->ShowCause(box.cause, advice);
        }
        TUpdateOutcome shown;
        shown.ok = box.ok;
        shown.romBefore = box.versions.romBefore;
        shown.chipBefore = box.versions.chipBefore;
        shown.romAfter = box.versions.romAfter;
        shown.chipAfter = box.versions.chipAfter;
        shown.seconds = box.versions.seconds;
        if (!box.ok) {
            shown.failedStep = box.failedStep;
            shown.cause = box.cause;
            const std::vector<std::string> advice =
                zel::FaceAdviceLines(zel::AdviceFace::MainWindow, box.actions, box.command.toStdString());
            if (!advice.empty()) shown.firstAdvice = QString::fromStdString(advice.front());
        }
        F.ResultPanel->ShowOutcome(shown);
        AwaitAnswer(box.ok);
    }

private:
    void BringForward()
    {
        if (!Dlg->isVisible()) Dlg->show();
        Dlg->raise();
    }

    // The menu itself too: enabling the window again would otherwise enable its item.
    void DisableUpdateCommand()
    {
        F.TB_Write->setEnabled(false);
        F.MnFarm->setEnabled(false);
        F.MnFarm->menuAction()->setEnabled(false);
    }

    // A success closes the box by itself; a failure waits for "確認" or its close box.
    // Nobody answers in an unattended run, so the box closes there in either case.
    void AwaitAnswer(bool ok)
    {
        BringForward();
        ProcessMessages();
        Dlg->setEnabled(true);
        Dlg->OKBtn->setEnabled(true);
        if (ok || zel::platform::IsUnattended()) QMetaObject::invokeMethod(Dlg, &QWidget::close, Qt::QueuedConnection);
        if (ok) {
            F.raise();
            F.activateWindow();
        } else {
            Dlg->raise();
            Dlg->activateWindow();
        }
        // Whatever hid the box without answering it, it is shown again: the wait is only
        // ever for a box on the screen.
        while (Dlg->FWaiting != 0) {
            if (!Dlg->isVisible()) BringForward();
            zel::platform::WaitForEvents(100);
        }
        delete Dlg;
        Dlg = nullptr;
    }

    TRXProgAppForm& F;
    TConfirm1Dlg* Dlg = nullptr;
};

}  // namespace

// Bound to TB_Write, N2 (Ctrl+U) and MnProgram (F9).
void TRXProgAppForm::TB_WriteClick()
{
    // After a failure the window is enabled again while the outcome box still waits, and
    // F9 stays bound: a second run must not start inside the first.
    if (FUpdateRunning || !FlashWrRXCont) return;
    if (FlashWrRXCont->FReaderReady != 0)
        UpdateSequence();
    else
        FlashWrRXCont->ShowLastError();
}

std::unique_ptr<zel::UpdateObserver> TRXProgAppForm::UpdateView()
{
    return std::make_unique<TUpdateView>(*this);
}

void TRXProgAppForm::UpdateStarting()
{
    ResultPanel->Clear();
}

void TRXProgAppForm::UpdateEnded()
{
    // A close refused while it ran is no longer refused: its word goes from the status bar.
    if (FCloseRefused) StatusBar->clearMessage();
    FCloseRefused = false;
    ScrollLogToEnd();
    STTitle->setText(QString());
    CGauge1->setValue(0);
    setEnabled(true);
}
