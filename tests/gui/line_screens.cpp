// Screenshots of the line window through a shift in small: stand-ins connected one after another
// while it runs, one unplugged after its update (greyed), one with a label, one whose programming
// is refused (NG, rewrite mode offered), one of another model, one silent, one still writing.
// Not a test: a way to look at the window. Under a display, e.g.
//   xvfb-run -a -s "-screen 0 1366x768x24" sh -c 'openbox & build/tests/line_screens FOLDER'
#include <QApplication>
#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/app/app_init.h"
#include "updater/line/LineWin.h"
#include "tests/gui/screen_shots.h"
#include "tests/support/program_run.h"
#include "tests/support/scoped_env.h"
#include "tests/support/standin_ports.h"
#include "tests/support/wait_for.h"

namespace {

using Phase = LinePresence::Phase;

bool Shot(TLineWin& window, const QString& folder, const QString& name)
{
    zel::test::Settle(1000);
    return zel::test::SaveWindow(window, folder, name);
}

TLineWin* gWindow = nullptr;

bool Wait(const char* what, const std::function<bool()>& condition)
{
    if (zel::test::WaitOrSay("line_screens", what, condition)) return true;
    // Where each row stood then.
    for (int row = 0; gWindow != nullptr && row < gWindow->RowCount(); ++row) {
        const LinePresence& p = gWindow->Runner().Presence(gWindow->IdAt(row));
        std::fprintf(stderr, "  COM%d phase %d %s\n", p.port, static_cast<int>(p.phase),
                     gWindow->GridPresences->item(row, 6)->text().toLocal8Bit().constData());
    }
    return false;
}

// The row of the newest presence on this port; -1 for none.
int Row(const TLineWin& window, int port)
{
    for (int row = window.RowCount() - 1; row >= 0; --row)
        if (window.Runner().Presence(window.IdAt(row)).port == port) return row;
    return -1;
}

const LinePresence* On(const TLineWin& window, int port)
{
    const int row = Row(window, port);
    return row < 0 ? nullptr : &window.Runner().Presence(window.IdAt(row));
}

bool InPhase(const TLineWin& window, int port, Phase phase)
{
    const LinePresence* p = On(window, port);
    return p != nullptr && p->phase == phase;
}

// Runs action, and once a message box is up takes a screenshot of the screen with it and
// answers it with answer.
bool ShootBoxDuring(const QString& folder, const QString& name, QMessageBox::StandardButton answer,
                    const std::function<void()>& action)
{
    bool saved = false;
    bool done = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || done) return;
        done = true;
        poll.stop();
        zel::test::Settle(800);
        saved = zel::test::SaveScreen(folder, name);
        if (QAbstractButton* button = box->button(answer)) button->click();
    });
    poll.start(50);
    action();
    return saved && done;
}

void Label(TLineWin& window, const QString& text)
{
    QTest::keyClicks(window.EdLabel, text);
    QTest::keyClick(window.EdLabel, Qt::Key_Return);
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    zel::platform::InitPlatform(app);
    const QString folder = zel::test::ScreensFolder(argc, argv, "line_screens");
    if (folder.isEmpty()) return 2;

    zel::test::StandInPorts ports;
    const zel::test::ScopedEnv userData("XDG_DATA_HOME", (ports.Root() + QStringLiteral("/data")).toStdString());
    // Records go to a journal socket nobody listens at, never the machine's journal.
    const zel::test::ScopedEnv journal("ZEL_JOURNAL_SOCKET", (ports.Root() + QStringLiteral("/journal")).toStdString());
    const auto start = [&ports](const QStringList& flags) {
        const int com = ports.Start(flags);
        if (com == 0) std::fprintf(stderr, "line_screens: %s\n", ports.LastError().toLocal8Bit().constData());
        return com;
    };
    const QStringList paced{QStringLiteral("--pace")};

    TLineWin::Options options;
    options.program = zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate"));
    options.station = QStringLiteral("line1");
    TLineWin window(options);
    gWindow = &window;
    window.resize(1280, 620);
    bool watching = false;
    QObject::connect(&window.Runner(), &LineRunner::Event, [&watching](const QString& line) {
        if (line.contains(QStringLiteral(" - watching "))) watching = true;
    });
    window.show();
    bool ok = Wait("the line to start", [&] { return watching; });

    // A reader updated, to be unplugged last: its row stays, greyed. (Unplugged last, so that no
    // stand-in takes its number afterwards: a line keeps each COM name to the device it first
    // opened there.)
    Label(window, QStringLiteral("LINE-0001"));
    const int gone = start({});
    ok = ok && gone > 0 && Wait("the first reader", [&] { return InPhase(window, gone, Phase::Finished); });

    // Scanned before its reader is connected, and after.
    Label(window, QStringLiteral("LINE-0002"));
    const int good = start(paced);
    ok = ok && good > 0 && Wait("the second row", [&] { return On(window, good) != nullptr; });
    const int refused =
        start(paced + QStringList{QStringLiteral("--fault-refuse-program"), QStringLiteral("0xFFFD0000")});
    ok = ok && refused > 0 && Wait("the third row", [&] { return On(window, refused) != nullptr; });
    Label(window, QStringLiteral("LINE-0003"));
    const int other = start({QStringLiteral("--fault-other-model")});
    const int silent = start({QStringLiteral("--fault-silent")});
    ok = ok && good > 0 && refused > 0 && other > 0 && silent > 0;
    ok = ok && Wait("the refused programming", [&] { return InPhase(window, refused, Phase::Finished); });
    ok = ok && Wait("応答なし", [&] { return On(window, silent) != nullptr && On(window, silent)->silentShown; });
    ok = ok && Wait("the paced reader", [&] { return InPhase(window, good, Phase::Finished); });
    const int writing = start(paced);
    ok = ok && writing > 0 && Wait("the last reader programming", [&] {
             const LinePresence* p = On(window, writing);
             return p != nullptr && p->reader != nullptr && p->reader->stepKey == QLatin1String("program");
         });
    ports.Stop(gone);
    ok = ok && Wait("the first reader to go", [&] { return InPhase(window, gone, Phase::Gone); });
    window.GridPresences->selectRow(Row(window, refused));
    // The pane shows the failed row's outcome and advice; its worker's lines (which name the
    // folders of the machine that took the picture) are below them.
    window.Splitter1->setSizes({440, 84});
    ok = ok && Shot(window, folder, QStringLiteral("line-window"));

    // Closed while the last reader is written: the first close asks whether to wait, the
    // table area then says the window waits, and a second close asks again, naming the reader,
    // its step and what it needs; はい interrupts it, and the window stays with its row.
    window.GridPresences->clearSelection();
    ok = ok && ShootBoxDuring(folder, QStringLiteral("line-close-first"), QMessageBox::Yes, [&] { window.close(); });
    ok = ok && Wait("the line to wait", [&] { return window.STWaiting->isVisible(); });
    ok = ok && Shot(window, folder, QStringLiteral("line-close-waiting"));
    ok = ok && ShootBoxDuring(folder, QStringLiteral("line-close-second"), QMessageBox::Yes, [&] { window.close(); });
    ok = ok && Wait("the interrupted row",
                    [&] { return window.STWaiting->text().startsWith(QStringLiteral("書き込みを中止しました")); });
    ok = ok && window.isVisible();
    ok = ok && Shot(window, folder, QStringLiteral("line-close-interrupted"));
    window.close();
    ok = ok && Wait("the line to end", [&] { return !window.Runner().Running(); });
    return ok ? 0 : 1;
}
