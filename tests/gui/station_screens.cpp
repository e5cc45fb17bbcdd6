// Screenshots of the station window through a run against four paced stand-ins, one of them
// refusing an erase, started one after another so that the rows stand at different steps.
// Not a test: a way to look at the window. Under a display, e.g.
//   xvfb-run -a build/tests/station_screens FOLDER
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/app/app_init.h"
#include "updater/station/StationWin.h"
#include "tests/gui/screen_shots.h"
#include "tests/support/program_run.h"
#include "tests/support/scoped_env.h"
#include "tests/support/standin_ports.h"
#include "tests/support/wait_for.h"

namespace {

bool Reached(const TStationWin& window, int row, const char* stepKey)
{
    return window.ReaderAt(row).stepKey == QLatin1String(stepKey);
}

bool Ended(const TStationWin& window, int row)
{
    const StationReader& r = window.ReaderAt(row);
    return r.state == StationReader::State::Done && !r.probeOnly;
}

void StartRow(TStationWin& window, int row)
{
    window.GridReaders->selectRow(row);
    window.BtRetryClick();
}

bool Wait(const char* what, const std::function<bool()>& condition)
{
    return zel::test::WaitOrSay("station_screens", what, condition);
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    zel::platform::InitPlatform(app);
    const QString folder = zel::test::ScreensFolder(argc, argv, "station_screens");
    if (folder.isEmpty()) return 2;

    zel::test::StandInPorts ports;
    const zel::test::ScopedEnv userData("XDG_DATA_HOME", (ports.Root() + QStringLiteral("/data")).toStdString());
    const QStringList paced{QStringLiteral("--pace")};
    for (const QStringList& flags :
         {paced, paced + QStringList{QStringLiteral("--fault-refuse-erase-block"), QStringLiteral("3")},
          paced + QStringList{QStringLiteral("--rom-version"), QStringLiteral("2.03R231 ")}, paced}) {
        if (ports.Start(flags) == 0) {
            std::fprintf(stderr, "station_screens: %s\n", ports.LastError().toLocal8Bit().constData());
            return 1;
        }
    }

    TStationWin::Options options;
    options.program = zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate"));
    TStationWin window(options);
    window.show();
    bool ok = Wait("the probes", [&] {
        if (window.RowCount() != 4) return false;
        for (int row = 0; row < 4; ++row)
            if (window.ReaderAt(row).state != StationReader::State::Done) return false;
        return true;
    });
    ok = ok && zel::test::SaveWindow(window, folder, QStringLiteral("1-probed"));

    StartRow(window, 0);
    ok = ok && Wait("COM1 programming", [&] { return Reached(window, 0, "program"); });
    StartRow(window, 1);
    StartRow(window, 2);
    ok = ok && Wait("COM3 erasing", [&] { return Reached(window, 2, "erase"); });
    StartRow(window, 3);
    ok = ok && Wait("COM2 to fail", [&] { return Ended(window, 1); });
    window.GridReaders->selectRow(1);
    // The pane shows the failed row's outcome and advice; its worker's lines (which name the
    // folders of the machine that took the picture) are below them.
    window.Splitter1->setSizes({window.Splitter1->height() - 84, 84});
    ok = ok && zel::test::SaveWindow(window, folder, QStringLiteral("2-running"));

    ok = ok && Wait("COM1 to end", [&] { return Ended(window, 0); });
    ok = ok && zel::test::SaveWindow(window, folder, QStringLiteral("3-first-done"));
    ok = ok && Wait("every row to end", [&] { return !window.Running(); });
    window.GridReaders->selectRow(1);
    ok = ok && zel::test::SaveWindow(window, folder, QStringLiteral("4-all-done"));
    return ok ? 0 : 1;
}
