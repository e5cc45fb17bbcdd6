#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/app/app_init.h"
#include "platform/log/console_output.h"
#include "platform/files/files.h"
#include "platform/process/process_resources.h"
#include "platform/log/progress.h"
#include "platform/process/stop_signals.h"
#include "platform/process/tally_signal.h"
#include "platform/app/unattended.h"
#include "platform/app/version.h"
#include "updater/window/SDIMAIN.h"
#include "updater/core/carried_versions.h"
#include "updater/core/command_line.h"
#include "updater/core/station_instance.h"
#include "updater/line/LineWin.h"
#include "updater/station/StationWin.h"
#include "updater/console/auto_console.h"
#include "updater/console/list_ports.h"
#include "updater/station/station_console.h"
#include "updater/line/line_console.h"

namespace {

constexpr char kProgram[] = "ZELFWUpdate";

std::vector<std::string> ArgumentsOf(const QStringList& list)
{
    std::vector<std::string> args;
    for (const QString& arg : list.mid(1)) args.push_back(arg.toStdString());
    return args;
}

// --help, --version and bad arguments are answered before any window or display exists,
// and nothing is opened.
int AnswerWithoutWindow(const zel::UpdaterCommandLine& options)
{
    if (!options.error.empty()) {
        std::fprintf(stderr, "%s: %s\n%s\n", kProgram, options.error.c_str(), zel::UpdaterUsageHint(kProgram).c_str());
        return zel::kExitNotAttempted;
    }
    if (options.help) {
        std::fputs(zel::UpdaterUsage(kProgram).c_str(), stdout);
    } else {
        std::printf("%s %s\n", kProgram, zel::platform::FileVersion().toUtf8().constData());
        std::fputs(zel::CarriedVersionLines().c_str(), stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    // SIGUSR1 asks a line for its tally; until the line catches it, or anything else ignores
    // it, it must not end the process.
    zel::platform::HoldTallySignal();
    // A closed output pipe or a file size limit never ends a run.
    zel::platform::IgnoreLostOutputSignals();
    std::vector<std::string> raw;
    for (int i = 1; i < argc; ++i) raw.emplace_back(argv[i]);
    zel::UpdaterCommandLine early = zel::ParseUpdaterCommandLine(raw);
    // A production line keeps the report: one that could not be written is found out before
    // a reader is touched, not after it was updated.
    QString reportProblem;
    if (early.error.empty() && !early.help && !early.version && !early.reportFile.empty() &&
        !zel::platform::CanWriteFileAt(QString::fromStdString(early.reportFile), &reportProblem))
        early.error = "--report " + early.reportFile + ": " + reportProblem.toStdString();
    if (!early.error.empty() || early.help || early.version) return AnswerWithoutWindow(early);
    // A line's instance name goes into its event lines, records and journal entries as it is.
    if (early.watch) {
        std::string problem;
        const std::optional<std::string> instance =
            zel::StationInstanceOf(qgetenv("ZEL_LINE_INSTANCE").toStdString(), &problem);
        if (!instance) {
            early.error = "ZEL_LINE_INSTANCE is refused: " + problem + "; name the line with letters, digits, - or _";
            return AnswerWithoutWindow(early);
        }
        early.stationInstance = *instance;
    }
    // Only the headless line takes SIGUSR1 (its tally); its workers and their chip updaters,
    // which a service's SIGUSR1 reaches too, inherit the ignoring.
    if (!early.LineRun()) zel::platform::IgnoreTallySignal();
    zel::platform::RouteQtMessages(early.debugLines);
    // A production line, a service or an ssh session has no display; the chip updater such a
    // run starts inherits the choice. A window (--station) is never made where nobody sees it:
    // without a display it says so below instead of waiting for a person.
    if (((early.autoRun || early.probe) && !early.station) || early.listPorts)
        zel::platform::UseOffscreenWithoutDisplay();

    if (early.listPorts) {
        QCoreApplication app(argc, argv);
        zel::platform::InitConsole();
        zel::platform::StopSignals::Install();
        zel::platform::SetUnattended();
        return RunListPorts(early);
    }
    // The headless line mode: readers taken as they are connected, each by a worker.
    if (early.LineRun()) {
        QCoreApplication app(argc, argv);
        zel::platform::InitConsole();
        zel::platform::StopSignals::Install();
        zel::platform::SetUnattended();
        return RunLineConsole(early);
    }
    // A station runs its readers' workers and shows no window of its own: no display needed.
    if (early.StationRun()) {
        QCoreApplication app(argc, argv);
        zel::platform::InitConsole();
        zel::platform::StopSignals::Install();
        zel::platform::SetUnattended();
        return RunStationConsole(early);
    }

    // An unattended run on one reader (--auto, --probe, a worker) shows nothing: no display
    // and no widget.
    if ((early.autoRun || early.probe) && !early.station && !early.watch) {
        QCoreApplication app(argc, argv);
        zel::platform::InitConsole();
        zel::platform::StopSignals::Install();
        zel::platform::SetUnattended();
        zel::platform::Progress::Configure(true);
        return RunAutoConsole(early);
    }
    // The main window, the station's and the line's: without a display Qt would abort with a
    // message about reinstalling; say what to do instead.
    if (zel::platform::NoDisplayForWindows()) {
        std::fprintf(stderr,
                     "%s: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "Start it in a desktop session, or without a window: %s --auto --port N\n%s\n",
                     kProgram, kProgram, zel::UpdaterUsageHint(kProgram).c_str());
        return zel::kExitNotAttempted;
    }
    QApplication app(argc, argv);
    zel::platform::InitPlatform(app);
    zel::platform::StopSignals::Install();

    // Qt has taken its own options out; what is left is ours.
    zel::UpdaterCommandLine options = zel::ParseUpdaterCommandLine(ArgumentsOf(app.arguments()));
    options.stationInstance = early.stationInstance;
    if (options.station && options.watch) return RunLineWindow(options);
    if (options.station) return RunStationWindow(options);
    // The main window is for a person: an unattended run took the console face above.
    zel::platform::Progress::Configure(false);

    TRXProgAppForm window(options);
    window.show();
    const int code = app.exec();
    zel::platform::RecordResourcesAtExit();
    return code;
}
