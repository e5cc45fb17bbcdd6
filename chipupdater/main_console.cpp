// The console face of a chip write: the run of the command line without a window.
#include "chipupdater/main_console.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "chipupdater/chip_run.h"
#include "platform/app/app_init.h"
#include "platform/app/unattended.h"
#include "platform/files/folders.h"
#include "platform/log/log_mirror.h"

namespace {

constexpr char kProgram[] = "ZELCHIPFWUpdate";

// Nothing to draw: the progress goes out as the run's status lines or terminal line, the log
// lines through the run's log. The end of the automatic run ends the event loop.
class TChipConsole final : public TChipRunObserver {
public:
    void AutoRunEnded() override { QCoreApplication::quit(); }
};

// Start-up in the window's order (settings, command line, port, the chip's version), then the
// write once start-up is over, as the window's start timer begins it.
int Run(const QStringList& arguments)
{
    std::vector<std::string> args;
    for (const QString& arg : arguments) args.push_back(arg.toStdString());
    const zel::ChipCommandLine commandLine = zel::ParseChipCommandLine(args);
    if (!commandLine.error.empty()) {
        ShowChipError(QString::fromStdString(commandLine.error));
        return zel::kChipExitDone;
    }
    TChipConsole console;
    TChipRun run(console);
    run.Prepare(commandLine, zel::platform::ProgramFilePath());
    if (!run.StartAutomatic()) {
        run.PortNotOpened();
        return run.ExitCode();
    }
    if (NormalMode == 1) run.ReadChipVersion();
    QTimer::singleShot(kAutoStartDelayMs, &run, [&run] { run.RunWrite(); });
    QCoreApplication::exec();
    return run.ExitCode();
}

}  // namespace

int ChipConsoleMain(int argc, char* argv[], const zel::ChipCommandLine& early)
{
    const std::string refusal = zel::ChipHeadlessRefusal(early, kProgram);
    if (!refusal.empty()) {
        std::fputs(refusal.c_str(), stderr);
        return zel::kChipExitNothingDone;
    }
    // Nobody is there to answer a box: it goes to standard error with its default answer.
    zel::platform::SetUnattended();
    QCoreApplication app(argc, argv);
    zel::platform::InitConsole();
    StartChipProcess(early.autoRun);
    int code = zel::kChipExitDone;
    try {
        code = Run(QCoreApplication::arguments().mid(1));
    } catch (const std::exception& error) {
        ShowChipError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowChipError(QString());
    }
    zel::platform::LogMirror::Close();
    return code;
}
