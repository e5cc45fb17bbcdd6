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

void InitCarriedResources()
{
    // The carried data lives in a static library; naming its initialisers keeps the linker
    // from dropping it.
    Q_INIT_RESOURCE(updater);
    Q_INIT_RESOURCE(chipupdater_embed);
}

TAppPaths TAppPaths::Current()
{
    return For(zel::platform::ProgramFilePath());
}

TAppPaths TAppPaths::For(const QString& programPath)
{
    return {programPath, zel::platform::UserDataFolder(), zel::platform::IsInstalledProgram(programPath),
            zel::platform::UserConfigFolder()};
}

QString TAppPaths::SettingsFile() const
{
    return QString::fromStdString(
        zel::UpdaterSettingsFileOf(programPath.toStdString(), installed, userConfigFolder.toStdString()));
}

TRXProgAppForm::TRXProgAppForm(const zel::UpdaterCommandLine& options, const TAppPaths& paths, QWidget* parent)
    : QMainWindow(parent), FCommandLine(options), FPaths(paths), FLinkDialogs(std::make_unique<TLinkDialogs>(this))
{
    FRunClock.start();
    InitCarriedResources();
    setupUi(this);
    FLog.SetMemo(SPTMemo);
    SetUpControls();

    zel::platform::RequestFinestTimerResolution();
    PrepareDataFolder(paths);
    WriteChipUpdater();
    CGauge1->setValue(0);
    FIniFileName = paths.SettingsFile();
    SetStartSettings();
    OpenSounds();
    CreateLink();
    LoadCarriedImage();
    if (zel::platform::StopSignals* stop = zel::platform::StopSignals::Instance())
        connect(stop, &zel::platform::StopSignals::Received, this, &TRXProgAppForm::Interrupt);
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

void TRXProgAppForm::OpenSounds()
{
    FRingSound = std::make_unique<zel::platform::WaveSound>();
    FAlarmSound = std::make_unique<zel::platform::WaveSound>();
    FRingSound->Open(zel::platform::LoadResource(QStringLiteral("WAVE"), QStringLiteral("Sound_ring5")));
    FAlarmSound->Open(zel::platform::LoadResource(QStringLiteral("WAVE"), QStringLiteral("Sound_alarm1")));
}

void TRXProgAppForm::CreateLink()
{
    FlashWrRXCont = new TFlashWrRXCont(this, &FLog, FSettings);
    FlashWrRXCont->FFace = FLinkDialogs.get();
    // What the link finds and how far it gets, shown on this window's own controls.
    connect(FlashWrRXCont, &TFlashWrRXCont::StatusText, this,
            [this](const QString& text) { StatusBar->showMessage(text); });
    connect(FlashWrRXCont, &TFlashWrRXCont::Gauge, CGauge1, &QProgressBar::setValue);
    connect(FlashWrRXCont, &TFlashWrRXCont::StepPercent, this, &TRXProgAppForm::SetStepPercent);
    connect(FlashWrRXCont, &TFlashWrRXCont::ReaderFound, this,
            [this](const TLinkSettings& settings) { FSettings = settings; });
    connect(FlashWrRXCont, &TFlashWrRXCont::UpdateUnavailable, this, [this] {
        TB_Write->setEnabled(false);
        N2->setEnabled(false);
    });
    connect(FlashWrRXCont, &TFlashWrRXCont::PortDialogCancelled, this, [this] {
        // At start a cancelled dialog ends the program; chosen again from the menu it only
        // leaves things as they were.
        FPortChoiceCancelled = true;
        if (!FChoosingPortAgain) close();
    });
}

// The carried image, or the file named by --image through the loader that takes dropped files.
void TRXProgAppForm::LoadCarriedImage()
{
    if (!FCommandLine.imageFile.empty()) {
        FormDropFiles(QString::fromStdString(FCommandLine.imageFile));
        return;
    }
    FImageText = zel::platform::LoadResource(QStringLiteral("HEXDATA"), QStringLiteral("HexData1"));
    // Only a good load with data marks the image loaded: an update from anything else would
    // erase the reader and program nothing.
    if (FlashWrRXCont->LoadImageText(FImageText, zel::image::ImageFormat::SRecord,
                                     QStringLiteral("the carried image")) != 1)
        AddLog({QStringLiteral("NG: 内蔵のファームウェアを読み込めませんでした"),
                QStringLiteral("NG: ") + FlashWrRXCont->FLoadProblem},
               1);
}

void TRXProgAppForm::AddLog(const QString& text, int always)
{
    FLog.Add(text, always != 0);
}

void TRXProgAppForm::AddLog(const zel::platform::TwoLanguageLine& line, int always)
{
    FLog.Add(line, always != 0);
}

QString TRXProgAppForm::ReadVersionString() const
{
    return zel::platform::FileVersion();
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
    // then the verdict on what answered. A cancelled dialog has closed this window, which
    // took the link with it.
    if (!FlashWrRXCont) return;
    const bool unattended = FCommandLine.autoRun || FCommandLine.probe;
    FRunOutcome.port = FCommandLine.port.value_or(FSettings.Port);
    // Unattended, a run that could not succeed never opens the port.
    if (FCommandLine.autoRun && !FCommandLine.probe && !Preflight(std::nullopt)) {
        FRunOutcome.failStep = "preflight";
        FAutoExitCode = FinishReport(zel::kResultNg);
        close();
        QCoreApplication::exit(FAutoExitCode);
        return;
    }
    if (!FCommandLine.probe) CheckInstallationAtStart();
    DetectReader(unattended);
    if (unattended) RunUnattended();
}

void TRXProgAppForm::EnterStep(zel::UpdateStep step)
{
    FStep = step;
    FStepPercent = -1;
    FStepClock.start();
    if (step != zel::UpdateStep::Idle)
        zel::platform::Progress::Step(QString::fromStdString(zel::StepKey(step)),
                                      QString::fromStdString(zel::StepLabel(step)));
}

// What detection found, for the report and a watcher.
void TRXProgAppForm::ReportReaderFound()
{
    const TFlashWrRXCont& link = *FlashWrRXCont;
    // In rewrite mode nothing is asked; without a ROM version nothing answered.
    if (link.FRewriteMode != 0 || link.FRomVersion[0] == '\0') return;
    FRunOutcome.model = link.FModelName;
    FRunOutcome.romBefore = link.FRomVersion;
    FRunOutcome.chipBefore = link.FChipInfoOk != 0 ? std::string(link.FChipVersion) : std::string();
    zel::platform::Progress::Fact(QStringLiteral("model"), QString::fromLatin1(link.FModelName));
    zel::platform::Progress::Fact(QStringLiteral("romBefore"), QString::fromLatin1(link.FRomVersion));
    zel::platform::Progress::Fact(QStringLiteral("chipBefore"), QString::fromStdString(FRunOutcome.chipBefore));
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
    AddLog(kNoCloseWhileWriting, 1);
}

void TRXProgAppForm::FormCloseQuery()
{
    if (FClosed) return;
    FClosed = true;
    // A station's worker leaves the settings file to the station, which writes it once; a
    // probe writes nothing.
    if (!IsWorker() && !FCommandLine.probe) SaveSettings();
    ReleaseLink();
    FImageText.clear();
    FRingSound.reset();
    FAlarmSound.reset();
}

void TRXProgAppForm::ReleaseLink()
{
    if (FlashWrRXCont && FlashWrRXCont->parent() == this) {
        delete FlashWrRXCont;
        FlashWrRXCont = nullptr;
    }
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

void TRXProgAppForm::FormDropFiles(const QString& fileName)
{
    if (fileName.isEmpty() || !FlashWrRXCont) return;
    const bool ok = FlashWrRXCont->LoadRomFile(fileName) == 1;
    AddLog(ok ? QStringLiteral("OK: Read ROM Data") : QStringLiteral("NG: Read ROM Data"), 1);
    if (!ok)
        AddLog({QStringLiteral("NG: ファイルを読み込めませんでした"),
                QStringLiteral("NG: ") + FlashWrRXCont->FLoadProblem},
               1);
}
