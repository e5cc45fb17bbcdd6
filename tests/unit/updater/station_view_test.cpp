// What the station window shows for a reader's row and for the station: result cell, step,
// gauge and versions in each state a row passes through, and the counts of the summary line.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "updater/core/run_report.h"
#include "updater/station/station_view.h"

namespace {

using State = StationReader::State;

// Stands for the fields of a StationReader that the tables vary. The tables fill it by position,
// so the field order is part of every case: {State::Queued, true} sets state and probeOnly and
// leaves the rest at their defaults. A new field belongs at the end.
struct Row {
    State state = State::Idle;
    bool probeOnly = false;
    // A row that has not run already carries this result, yet the first case expects an empty
    // result cell for it: the state decides whether the result is shown.
    const char* result = zel::kResultNotOpened;
    // -1 stands for no figure, as opposed to 0, which is a step that has one and is at its start.
    int percent = -1;
    const char* stepLabel = "";
};

// Sets only the fields Row has. Others, such as whole, secondsLeft and report.failStep, keep
// StationReader's own defaults, and a test that needs them sets them on the returned reader. The
// caller owns the reader.
std::unique_ptr<StationReader> ReaderOf(const Row& row)
{
    auto r = std::make_unique<StationReader>();
    r->state = row.state;
    r->probeOnly = row.probeOnly;
    r->report.result = row.result;
    r->percent = row.percent;
    r->stepLabel = QString::fromUtf8(row.stepLabel);
    return r;
}

// Runs ViewOf once for each state a row can be in. The step label passes through unchanged while
// the row runs, becomes 完了 after an OK, and follows 停止: when an update ended otherwise; a finished
// probe shows no step at all.
TEST(StationView, ResultStepAndGaugeFollowTheRowsState)
{
    // The expected columns follow the input row. A failure prints what, so two cases with the same
    // state can be told apart.
    struct Case {
        const char* what;
        Row row;
        ResultTone tone;
        QString result, step;
        // The expected gauge, not the reader's own figure: -1 while running without a figure, 0
        // for an empty gauge at rest. The failed row stopped at 30 and still expects 0; only the
        // updated one keeps its 100.
        int percent;
        bool running;
    };
    const Case cases[] = {
        {"never run", {}, ResultTone::None, {}, {}, 0, false},
        {"a probe waiting for its turn to start", {State::Queued, true}, ResultTone::None, {}, "開始待ち", -1, true},
        {"an update waiting for its turn to start", {State::Queued}, ResultTone::None, {}, "開始待ち", -1, true},
        {"probing, before its first step", {State::Probing, true}, ResultTone::None, {}, "開始中", -1, true},
        {"a probe that found its reader", {State::Done, true, zel::kResultFound}, ResultTone::None, {}, {}, 0, false},
        {"a probe where nothing answered",
         {State::Done, true, zel::kResultNoReader},
         ResultTone::Plain,
         "R/Wなし",
         {},
         0,
         false},
        {"updating, between figures",
         {State::Updating, false, "", -1, "初期化中"},
         ResultTone::None,
         {},
         "初期化中",
         -1,
         true},
        {"updating", {State::Updating, false, "", 40, "書き込み中"}, ResultTone::None, {}, "書き込み中", 40, true},
        {"updated",
         {State::Done, false, zel::kResultOk, 100, "バージョン確認中"},
         ResultTone::Ok,
         "OK",
         "完了",
         100,
         false},
        {"failed: where it stopped, said so",
         {State::Done, false, zel::kResultNg, 30, "初期化中"},
         ResultTone::Ng,
         "NG",
         "停止: 初期化中",
         0,
         false},
        {"port held by another program",
         {State::Done, false, zel::kResultBusy, -1, "R/W検出中"},
         ResultTone::Plain,
         "使用中",
         "停止: R/W検出中",
         0,
         false},
        {"中断",
         {State::Done, false, zel::kResultInterrupted, 50, "書き込み中"},
         ResultTone::Plain,
         "中断",
         "停止: 書き込み中",
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary reader is destroyed at the end of this statement, so the view has to hold
        // its own values and must not point into the reader.
        const StationRowView view = ViewOf(*ReaderOf(c.row));
        EXPECT_EQ(view.tone, c.tone);
        EXPECT_EQ(view.result, c.result);
        EXPECT_EQ(view.step, c.step);
        EXPECT_EQ(view.percent, c.percent);
        EXPECT_EQ(view.running, c.running);
    }
}

// A running update shows the whole update's figure and the time it still takes once its
// worker told them; a finished row names the step its report says it ended at.
TEST(StationView, TimeLeftWhileRunningAndTheStepARunEndedAt)
{
    auto running = ReaderOf({State::Updating, false, "", 40, "writing the RF chip"});
    StationRowView view = ViewOf(*running);
    // ReaderOf touched neither whole nor secondsLeft, so this is the view before the worker has
    // told either.
    EXPECT_EQ(view.whole, -1);
    EXPECT_TRUE(view.timeLeft.isEmpty());
    running->whole = 73;
    running->secondsLeft = 9;
    view = ViewOf(*running);
    EXPECT_EQ(view.whole, 73);
    // The step's figure and the whole update's stand side by side: setting whole to 73 must not
    // disturb the 40 of the current step.
    EXPECT_EQ(view.percent, 40);
    EXPECT_EQ(view.timeLeft, QStringLiteral("残り約9秒"));

    // A probe shows no time left even when a value is present; only an update in progress does.
    auto probing = ReaderOf({State::Probing, true});
    probing->secondsLeft = 9;
    EXPECT_TRUE(ViewOf(*probing).timeLeft.isEmpty());

    auto failed = ReaderOf({State::Done, false, zel::kResultNg, 100, "writing the RF chip"});
    // The report's failStep wins over the row's last label: the row last said it was writing the
    // RF chip, but the key erase gives 停止: 初期化中.
    failed->report.failStep = "erase";
    // A leftover estimate from before the failure, which a finished row must not show.
    failed->secondsLeft = 9;
    view = ViewOf(*failed);
    EXPECT_EQ(view.step, QStringLiteral("停止: 初期化中"));
    EXPECT_TRUE(view.timeLeft.isEmpty());
    EXPECT_EQ(view.whole, -1);
}

// VersionsText drops the padding at the end of each version, shows no arrow until there is a
// version after, and puts a dash for a missing version before.
TEST(StationView, VersionsBeforeAndAfter)
{
    struct Case {
        const char* before;
        const char* after;
        const char* shown;
    };
    const Case cases[] = {
        {"", "", ""},
        {"2.05R231 ", "", "2.05R231"},
        {"2.05R231 ", "2.10R231 ", "2.05R231 → 2.10R231"},
        {"", "2.10R231 ", "- → 2.10R231"},  // rewrite mode asks nothing before
    };
    // The arrow is outside Latin-1, so the expected text has to be read as UTF-8; fromLatin1 would
    // turn its three bytes into three characters.
    for (const Case& c : cases)
        EXPECT_EQ(VersionsText(QString::fromLatin1(c.before), QString::fromLatin1(c.after)), QString::fromUtf8(c.shown))
            << c.before << "|" << c.after;
}

// Checks both sources of the version after: the ROM's is only in the report and is taken from
// there, while the chip's is on the reader as well and that one wins.
TEST(StationView, AfterVersionsComeFromTheReportWhenNoStatusLineSaidThem)
{
    StationReader r;
    r.state = State::Done;
    r.romBefore = QStringLiteral("2.05R231 ");
    r.report.result = zel::kResultOk;
    r.report.romAfter = "2.10R231 ";
    r.chipAfter = QStringLiteral("2.10CHIP ");
    // Must not appear in the view, since r.chipAfter is already set.
    r.report.chipAfter = "stale    ";
    const StationRowView view = ViewOf(r);
    EXPECT_EQ(view.rom, QStringLiteral("2.05R231 → 2.10R231"));
    // No chipBefore was set, hence the dash.
    EXPECT_EQ(view.chip, QStringLiteral("- → 2.10CHIP"));
}

TEST(StationView, DetailIsTheCauseThenTheAdvice)
{
    StationReader r;
    r.state = State::Done;
    r.report.result = zel::kResultNg;
    r.report.cause = "NG: the boot program refused the erasure";
    r.report.advice = {"first", "second"};
    // One line each, in the report's order, with no newline at the end.
    EXPECT_EQ(ViewOf(r).detail, QStringLiteral("NG: the boot program refused the erasure\nfirst\nsecond"));
    r.state = State::Updating;  // a run in progress has no outcome yet
    EXPECT_TRUE(ViewOf(r).detail.isEmpty());
}

// The nine rows fall into exactly one count each: 1 OK, 2 NG, 3 not done and 3 running. Not done
// takes in the row where no reader answered, the probed one and the idle one; running takes in the
// probe and the queued row along with the update.
TEST(StationView, SummaryCountsEveryRowOnce)
{
    const Row rows[] = {
        {State::Done, false, zel::kResultOk},
        {State::Done, false, zel::kResultNg},
        {State::Done, false, zel::kResultInterrupted},  // may have left the reader half written
        {State::Done, false, zel::kResultNoReader},
        {State::Done, true, zel::kResultFound},  // probed only
        {State::Idle},
        {State::Updating},
        {State::Probing, true},
        {State::Queued},  // its worker waits for its turn to start
    };
    // Keeps the readers alive while CountReaders works on plain pointers. Each reader has its own
    // heap block, so the pointers stay valid when this vector grows.
    std::vector<std::unique_ptr<StationReader>> owned;
    std::vector<const StationReader*> readers;
    for (const Row& row : rows) {
        owned.push_back(ReaderOf(row));
        readers.push_back(owned.back().get());
    }
    const StationCounts counts = CountReaders(readers);
    EXPECT_EQ(counts.ok, 1);
    EXPECT_EQ(counts.ng, 2);
    EXPECT_EQ(counts.notDone, 3);
    EXPECT_EQ(counts.running, 3);
    EXPECT_EQ(SummaryText(counts), QStringLiteral("OK 1台　NG 2台　未実施 3台　実行中 3台"));
    // The first three parts stay even at zero; the running part is left out.
    EXPECT_EQ(SummaryText({}), QStringLiteral("OK 0台　NG 0台　未実施 0台"));
}

}  // namespace

namespace {

// A current reader (--skip-current) is shown as good as updated: 最新 in the OK tone, with
// the versions it holds once; a reader of another model is 対応外 in plain text.
TEST(StationView, CurrentInTheOkToneAndAnotherModelAsUnsupported)
{
    StationReader current;
    current.state = State::Done;
    current.romBefore = QStringLiteral("2.10R231 ");
    current.chipBefore = QStringLiteral("2.10CHIP ");
    current.report.result = zel::kResultCurrent;
    current.report.romAfter = "2.10R231 ";
    current.report.chipAfter = "2.10CHIP ";
    StationRowView view = ViewOf(current);
    EXPECT_EQ(view.tone, ResultTone::Ok);
    EXPECT_EQ(view.result, QStringLiteral("最新"));
    EXPECT_EQ(view.step, QStringLiteral("書き込み不要"));
    // No percent was set on this reader: the full gauge comes from the result.
    EXPECT_EQ(view.percent, 100);
    // The version before and the one after are equal, so a single one is shown instead of an arrow
    // between two equal texts.
    EXPECT_EQ(view.rom, QStringLiteral("2.10R231"));
    EXPECT_EQ(view.chip, QStringLiteral("2.10CHIP"));

    StationReader other;
    other.state = State::Done;
    other.report.result = zel::kResultNoReader;
    // The model alone makes the difference: the same result without one is shown as R/Wなし in the
    // table above.
    other.report.model = "ZX-900   ";
    view = ViewOf(other);
    EXPECT_EQ(view.tone, ResultTone::Plain);
    EXPECT_EQ(view.result, QStringLiteral("対応外"));
}

// A current reader adds to ok and to current, so current is a part of ok and not a further group:
// 1 updated and 2 current give ok 3. Adding current to the other counts would count those rows
// twice.
TEST(StationView, CurrentReadersCountWithTheOk)
{
    const Row rows[] = {
        {State::Done, false, zel::kResultOk},      {State::Done, false, zel::kResultCurrent},
        {State::Done, false, zel::kResultCurrent}, {State::Done, false, zel::kResultNg},
        {State::Done, true, zel::kResultFound},
    };
    std::vector<std::unique_ptr<StationReader>> owned;
    std::vector<const StationReader*> readers;
    for (const Row& row : rows) {
        owned.push_back(ReaderOf(row));
        readers.push_back(owned.back().get());
    }
    const StationCounts counts = CountReaders(readers);
    EXPECT_EQ(counts.ok, 3);
    EXPECT_EQ(counts.current, 2);
    EXPECT_EQ(counts.ng, 1);
    EXPECT_EQ(counts.notDone, 1);
    // The bracket with the current readers appears only when there are some; the summary test
    // above has none and shows none.
    EXPECT_EQ(SummaryText(counts), QStringLiteral("OK 3台（うち最新 2台）　NG 1台　未実施 1台"));
}

}  // namespace
