// Screenshots of what a person sees of an update's outcome, taken of the whole screen so that
// the window manager's stacking shows: the OK result panel, the NG box with its cause, the port
// box in front of the wait box, and a station row with its rewrite action. Not a test: a way
// to look at the windows. Under a display with a window manager, e.g.
//   xvfb-run -a -s "-screen 0 1366x768x24" sh -c 'openbox & build/tests/outcome_screens FOLDER'
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/app/app_init.h"
#include "platform/app/wait.h"
#include "tests/gui/screen_shots.h"
#include "tests/support/program_run.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/standin_ports.h"
#include "tests/support/wait_for.h"
#include "updater/window/ConfirmDlg.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/window/SDIMAIN.h"
#include "updater/station/StationWin.h"

namespace {

bool Shot(const QString& folder, const QString& name)
{
    zel::test::Settle();
    return zel::test::SaveScreen(folder, name);
}

bool Wait(const char* what, const std::function<bool()>& condition)
{
    return zel::test::WaitOrSay("outcome_screens", what, condition);
}

// Runs action, and once a message box is up takes the screenshot and answers the box.
bool ShootBoxDuring(const QString& folder, const QString& name, const std::function<void()>& action)
{
    bool saved = false;
    bool done = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || done) return;
        done = true;
        poll.stop();
        saved = Shot(folder, name);
        box->buttons().first()->click();
    });
    poll.start(50);
    action();
    return saved;
}

bool MainWindowShots(const QString& folder)
{
    zel::test::SimFixture sim({"--chip-version", "2.10CHIP "});
    const std::string error = sim.Start();
    if (!error.empty()) {
        std::fprintf(stderr, "outcome_screens: %s\n", error.c_str());
        return false;
    }
    QTemporaryDir home;
    QDir().mkpath(home.path() + QStringLiteral("/bin"));
    const TAppPaths paths{home.path() + QStringLiteral("/bin/ZELFWUpdate"), home.path() + QStringLiteral("/data")};
    TRXProgAppForm form(zel::UpdaterCommandLine{}, paths);
    form.resize(760, 520);
    FlashWrRXCont->FSettings.Port = sim.ComNumber();
    bool ok = true;
    {
        // The port dialog takes the preselected port by itself.
        const zel::test::ScopedEnv unattended("ZEL_UNATTENDED", "1");
        form.show();
        ok = Wait("the reader", [&] { return FlashWrRXCont && FlashWrRXCont->FReaderReady == 1; });
    }
    if (!ok) return false;

    form.TB_WriteClick();
    ok = form.FUpdateOk && Shot(folder, QStringLiteral("result-panel-ok"));

    // A port that does not open: its box first, then the NG box with its cause and advice.
    FlashWrRXCont->FSettings.Port = sim.ComNumber() + 40;
    bool ngSaved = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->buttons().first()->click();
            return;
        }
        auto* dlg = form.findChild<TConfirm1Dlg*>();
        if (!dlg || !dlg->OKBtn->isEnabled()) return;
        answer.stop();
        ngSaved = Shot(folder, QStringLiteral("ng-dialog-cause"));
        dlg->OKBtn->click();
    });
    answer.start(50);
    form.TB_WriteClick();
    ok = ok && ngSaved;
    // Its box closed: the panel keeps where it stopped, why and the first thing to do.
    ok = ok && Shot(folder, QStringLiteral("ng-result-panel"));

    // The port search on a port with no device: the box in front of the wait box.
    FlashWrRXCont->ClosePort();
    const QString missing = QStringLiteral("COM%1").arg(sim.ComNumber() + 40);
    ok = ok && ShootBoxDuring(folder, QStringLiteral("port-box-above-wait-box"),
                              [&] { FlashWrRXCont->CheckReaderOnPort(missing); });
    form.close();
    return ok;
}

bool StationShot(const QString& folder)
{
    zel::test::StandInPorts ports;
    const zel::test::ScopedEnv userData("XDG_DATA_HOME", (ports.Root() + QStringLiteral("/data")).toStdString());
    for (int i = 0; i < 2; ++i) {
        if (ports.Start({}) == 0) {
            std::fprintf(stderr, "outcome_screens: %s\n", ports.LastError().toLocal8Bit().constData());
            return false;
        }
    }
    TStationWin::Options options;
    options.program = zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate"));
    TStationWin window(options);
    window.resize(1100, 520);
    window.show();
    bool ok = Wait("the probes", [&] {
        if (window.RowCount() != 2) return false;
        for (int row = 0; row < 2; ++row)
            if (window.ReaderAt(row).state != StationReader::State::Done) return false;
        return true;
    });
    if (!ok) return false;
    window.GridReaders->selectRow(1);
    bool saved = false;
    QTimer shoot;
    shoot.setSingleShot(true);
    QObject::connect(&shoot, &QTimer::timeout, [&] {
        saved = Shot(folder, QStringLiteral("station-row-rewrite-action"));
        if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    });
    shoot.start(100);
    const QRect cell = window.GridReaders->visualItemRect(window.GridReaders->item(1, 0));
    emit window.GridReaders->customContextMenuRequested(cell.center());
    return saved;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    zel::platform::InitPlatform(app);
    const QString folder = zel::test::ScreensFolder(argc, argv, "outcome_screens");
    if (folder.isEmpty()) return 2;
    const bool main = MainWindowShots(folder);
    const bool station = StationShot(folder);
    return main && station ? 0 : 1;
}
