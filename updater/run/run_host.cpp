// The host of a run: its start and close duties, the link, detection and the settings file.
#include "updater/run/run_host.h"

#include <QTimer>

#include "platform/app/clock.h"
#include "platform/files/files.h"
#include "platform/files/ini_file.h"
#include "platform/files/resources.h"
#include "platform/log/log_mirror.h"
#include "platform/log/progress.h"
#include "platform/process/stop_signals.h"
#include "platform/app/version.h"
#include "updater/link/FlashWrRx1.h"

namespace zel {

RunHost::RunHost(const UpdaterCommandLine& options, const TAppPaths& paths) : FCommandLine(options), FPaths(paths)
{
    FRunClock.start();
    InitCarriedResources();
}

RunHost::~RunHost() = default;

void RunHost::StartUp()
{
    FOwnerObject = Owner();
    platform::RequestFinestTimerResolution();
    PrepareDataFolder(FPaths);
    WriteChipUpdater();
    FIniFileName = FPaths.SettingsFile();
    SetStartSettings();
    OpenSounds();
    CreateLink();
    LoadCarriedImage();
    FTimeLeftTimer = std::make_unique<QTimer>();
    FTimeLeftTimer->setInterval(1000);
    QObject::connect(FTimeLeftTimer.get(), &QTimer::timeout, FOwnerObject, [this] { RefreshTimeLeft(); });
    if (platform::StopSignals* stop = platform::StopSignals::Instance())
        QObject::connect(stop, &platform::StopSignals::Received, FOwnerObject,
                         [this](int signal) { Interrupt(signal); });
}

void RunHost::Begin()
{
    // A cancelled dialog has closed the face, which took the link with it.
    if (!FlashWrRXCont) return;
    const bool unattended = FCommandLine.autoRun || FCommandLine.probe;
    FRunOutcome.port = FCommandLine.port.value_or(FSettings.Port);
    // Unattended, a run that could not succeed never opens the port.
    if (FCommandLine.autoRun && !FCommandLine.probe && !Preflight(std::nullopt)) {
        FRunOutcome.failStep = "preflight";
        FAutoExitCode = FinishReport(kResultNg);
        EndFace();
        return;
    }
    if (!FCommandLine.probe) CheckInstallationAtStart();
    DetectReader(unattended);
    if (unattended) RunUnattended();
}

void RunHost::CloseDown()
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

void RunHost::PrepareDataFolder(const TAppPaths& paths)
{
    // A probe writes nothing: no folder, no log file; its lines go to standard output.
    if (FCommandLine.probe) return;
    QString note;
    FDataFolder = ChooseDataFolder(paths, &note);
    if (!FDataFolder.isEmpty())
        platform::LogMirror::Open(platform::LogMirror::TaggedName(FDataFolder + QStringLiteral("/ZELFWUpdate.log")));
    AddLog(note, 1);
}

void RunHost::WriteChipUpdater()
{
    // A station writes it once for all its workers; a probe writes nothing.
    if (IsWorker() || FCommandLine.probe) return;
    WriteCarriedChipUpdater(FDataFolder);
}

void RunHost::SetStartSettings()
{
    // Every start begins from these values; the settings file is only written.
    FSettings = TLinkSettings{};
    fCpuProg = 1;
    ResWaitTime = 1500;
    fDispDebugInfo = 0;
    fDispTxInfo = 0;
    fDispRecInfo = 0;
    // The programming rate of this run; the file records it, as ever, and it is not read back.
    if (FCommandLine.bps) FSettings.BPSspeed = *FCommandLine.bps;
    // The port named on the command line is the one the port dialog preselects, too.
    if (FCommandLine.port) FSettings.Port = *FCommandLine.port;
    if (FCommandLine.debugLines) {
        fDispDebugInfo = 1;
        fDispTxInfo = 1;
        fDispRecInfo = 1;
    }
}

bool RunHost::SaveSettings()
{
    if (FlashWrRXCont) FSettings = FlashWrRXCont->GetPortSettings();
    QString error;
    if (WriteUpdaterSettings(FIniFileName,
                             {FSettings, fCpuProg, ResWaitTime, fDispDebugInfo, fDispTxInfo, fDispRecInfo}, &error))
        return true;
    // Closing must not hang on a settings file; say what was lost and go on.
    Failure({QStringLiteral("NG: 設定ファイルを書き込めません: ") + error,
             QStringLiteral("NG: the settings file cannot be written: ") + error},
            1);
    return false;
}

void RunHost::OpenSounds()
{
    FRingSound = std::make_unique<platform::WaveSound>();
    FAlarmSound = std::make_unique<platform::WaveSound>();
    FRingSound->Open(platform::LoadResource(QStringLiteral("WAVE"), QStringLiteral("Sound_ring5")));
    FAlarmSound->Open(platform::LoadResource(QStringLiteral("WAVE"), QStringLiteral("Sound_alarm1")));
}

void RunHost::CreateLink()
{
    FlashWrRXCont = new TFlashWrRXCont(FOwnerObject, &FLog, FSettings);
    FlashWrRXCont->FFailureSaid = [this](const QString& english) { FailureSaid(english); };
    QObject::connect(FlashWrRXCont, &TFlashWrRXCont::StepPercent, FOwnerObject,
                     [this](int percent) { SetStepPercent(percent); });
    QObject::connect(FlashWrRXCont, &TFlashWrRXCont::ReaderFound, FOwnerObject,
                     [this](const TLinkSettings& settings) { FSettings = settings; });
    LinkCreated(*FlashWrRXCont);
}

// The carried image, or the file named by --image through the loader that takes dropped files.
void RunHost::LoadCarriedImage()
{
    if (!FCommandLine.imageFile.empty()) {
        FormDropFiles(QString::fromStdString(FCommandLine.imageFile));
        return;
    }
    FImageText = platform::LoadResource(QStringLiteral("HEXDATA"), QStringLiteral("HexData1"));
    // Only a good load with data marks the image loaded: an update from anything else would
    // erase the reader and program nothing.
    if (FlashWrRXCont->LoadImageText(FImageText, image::ImageFormat::SRecord, QStringLiteral("the carried image")) != 1)
        Failure({QStringLiteral("NG: 内蔵のファームウェアを読み込めませんでした"),
                 QStringLiteral("NG: ") + FlashWrRXCont->FLoadProblem},
                1);
}

void RunHost::FormDropFiles(const QString& fileName)
{
    if (fileName.isEmpty() || !FlashWrRXCont) return;
    const bool ok = FlashWrRXCont->LoadRomFile(fileName) == 1;
    if (ok) {
        AddLog(QStringLiteral("OK: Read ROM Data"), 1);
        return;
    }
    Failure(QStringLiteral("NG: Read ROM Data"), 1);
    Failure(
        {QStringLiteral("NG: ファイルを読み込めませんでした"), QStringLiteral("NG: ") + FlashWrRXCont->FLoadProblem},
        1);
}

void RunHost::ReleaseLink()
{
    if (FlashWrRXCont && FOwnerObject && FlashWrRXCont->parent() == FOwnerObject) {
        delete FlashWrRXCont;
        FlashWrRXCont = nullptr;
    }
}

void RunHost::AddLog(const QString& text, int always)
{
    FLog.Add(text, always != 0);
}

void RunHost::AddLog(const platform::TwoLanguageLine& line, int always)
{
    FLog.Add(line, always != 0);
}

void RunHost::Failure(const QString& text, int always)
{
    AddLog(text, always);
    if (always != 0 || fDispDebugInfo != 0) FailureSaid(text);
}

void RunHost::Failure(const platform::TwoLanguageLine& line, int always)
{
    AddLog(line, always);
    if (always != 0 || fDispDebugInfo != 0) FailureSaid(line.english);
}

QString RunHost::ReadVersionString() const
{
    return platform::FileVersion();
}

void RunHost::EnterStep(UpdateStep step)
{
    FStep = step;
    FStepPercent = -1;
    FStepClock.start();
    if (step != UpdateStep::Idle)
        platform::Progress::Step(QString::fromStdString(StepKey(step)), QString::fromStdString(StepLabel(step)));
}

void RunHost::DetectReader(bool unattended)
{
    EnterStep(UpdateStep::Detecting);
    FPortChoiceCancelled = false;
    const int found =
        unattended ? FlashWrRXCont->OpenPortDirect(FRunOutcome.port) : FlashWrRXCont->OpenPortDialog(FSettings.BpsMode);
    FStep = UpdateStep::Idle;
    // A dialog cancelled at start has closed the face, which took the link with it; one
    // cancelled from the menu leaves the verdict that stands.
    if (!FlashWrRXCont || FPortChoiceCancelled) return;
    FlashWrRXCont->CheckReader(found);
    ReportReaderFound();
    DetectionShown();
}

// What detection found, for the report and a watcher.
void RunHost::ReportReaderFound()
{
    const TFlashWrRXCont& link = *FlashWrRXCont;
    // In rewrite mode nothing is asked; without a ROM version nothing answered.
    if (link.FRewriteMode != 0 || link.FRomVersion[0] == '\0') return;
    FRunOutcome.model = link.FModelName;
    FRunOutcome.romBefore = link.FRomVersion;
    FRunOutcome.chipBefore = link.FChipInfoOk != 0 ? std::string(link.FChipVersion) : std::string();
    platform::Progress::Fact(QStringLiteral("model"), QString::fromLatin1(link.FModelName));
    platform::Progress::Fact(QStringLiteral("romBefore"), QString::fromLatin1(link.FRomVersion));
    platform::Progress::Fact(QStringLiteral("chipBefore"), QString::fromStdString(FRunOutcome.chipBefore));
}

}  // namespace zel
