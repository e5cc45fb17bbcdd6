#include <QApplication>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "chipupdater/core/chip_command_line.h"
#include "chipupdater/core/chip_paths.h"
#include "chipupdater/flashwritemain_unit.h"
#include "platform/app/app_init.h"
#include "platform/log/console_output.h"
#include "platform/files/folders.h"
#include "platform/log/log_mirror.h"
#include "platform/window/message_service.h"
#include "platform/log/progress.h"
#include "platform/files/resources.h"
#include "platform/process/stop_signals.h"
#include "platform/process/tally_signal.h"
#include "platform/app/version.h"

namespace {

constexpr char kProgram[] = "ZELCHIPFWUpdate";

void ShowError(const QString& text)
{
    zel::platform::MessageService::ShowOneButton(zel::platform::MsgKind::Error, QString::fromLatin1(kProgram), text,
                                                 zel::platform::MsgButton::Ok);
}

void ApplyStyle(QApplication& app)
{
    const QByteArray style = zel::platform::LoadResource(QStringLiteral("STYLE"), QStringLiteral("ChipStyle"));
    if (!style.isEmpty()) app.setStyleSheet(QString::fromUtf8(style));
}

// Success and failure are told in the window and the log; the exit code adds whether the
// last write that was started failed (1), so that a caller cannot take it for a success.
int Run(QApplication& app)
{
    std::vector<std::string> args;
    for (const QString& arg : app.arguments().mid(1)) args.push_back(arg.toStdString());
    const zel::ChipCommandLine commandLine = zel::ParseChipCommandLine(args);
    if (!commandLine.error.empty()) {
        ShowError(QString::fromStdString(commandLine.error));
        return zel::kChipExitDone;
    }
    const QString programPath = zel::platform::ProgramFilePath();
    TSDIAppForm window(commandLine, programPath);
    if (window.Ended()) return window.ExitCode();
    window.show();
    app.exec();
    return window.ExitCode();
}

}  // namespace

int main(int argc, char* argv[])
{
    // A closed output pipe or a file size limit never ends a run; SIGUSR1 (a line's tally,
    // sent to every process of its service) never ends a chip write.
    zel::platform::IgnoreLostOutputSignals();
    zel::platform::IgnoreTallySignal();
    // --help and --version need no window and no display.
    std::vector<std::string> raw;
    for (int i = 1; i < argc; ++i) raw.emplace_back(argv[i]);
    const zel::ChipCommandLine early = zel::ParseChipCommandLine(raw);
    if (early.help) {
        std::fputs(zel::ChipUsage(kProgram).c_str(), stdout);
        return 0;
    }
    if (early.version) {
        std::printf("%s %s\n", kProgram, zel::platform::FileVersion().toUtf8().constData());
        return 0;
    }

    zel::platform::RouteQtMessages(false);
    // Started by an updater that runs without a display.
    if (early.autoRun) zel::platform::UseOffscreenWithoutDisplay();
    // Its port dialog and window need a person and a display: without one Qt would abort.
    if (!early.autoRun && zel::platform::NoDisplayForWindows()) {
        std::fprintf(stderr,
                     "%s: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                     "nothing was written.\nStart it in a desktop session, or give the port: %s -COM N\n",
                     kProgram, kProgram);
        return zel::kChipExitNoDisplay;
    }
    QApplication app(argc, argv);
    zel::platform::InitPlatform(app);
    zel::platform::StopSignals::Install();
    // Started automatically, its progress goes where its updater's goes (a terminal line, or
    // a station's status lines).
    zel::platform::Progress::Configure(early.autoRun);
    const QString logFile = ChipFilesFor(zel::platform::ProgramFilePath()).logFile;
    zel::platform::MakeFoldersFor(logFile);
    zel::platform::LogMirror::Open(zel::platform::LogMirror::TaggedName(logFile));
    InitChipResources();
    ApplyStyle(app);
    int code = zel::kChipExitDone;
    try {
        code = Run(app);
    } catch (const std::exception& error) {
        ShowError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowError(QString());
    }
    zel::platform::LogMirror::Close();
    return code;
}
