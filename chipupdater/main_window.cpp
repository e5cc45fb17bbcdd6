// The program with its window: a QApplication, the style sheet, the main window and its
// event loop.
#include "chipupdater/main_window.h"

#include <QApplication>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "chipupdater/chip_run.h"
#include "chipupdater/flashwritemain_unit.h"
#include "platform/app/app_init.h"
#include "platform/files/folders.h"
#include "platform/files/resources.h"
#include "platform/log/log_mirror.h"

namespace {

constexpr char kProgram[] = "ZELCHIPFWUpdate";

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
        ShowChipError(QString::fromStdString(commandLine.error));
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

int ChipWindowMain(int argc, char* argv[], const zel::ChipCommandLine& early)
{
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
    StartChipProcess(early.autoRun);
    ApplyStyle(app);
    int code = zel::kChipExitDone;
    try {
        code = Run(app);
    } catch (const std::exception& error) {
        ShowChipError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowChipError(QString());
    }
    zel::platform::LogMirror::Close();
    return code;
}
