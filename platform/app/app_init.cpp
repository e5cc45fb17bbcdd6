/*
 * Prepares logging, console and display choice around the creation of the application object.
 * RouteQtMessages and the display checks work without that object, while InitPlatform takes it and
 * adds fonts and translations to the console setup. The display checks look just at environment
 * variables.
 */
#include "platform/app/app_init.h"

#include "platform/app/clock.h"
#include "platform/window/fonts.h"

#include <QApplication>
#include <QByteArray>
#include <cstdio>
#include <cstdlib>

#include "platform/log/console_output.h"
#include "platform/log/log_mirror.h"
#include "platform/window/translations.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zel::platform {

namespace {

bool gQtMessagesToTerminal = false;

void OnQtMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message)
{
    // Indexed by the value of QtMsgType, where info comes after fatal.
    static const char* const kKinds[] = {"debug", "warning", "critical", "fatal", "info"};
    const int kind = static_cast<int>(type);
    // Both places are filled in one call, so a "%1" inside the message itself stays as it is.
    const QString line =
        QStringLiteral("Qt %1: %2").arg(QLatin1String(kind >= 0 && kind < 5 ? kKinds[kind] : "message"), message);
    LogMirror::WriteToFileOnly(line);
    // A fatal message reaches standard error even without the flag, since the process ends right
    // after it.
    if (gQtMessagesToTerminal || type == QtFatalMsg) {
        WriteConsole(ConsoleStream::Err, line.toLocal8Bit() + '\n');
    }
    if (type == QtFatalMsg) std::abort();
}

}  // namespace

void RouteQtMessages(bool alsoToTerminal)
{
    // Set before the handler is installed, so that the first message already follows the choice.
    gQtMessagesToTerminal = alsoToTerminal;
    qInstallMessageHandler(OnQtMessage);
}

void InitConsole()
{
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
    // Log lines go to standard output as they happen, also when it is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    RequestTimerResolution(1);
}

bool NeedsOffscreen(const QByteArray& display, const QByteArray& waylandDisplay, const QByteArray& qpaPlatform)
{
    return display.isEmpty() && waylandDisplay.isEmpty() && qpaPlatform.isEmpty();
}

void UseOffscreenWithoutDisplay()
{
    if (NeedsOffscreen(qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("QT_QPA_PLATFORM")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool NoDisplayForWindows()
{
    // Once UseOffscreenWithoutDisplay has set the platform, this returns false.
    return NeedsOffscreen(qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("QT_QPA_PLATFORM"));
}

void InitPlatform(QApplication& app)
{
    InitConsole();
    InstallFontSubstitutions();
    InstallQtTranslations(app);
}

}  // namespace zel::platform
