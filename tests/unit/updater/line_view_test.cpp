// What the line window shows for a presence in each phase it passes through (result word and
// tone, step, gauge, whether a label still reaches its record, whether rewrite mode is offered),
// the slot as a person reads it, which row the label field fills, and the window's title.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "updater/core/run_report.h"
#include "updater/line/line_view.h"

namespace {

using Phase = LinePresence::Phase;
using State = StationReader::State;

// The cases fill this struct by position, as in {Phase::Finished, false, true, true, State::Done,
// ...}, so the order of the fields is part of every table below. Swapping two of the bools would
// still compile and quietly change what the cases describe.
struct Presence {
    Phase phase = Phase::Probing;
    bool silentShown = false;
    bool rewriteOffered = false;
    // The worker, when there is one: its state and what its report came to.
    bool worker = false;
    // From here down the fields count only when worker is true; Build ignores them otherwise.
    State state = State::Idle;
    // A case that names no result keeps this one. The run "before its first step" relies on that:
    // its report already holds a result, and the row must still show an empty result word while
    // the worker is running.
    const char* result = zel::kResultNotOpened;
    const char* model = "";
    const char* failStep = "";
    const char* stepLabel = "";
    // -1 means that no percentage is known yet. A running row passes it on as it is, while the
    // finished cases leave it at -1 and still expect 100 or 0, so their gauge has to come from the
    // outcome and not from this field.
    int percent = -1;
};

// Keeps the worker alive for as long as the presence that points at it. The presence holds a plain
// pointer, so a test must hold on to the whole Built while it uses the view or a pointer to the
// presence.
struct Built {
    std::unique_ptr<StationReader> reader;
    LinePresence presence;
};

// Turns the flat description into the objects LineViewOf reads. The id matters only to the label
// test, which tells its rows apart by it; the other tests leave it at 0.
std::unique_ptr<Built> Build(const Presence& p, int id = 0)
{
    auto built = std::make_unique<Built>();
    built->presence.id = id;
    // Fixed for all rows, which is why the phase test can expect COM3 in each case.
    built->presence.port = 3;
    built->presence.phase = p.phase;
    built->presence.silentShown = p.silentShown;
    built->presence.rewriteOffered = p.rewriteOffered;
    if (p.worker) {
        // The worker's fields are written directly and no run is started here, so a test can put
        // it in any state, even one that would last only a moment in a real run.
        built->reader = std::make_unique<StationReader>();
        built->reader->state = p.state;
        built->reader->report.result = p.result;
        built->reader->report.model = p.model;
        built->reader->report.failStep = p.failStep;
        built->reader->stepLabel = QString::fromUtf8(p.stepLabel);
        built->reader->percent = p.percent;
        // Set only for a case with a worker. Rows such as Probing or Silent have none, and
        // LineViewOf has to fill their view from the presence alone.
        built->presence.reader = built->reader.get();
    }
    return built;
}

TEST(LineView, EachPhaseShowsItsStepResultAndActions)
{
    struct Case {
        const char* what;
        Presence presence;
        ResultTone tone;
        const char* result;
        const char* step;
        int percent;
        bool running, takesLabel, gone, rewriteOffered;
    };
    // Some rows differ in one input to pin down one rule. A no-reader result with a model text
    // reads 対応外, without one R/Wなし. The failed step "program" becomes 停止: 書き込み中, but
    // "program-mode" becomes 停止: プログラムモード切替中. The rewrite offer follows the presence's flag until
    // the phase is Gone, where a flag of true still has to give false.
    const Case cases[] = {
        {"probed at its appearance", {Phase::Probing}, ResultTone::None, "", "確認中", 0, false, true, false, false},
        {"silent, not for long yet", {Phase::Silent}, ResultTone::None, "", "確認中", 0, false, true, false, false},
        {"silent for 10 s: 応答なし, rewrite by hand",
         {Phase::Silent, true, true},
         ResultTone::Plain,
         "応答なし",
         "",
         0,
         false,
         true,
         false,
         true},
        {"waiting for its start", {Phase::Queued}, ResultTone::None, "", "開始待ち", 0, false, true, false, false},
        {"running, before its first step",
         {Phase::Running, false, false, true, State::Updating},
         ResultTone::None,
         "",
         "開始中",
         -1,
         true,
         true,
         false,
         false},
        {"running",
         {Phase::Running, false, false, true, State::Updating, "", "", "", "書き込み中", 40},
         ResultTone::None,
         "",
         "書き込み中",
         40,
         true,
         true,
         false,
         false},
        {"updated",
         {Phase::Finished, false, false, true, State::Done, zel::kResultOk},
         ResultTone::Ok,
         "OK",
         "完了",
         100,
         false,
         false,
         false,
         false},
        {"current: the OK tone, nothing written",
         {Phase::Finished, false, false, true, State::Done, zel::kResultCurrent},
         ResultTone::Ok,
         "最新",
         "書き込み不要",
         100,
         false,
         false,
         false,
         false},
        {"failed in programming: left in boot mode",
         {Phase::Finished, false, true, true, State::Done, zel::kResultNg, "KDX48    ", "program"},
         ResultTone::Ng,
         "NG",
         "停止: 書き込み中",
         0,
         false,
         false,
         false,
         true},
        {"failed before boot mode: no rewrite",
         {Phase::Finished, false, false, true, State::Done, zel::kResultNg, "KDX48    ", "program-mode"},
         ResultTone::Ng,
         "NG",
         "停止: プログラムモード切替中",
         0,
         false,
         false,
         false,
         false},
        {"a reader of another model",
         {Phase::Finished, false, false, true, State::Done, zel::kResultNoReader, "KDX99    "},
         ResultTone::Plain,
         "対応外",
         "",
         0,
         false,
         false,
         false,
         false},
        {"no reader answered the worker",
         {Phase::Finished, false, false, true, State::Done, zel::kResultNoReader},
         ResultTone::Plain,
         "R/Wなし",
         "",
         0,
         false,
         false,
         false,
         false},
        {"interrupted",
         {Phase::Finished, false, false, true, State::Done, zel::kResultInterrupted, "", "erase"},
         ResultTone::Plain,
         "中断",
         "停止: 初期化中",
         0,
         false,
         false,
         false,
         false},
        {"gone after OK: the result stays",
         {Phase::Gone, false, false, true, State::Done, zel::kResultOk},
         ResultTone::Ok,
         "OK",
         "完了",
         100,
         false,
         false,
         true,
         false},
        {"gone after a failure in boot mode: no rewrite on a reader that is not there",
         {Phase::Gone, false, true, true, State::Done, zel::kResultNg, "", "program"},
         ResultTone::Ng,
         "NG",
         "停止: 書き込み中",
         0,
         false,
         false,
         true,
         false},
        {"gone while silent",
         {Phase::Gone, true, true},
         ResultTone::Plain,
         "応答なし",
         "",
         0,
         false,
         false,
         true,
         false},
        {"gone before anything answered",
         {Phase::Gone},
         ResultTone::None,
         "",
         "取り外し",
         0,
         false,
         false,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto built = Build(c.presence);
        // The second argument tells whether this was a rewrite-mode run. With false the step
        // carries no mode suffix, so the table can list the bare step texts.
        const LineRowView view = LineViewOf(built->presence, false);
        EXPECT_EQ(view.tone, c.tone);
        EXPECT_EQ(view.result, QString::fromUtf8(c.result));
        EXPECT_EQ(view.step, QString::fromUtf8(c.step));
        EXPECT_EQ(view.percent, c.percent);
        EXPECT_EQ(view.running, c.running);
        // A label is taken in Probing, Silent, Queued and Running and refused in Finished and
        // Gone, whatever the result was. LabelTarget's cases further down follow the same split.
        EXPECT_EQ(view.takesLabel, c.takesLabel);
        EXPECT_EQ(view.gone, c.gone);
        EXPECT_EQ(view.rewriteOffered, c.rewriteOffered);
        EXPECT_EQ(view.port, QStringLiteral("COM3"));
    }
}

// A row's rewrite-mode run says so in its step while it runs and where it ended; a row that
// was never run in rewrite mode does not.
TEST(LineView, RewriteRunsSayTheirModeInTheStep)
{
    // One presence is viewed twice, with the flag on and off, so the suffix can come only from the
    // argument and not from anything stored in the presence or its worker.
    const auto running = Build({Phase::Running, false, false, true, State::Updating, "", "", "", "書き込み中", 10});
    EXPECT_EQ(LineViewOf(running->presence, true).step, QStringLiteral("書き込み中［再書込みモード］"));
    EXPECT_EQ(LineViewOf(running->presence, false).step, QStringLiteral("書き込み中"));
    const auto ended = Build({Phase::Finished, false, false, true, State::Done, zel::kResultOk});
    EXPECT_EQ(LineViewOf(ended->presence, true).step, QStringLiteral("完了［再書込みモード］"));
    // Here the flag is on but the step is empty for a silent row, and the suffix must not appear
    // by itself without a step to stand behind.
    const auto silent = Build({Phase::Silent, true, true});
    EXPECT_EQ(LineViewOf(silent->presence, true).step, QString()) << "no run of its own yet";
}

// Follows one Built through Finished, Gone and Running, changing the same objects in between, so
// the order of the steps matters: each check starts from the state the one before it left.
TEST(LineView, DetailIsTheCauseTheAdviceAndWhatBecameOfTheReader)
{
    auto built = Build({Phase::Finished, false, true, true, State::Done, zel::kResultNg, "", "program"});
    zel::RunReport& report = built->reader->report;
    report.causeJapanese = "NG: 回線が切れました";
    report.cause = "NG: the line hung up";
    report.advice = {"first", "ZELFWUpdate boot --auto --port 3"};
    // The Japanese cause comes first, then the English one, then each advice entry on a line of
    // its own: two causes and two entries give four lines joined by three line breaks.
    EXPECT_EQ(LineViewOf(built->presence, false).detail,
              QStringLiteral("NG: 回線が切れました\nNG: the line hung up\nfirst\nZELFWUpdate boot --auto --port 3"));
    built->presence.phase = Phase::Gone;
    EXPECT_TRUE(LineViewOf(built->presence, false).detail.endsWith(QStringLiteral("\nR/Wは取り外されました。")));
    // A run in progress has no outcome yet, whatever its last report said.
    built->presence.phase = Phase::Running;
    // The report still holds the NG texts set above. Both detail and result must be empty all the
    // same, so the view has to look at the phase or the worker's state before it uses the report.
    built->reader->state = State::Updating;
    EXPECT_TRUE(LineViewOf(built->presence, false).detail.isEmpty());
    EXPECT_TRUE(LineViewOf(built->presence, false).result.isEmpty());
    // This row has no worker and so no report; its advice to write in rewrite mode has to come
    // from the presence being silent.
    const auto silent = Build({Phase::Silent, true, true});
    EXPECT_TRUE(LineViewOf(silent->presence, false).detail.contains(QStringLiteral("再書き込みモードで書込")));
}

// The version texts come from two places: both "before" values and the chip's "after" value sit on
// the worker, while the ROM's "after" value sits in its report. The view joins each pair with an
// arrow.
TEST(LineView, VersionsComeFromTheWorkerAndItsReport)
{
    auto built = Build({Phase::Finished, false, false, true, State::Done, zel::kResultOk});
    built->reader->romBefore = QStringLiteral("2.05R231 ");
    built->reader->chipBefore = QStringLiteral("2.05CHIP ");
    built->reader->report.romAfter = "2.10R231 ";
    built->reader->chipAfter = QStringLiteral("2.10CHIP ");
    const LineRowView view = LineViewOf(built->presence, false);
    // The inputs end in a blank, as in "2.05R231 ", and the row shows them without it. Were the
    // blank kept, two spaces would stand before the arrow.
    EXPECT_EQ(view.rom, QStringLiteral("2.05R231 → 2.10R231"));
    EXPECT_EQ(view.chip, QStringLiteral("2.05CHIP → 2.10CHIP"));
    const auto probing = Build({Phase::Probing});
    EXPECT_TRUE(LineViewOf(probing->presence, false).rom.isEmpty()) << "nothing read yet";
}

TEST(LineView, SlotIsTheAdaptersSerialNumberWithItsNamesOnHover)
{
    struct Case {
        const char* what;
        LineSlot slot;
        const char* shown;
        const char* tip;
    };
    // The shown name falls back in steps: the serial number, else the last part of the by-path
    // name, else a full-width dash. The hover text lists the names that are known, one to a line,
    // and leaves out the empty ones, so the second case has neither an S/N line nor a blank line.
    const Case cases[] = {
        {"every name known",
         {"A50285BI", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
          "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"},
         "A50285BI",
         "S/N: A50285BI\n/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"},
        {"an adapter without a serial number: where it is plugged in",
         {"", "", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0"},
         "pci-0000:00:14.0-usb-0:3:1.0-port0",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0"},
        {"nothing known (a pseudo-terminal)", {}, "－", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto built = Build({Phase::Probing});
        // Build knows nothing of slots, so the slot is set afterwards and before the view is made.
        built->presence.slot = c.slot;
        const LineRowView view = LineViewOf(built->presence, false);
        EXPECT_EQ(view.slot, QString::fromUtf8(c.shown));
        EXPECT_EQ(view.slotTip, QString::fromUtf8(c.tip));
    }
}

TEST(LineView, LabelFieldFillsTheSelectedRowOrTheNewestUnlabelledOne)
{
    // Rows in start order: 0 finished without a label, 1 running with a label, 2 running
    // without one, 3 probing without one, 4 gone without one.
    std::vector<std::unique_ptr<Built>> rows;
    // Each row's id equals its index in this vector, and the lambda below depends on that to find
    // a row by id. A row added in the middle would need the ids after it renumbered.
    rows.push_back(Build({Phase::Finished, false, false, true, State::Done, zel::kResultOk}, 0));
    rows.push_back(Build({Phase::Running, false, false, true, State::Updating}, 1));
    rows.back()->presence.label = QStringLiteral("SN-1");
    rows.push_back(Build({Phase::Running, false, false, true, State::Updating}, 2));
    rows.push_back(Build({Phase::Probing}, 3));
    rows.push_back(Build({Phase::Gone}, 4));
    // Gives LabelTarget the chosen rows in the order listed, oldest first. The pointers stay good
    // because each Built has its own heap allocation, held by rows until the test ends.
    const auto shown = [&rows](std::initializer_list<int> ids) {
        std::vector<const LinePresence*> list;
        for (int id : ids) list.push_back(&rows[static_cast<std::size_t>(id)]->presence);
        return list;
    };
    struct Case {
        const char* what;
        std::vector<const LinePresence*> presences;
        int selected, target;
    };
    // In selected and target, -1 stands for no row. With all five rows and no selection, the
    // search from the newest passes 4, which is gone, and stops at 3. A selected row that still
    // takes a label wins even if it has one already, as row 1 does; a selected row that takes none
    // falls back to the same search.
    const Case cases[] = {
        {"none selected: the newest without a label that still takes one", shown({0, 1, 2, 3, 4}), -1, 3},
        {"the newest has one: the one before", shown({0, 1, 2}), -1, 2},
        {"labelled rows and finished ones take nothing", shown({0, 1}), -1, -1},
        {"no rows", {}, -1, -1},
        {"a selected row, labelled or not", shown({0, 1, 2, 3}), 1, 1},
        {"a selected finished row: the scan goes to the newest unlabelled one", shown({0, 1, 2, 3}), 0, 3},
        {"a selected gone row: the same", shown({0, 1, 2, 3, 4}), 4, 3},
        {"a selected finished row and nothing else to label", shown({0, 1}), 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LabelTarget(c.presences, c.selected), c.target);
    }
}

TEST(LineView, TitleNamesTheLineModeAndThePortsWatched)
{
    struct Case {
        QList<int> ports;
        const char* title;
    };
    // The ports are sorted, repeats are dropped, and neighbours are joined into a range from three
    // on. In the last case 4, 1, 2, 3, 7, 9, 10, 11, 3 becomes 1 to 4, then 7, then 9 to 11, while
    // the pair 1, 2 stays written out. An empty list stands for all ports.
    const Case cases[] = {
        {{}, "ZELFWUpdate - ライン  全ポート"},
        {{3}, "ZELFWUpdate - ライン  COM3"},
        {{5, 3}, "ZELFWUpdate - ライン  COM3, COM5"},
        {{1, 2}, "ZELFWUpdate - ライン  COM1, COM2"},
        {{4, 1, 2, 3, 7, 9, 10, 11, 3}, "ZELFWUpdate - ライン  COM1–COM4, COM7, COM9–COM11"},
    };
    for (const Case& c : cases) EXPECT_EQ(LineWindowTitle(c.ports), QString::fromUtf8(c.title));
}

}  // namespace
