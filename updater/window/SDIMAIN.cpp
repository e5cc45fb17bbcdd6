// The main window: construction in the order the program starts, first show, close,
// version in the caption, menus and dropped files.
#include "updater/window/SDIMAIN.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QProgressBar>
#include <QMimeData>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include "platform/app/clock.h"
#include "platform/files/folders.h"
#include "platform/files/install_layout.h"
#include "platform/log/log_mirror.h"
#include "platform/log/progress.h"
#include "platform/files/resources.h"
#include "platform/process/stop_signals.h"
#include "platform/app/version.h"
#include "platform/app/wait.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/window/ResultPanel.h"
#include "updater/window/link_dialogs.h"
#include "updater/core/data_folder.h"

namespace {

const QString kRewriteMarker = QStringLiteral("［再書込みモード］");
const QString kNoCloseWhileWriting = QStringLiteral("書き込み中は終了できません");

}  // namespace

TRXProgAppForm::TRXProgAppForm(const zel::UpdaterCommandLine& options, const TAppPaths& paths, QWidget* parent)
    : QMainWindow(parent), zel::RunHost(options, paths), FLinkDialogs(std::make_unique<TLinkDialogs>(this))
{
    setupUi(this);
    FLog.SetMemo(SPTMemo);
    SetUpControls();
    CGauge1->setValue(0);
    StartUp();
}

TRXProgAppForm::~TRXProgAppForm()
{
    ReleaseLink();
}

void TRXProgAppForm::SetUpControls()
{
    QFont title = STTitle->font();
    title.setPixelSize(24);
    STTitle->setFont(title);
    TB_Write->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    ResultPanel = new TResultPanel(ClientArea);
    ClientLayout->insertWidget(ClientLayout->indexOf(CGauge1) + 1, ResultPanel);
    SetUpProgressControls();

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TRXProgAppForm::Timer1Timer);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(MnClear);
    PopupMenu1->addAction(MnProgram);
    // The popup's shortcuts work anywhere in the window, not only while it is open.
    addAction(MnClear);
    addAction(MnProgram);
    setContextMenuPolicy(Qt::CustomContextMenu);
    auto popup = [this](QWidget* on) {
        return [this, on](const QPoint& at) { PopupMenu1->popup(on->mapToGlobal(at)); };
    };
    connect(this, &QWidget::customContextMenuRequested, this, popup(this));
    connect(SPTMemo, &QWidget::customContextMenuRequested, this, popup(SPTMemo));
    SetUpLogControls();

    connect(FileExit1, &QAction::triggered, this, &TRXProgAppForm::FileExit1Execute);
    connect(MnSelectPort, &QAction::triggered, this, &TRXProgAppForm::MnSelectPortClick);
    connect(MnClear, &QAction::triggered, this, &TRXProgAppForm::MnClearClick);
    connect(TB_Write, &QAction::triggered, this, &TRXProgAppForm::TB_WriteClick);
    connect(N2, &QAction::triggered, this, &TRXProgAppForm::TB_WriteClick);
    connect(MnProgram, &QAction::triggered, this, &TRXProgAppForm::TB_WriteClick);
    connect(MnStation, &QAction::triggered, this, &TRXProgAppForm::MnStationClick);
    // Queued: the menu is switched off in the middle of the update's own steps.
    connect(MnFarm->menuAction(), &QAction::enabledChanged, this, &TRXProgAppForm::KeepStationItemReachable,
            Qt::QueuedConnection);

    setAcceptDrops(true);
}

void TRXProgAppForm::LinkCreated(TFlashWrRXCont& link)
{
    link.FFace = FLinkDialogs.get();
    // What the link finds and how far it gets, shown on this window's own controls.
    connect(&link, &TFlashWrRXCont::StatusText, this, [this](const QString& text) { StatusBar->showMessage(text); });
    connect(&link, &TFlashWrRXCont::Gauge, CGauge1, &QProgressBar::setValue);
    connect(&link, &TFlashWrRXCont::UpdateUnavailable, this, [this] {
        TB_Write->setEnabled(false);
        N2->setEnabled(false);
    });
    connect(&link, &TFlashWrRXCont::PortDialogCancelled, this, [this] {
        // At start a cancelled dialog ends the program; chosen again from the menu it only
        // leaves things as they were.
        FPortChoiceCancelled = true;
        if (!FChoosingPortAgain) close();
    });
}

void TRXProgAppForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FShown) return;
    FShown = true;
    // Runs once the window is on screen, as the first show does.
    QTimer::singleShot(0, this, &TRXProgAppForm::FormShow);
}

void TRXProgAppForm::FormShow()
{
    // Closed before its first show came round: there is no link left to look for a reader.
    if (FClosed) return;
    zel::platform::ProcessMessages();
    raise();
    activateWindow();
    Timer1->start();
    ShowRewriteMarker();

    // Find the reader: the port dialog (an automatic run takes its port without asking),
    // then the verdict on what answered.
    Begin();
}

void TRXProgAppForm::EndFace()
{
    close();
    QCoreApplication::exit(FAutoExitCode);
}

void TRXProgAppForm::Timer1Timer()
{
    QString version = ReadVersionString();
    if (version.isEmpty()) {
        FVersionDigits.clear();
        return;
    }
    QString caption = windowTitle();
    if (caption.endsWith(kRewriteMarker)) caption.chop(kRewriteMarker.size());
    setWindowTitle(caption + QStringLiteral(" Ver.") + version);
    ShowRewriteMarker();
    FVersionDigits = version.remove(QLatin1Char('.'));
    Timer1->stop();
}

void TRXProgAppForm::ShowRewriteMarker()
{
    if (!FlashWrRXCont || FlashWrRXCont->FRewriteMode == 0 || windowTitle().endsWith(kRewriteMarker)) return;
    setWindowTitle(windowTitle() + kRewriteMarker);
}

void TRXProgAppForm::closeEvent(QCloseEvent* event)
{
    // A running update cannot be cancelled: closing would take the port from under the
    // write and leave the reader in boot mode. A signal still ends the run cleanly.
    if (FUpdateRunning) {
        event->ignore();
        RefuseClose();
        return;
    }
    FormCloseQuery();
    event->accept();
}

void TRXProgAppForm::RefuseClose()
{
    StatusBar->showMessage(kNoCloseWhileWriting);
    FCloseRefused = true;
    AddLog(kNoCloseWhileWriting, 1);
}

void TRXProgAppForm::FormCloseQuery()
{
    CloseDown();
}

void TRXProgAppForm::FileExit1Execute()
{
    close();
}

void TRXProgAppForm::MnClearClick()
{
    SPTMemo->clear();
}

void TRXProgAppForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() && event->mimeData()->urls().first().isLocalFile()) event->acceptProposedAction();
}

void TRXProgAppForm::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    event->acceptProposedAction();
    raise();
    activateWindow();
    FormDropFiles(urls.first().toLocalFile());
}
