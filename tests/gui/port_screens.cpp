// Screenshots of the start-up choices of the main window, the whole screen as a person sees
// it: the installation-file box (no installation file), then the port dialog after
// "R/Wを探す" over three stand-ins (one silent, one answering, one held by another program).
// Not a test: a way to look at the windows. Under a display with a window manager, e.g.
//   Xvfb :7 -screen 0 1366x768x24 & DISPLAY=:7 openbox &
//   DISPLAY=:7 HOME=/home/technician ZEL_BIN_DIR=build/bin build/tests/port_screens FOLDER
// The box names the places it looked at, the program's folder among them.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/app/app_init.h"
#include "platform/serial/com_port.h"
#include "updater/window/OpenCom1.h"
#include "updater/window/SDIMAIN.h"
#include "tests/gui/screen_shots.h"
#include "tests/support/paths.h"
#include "tests/support/scoped_env.h"
#include "tests/support/standin_ports.h"
#include "tests/support/wait_for.h"

namespace {

QString gFolder;

bool Shot(const QString& name)
{
    return zel::test::SaveScreen(gFolder, name);
}

template <typename T>
T* Shown()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible()) return found;
    return nullptr;
}

// Runs act on the first visible T, once, from within whatever event loop is running.
template <typename T>
void WhenShown(std::function<void(T&)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        T* widget = Shown<T>();
        if (!widget) return;
        timer->stop();
        timer->deleteLater();
        act(*widget);
    });
    timer->start();
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    zel::platform::InitPlatform(app);
    gFolder = zel::test::ScreensFolder(argc, argv, "port_screens");
    if (gFolder.isEmpty()) return 2;

    zel::test::StandInPorts ports;
    const zel::test::ScopedEnv userData("XDG_DATA_HOME", (ports.Root() + QStringLiteral("/data")).toStdString());
    const int silent = ports.Start({QStringLiteral("--fault-silent")});
    const int reader = ports.Start();
    const int held = ports.Start();
    if (!silent || !reader || !held) {
        std::fprintf(stderr, "port_screens: %s\n", ports.LastError().toLocal8Bit().constData());
        return 1;
    }
    zel::platform::TComPort holder;
    holder.SetPort(QStringLiteral("COM%1").arg(held));
    holder.Open();
    // No installation file anywhere this run looks: the usual places only (run it with a HOME
    // of its own and from a folder without one).
    const zel::test::ScopedEnv noFile("ZEL_INSTALLATION", std::nullopt);
    const zel::test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);

    bool ok = true;
    WhenShown<QMessageBox>([&](QMessageBox& box) {
        zel::test::Settle(1500);
        ok = Shot(QStringLiteral("installation-file-missing")) && ok;
        box.accept();
    });
    WhenShown<TOpenCom1Dlg>([&](TOpenCom1Dlg& dlg) {
        dlg.BtFindRW->click();
        zel::test::Settle(1500);
        ok = Shot(QStringLiteral("port-dialog-after-find-rw")) && ok;
        dlg.reject();
    });
    const TAppPaths paths{ports.Root() + QStringLiteral("/bin/ZELFWUpdate"), ports.Root() + QStringLiteral("/data"),
                          false, ports.Root() + QStringLiteral("/config")};
    QDir().mkpath(ports.Root() + QStringLiteral("/bin"));
    TRXProgAppForm window({}, paths);
    window.show();
    if (!zel::test::WaitFor([&] { return !window.isVisible(); }, 120000)) {
        std::fprintf(stderr, "port_screens: the window did not end\n");
        return 1;
    }
    holder.Close();
    return ok ? 0 : 1;
}
