/*
 * Turns what is on the display into PNG files for small screenshot tools. A tool gets its folder
 * first, then alternates waits for a state with saves. Failures come back as an empty string or
 * false and are printed here, so callers can chain the steps with &&.
 */
#include "tests/gui/screen_shots.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "tests/support/wait_for.h"

namespace zel::test {

QString ScreensFolder(int argc, char* argv[], const char* tool)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", tool);
        return QString();
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // Needs the application object to exist already, since applicationDirPath() depends on it; a
    // tool in build/tests gets build/tests/../bin.
    if (!std::getenv("ZEL_BIN_DIR"))
        setenv("ZEL_BIN_DIR",
               (QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).toLocal8Bit().constData(), 1);
    return folder;
}

void Settle(int ms)
{
    // The condition never holds, so the wait runs to its deadline.
    WaitFor([] { return false; }, ms);
}

namespace {

bool Save(const QPixmap& picture, const QString& path)
{
    // The format follows from the .png suffix in the path.
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "saved" : "NOT saved", path.toLocal8Bit().constData());
    return saved;
}

}  // namespace

bool SaveScreen(const QString& folder, const QString& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window 0 means the whole screen; without a screen nothing is printed.
    return screen != nullptr && Save(screen->grabWindow(0), folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

bool SaveWindow(QWidget& window, const QString& folder, const QString& name)
{
    const bool saved = Save(window.grab(), folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    // An extra picture: its failure is printed but leaves the result unchanged.
    if (QScreen* screen = QGuiApplication::primaryScreen(); screen && qEnvironmentVariableIsSet("DISPLAY"))
        Save(screen->grabWindow(0), folder + QLatin1Char('/') + name + QStringLiteral("-screen.png"));
    return saved;
}

bool WaitOrSay(const char* tool, const char* what, const std::function<bool()>& condition)
{
    constexpr int kDeadlineMs = 180000;
    if (WaitFor(condition, kDeadlineMs)) return true;
    std::fprintf(stderr, "%s: gave up waiting for %s\n", tool, what);
    return false;
}

}  // namespace zel::test
