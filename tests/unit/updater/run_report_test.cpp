// The station's summary, the verdict lines and the exit code as a person reads them on a
// terminal: Japanese words, columns that line up by display width, nothing wider than 80
// columns, causes in Japanese before English.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/display_width.h"
#include "updater/core/run_report.h"
#include "updater/core/advice.h"
#include "updater/core/update_rules.h"

namespace {

// Compares the text and exit codes made from finished runs with what an operator should see. Small
// builders fill a RunReport for one outcome, the tests change a field or two, and the reports go
// to SummaryTable, Verdict, StationVerdict, LiveLine or StationExitCode. Japanese characters take
// three bytes but two columns, so alignment is measured with DisplayWidth, while byte searches
// only find where to measure. Most expected lines are spelled out, so a change of wording, spacing
// or rounding in the report has to be made here as well.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the line break, and a break at the very end adds no empty line, so the number
    // of lines equals the rows printed. An empty line in the middle would be kept.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The plain success that other reports start from: tests copy it and overwrite what differs, so a
// change to its versions or seconds reaches many expected lines below.
zel::RunReport Updated(int port)
{
    zel::RunReport r;
    r.port = port;
    r.result = zel::kResultOk;
    r.exitCode = 0;
    r.romBefore = "2.05R231 ";
    r.romAfter = "2.10R231 ";
    r.chipBefore = "2.05CHIP ";
    r.chipAfter = "2.10CHIP ";
    r.seconds = 31.6;
    return r;
}

zel::RunReport FailedAtProgramming(int port)
{
    zel::RunReport r = Updated(port);
    r.result = zel::kResultNg;
    r.exitCode = 1;
    // With nothing read back after the failure, the versions after are empty, and the report shows
    // a dash for them.
    r.romAfter.clear();
    r.chipAfter.clear();
    r.failStage = zel::kFailProgram;
    r.failStep = "program";
    r.causeJapanese = "NG: フラッシュのCRC 0x1234 がファームのCRC 0x400C と異なります";
    // At 95 characters this is longer than the 76 columns that an 80-column line leaves beside the
    // four-blank indent, and short enough to end on the second line, which the wrapping test
    // relies on.
    r.cause = "NG: the flash CRC 0x1234 differs from the image CRC 0x400C, which is a long line that must wrap";
    r.advice = zel::FailureAdvice(zel::kFailProgram);
    // An advice line far longer than a line, in Japanese, where no blank offers a cut.
    r.advice.push_back(
        "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。"
        "書き込み中は、電源を切らないでください");
    return r;
}

TEST(Summary, FitsEightyColumnsWithItsColumnsInLine)
{
    struct Case {
        const char* what;
        std::vector<zel::RunReport> reports;
    };
    zel::RunReport busy = Updated(12);
    busy.result = zel::kResultBusy;
    // Without versions these rows have no ROM text to find, so the column check further down
    // passes over them and their width and count are what gets tested.
    busy.romBefore = busy.romAfter = busy.chipBefore = busy.chipAfter = "";
    // Copied after the versions were emptied, so this report has none either. Port 255 brings a
    // port name of six characters.
    zel::RunReport notOpened = busy;
    notOpened.port = 255;
    notOpened.result = zel::kResultNotOpened;
    const Case cases[] = {
        {"every reader OK", {Updated(3), Updated(5)}},
        {"a failure with long Japanese advice", {Updated(3), FailedAtProgramming(104), Updated(7)}},
        {"readers that were never updated", {busy, notOpened}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = LinesOf(zel::SummaryTable(c.reports));
        ASSERT_FALSE(lines.empty());
        int rows = 0;
        for (const std::string& line : lines) {
            EXPECT_LE(zel::DisplayWidth(line), zel::kSummaryColumns) << line;
            // rfind with position 0 matches only at the start of the line. What begins with
            // neither a port name nor the header word counts as detail text, so a wrapped line
            // that lost its indent fails here.
            if (line.rfind("COM", 0) != 0 && line.rfind("ポート", 0) != 0) {
                EXPECT_EQ(line.rfind("    ", 0), 0u) << "a detail line is indented: " << line;
                continue;
            }
            ++rows;
            // The ROM column starts at the same display column in the header and every row,
            // whatever width the result word before it has.
            const std::size_t rom = line.rfind("ポート", 0) == 0 ? line.find("ROM") : line.find("2.05R231");
            // No match means a row without a version, which is skipped and not counted as a fault.
            if (rom != std::string::npos) {
                // Twenty columns are seven up to the result word, as in "COM4   NG", then twelve
                // for オープン不可, the widest word in these cases, and one blank. The byte offset would
                // not do: 使用中 is nine bytes but six columns.
                EXPECT_EQ(zel::DisplayWidth(line.substr(0, rom)), 20) << line;
            }
        }
        // The header was counted among the rows as well, hence the one added.
        EXPECT_EQ(rows, static_cast<int>(c.reports.size()) + 1) << "one row per reader below the header";
    }
}

TEST(Summary, ShowsResultsStepsAndCausesInJapaneseFirst)
{
    zel::RunReport busy = Updated(9);
    busy.result = zel::kResultBusy;
    // The failed reader goes first, which fixes the indexes below: header 0, its row 1, the step
    // 2, the Japanese cause 3, and the English cause from 4.
    const std::string text = zel::SummaryTable({FailedAtProgramming(4), busy});
    const std::vector<std::string> lines = LinesOf(text);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1].rfind("COM4   NG ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("2.05R231 → -"), std::string::npos) << "no version read back: " << lines[1];
    EXPECT_EQ(lines[2], "    終了した手順: 書き込み (段階 3)");
    // The Japanese cause is 62 columns wide and fits on one line, so the English one is expected
    // right after it.
    EXPECT_EQ(lines[3].rfind("    NG: フラッシュのCRC", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("    NG: the flash CRC", 0), 0u) << "English after Japanese: " << lines[4];
    EXPECT_NE(text.find("COM9   使用中 "), std::string::npos) << text;
    // Wrapped, nothing is lost: English is cut at a blank, Japanese between two characters.
    const zel::RunReport failed = FailedAtProgramming(4);
    // Wrapping takes away just the blank at the cut, so putting one back must give the cause
    // again: 75 characters from the first line, the blank, and 19 from the second make 95.
    EXPECT_EQ(lines[4].substr(4) + " " + lines[5].substr(4), failed.cause);
    std::string joined;
    // Takes off the indent and joins the lines with nothing between them, since a cut inside
    // Japanese text removed no character. The port rows are kept whole; they do no harm to the
    // search.
    for (const std::string& line : lines) joined += line.substr(line.rfind("    ", 0) == 0 ? 4 : 0);
    EXPECT_NE(joined.find(failed.advice.back()), std::string::npos);
}

TEST(Verdict, OneLineWithOutcomeVersionsAndSeconds)
{
    zel::RunReport noReader;
    noReader.port = 3;
    noReader.result = zel::kResultNoReader;
    // Shows as 2.0: the seconds are rounded to one decimal.
    noReader.seconds = 2.04;
    zel::RunReport interrupted = FailedAtProgramming(5);
    // The versions stay those of the failed run, so the word in brackets is all that sets this
    // verdict apart from a plain NG.
    interrupted.result = zel::kResultInterrupted;
    struct Case {
        zel::RunReport report;
        std::string line;
    };
    const Case cases[] = {
        {Updated(33), "OK  COM33  ROM 2.05R231 → 2.10R231  CHIP 2.05CHIP → 2.10CHIP  31.6 秒"},
        {FailedAtProgramming(4), "NG  COM4  ROM 2.05R231 → -  CHIP 2.05CHIP → -  31.6 秒"},
        {noReader, "NG (R/Wなし)  COM3  ROM - → -  CHIP - → -  2.0 秒"},
        {interrupted, "NG (中断)  COM5  ROM 2.05R231 → -  CHIP 2.05CHIP → -  31.6 秒"},
    };
    for (const Case& c : cases) EXPECT_EQ(zel::Verdict(c.report), c.line);
}

TEST(Verdict, StationCountsOutcomesAndSharesVersionsOnlyWhenAllHaveThem)
{
    zel::RunReport busy = Updated(9);
    busy.result = zel::kResultBusy;
    busy.romAfter = busy.chipAfter = "";
    struct Case {
        const char* what;
        std::vector<zel::RunReport> reports;
        std::string line;
    };
    // The seconds are the value passed in, not a sum: two readers of 31.6 would make 63.2. A
    // reader that was not updated turns the station to NG even with no failure counted, and so
    // does an empty list, which must not pass as all OK.
    const Case cases[] = {
        {"all OK",
         {Updated(3), Updated(5)},
         "OK  OK 2台  NG 0台  未実施 0台  ROM 2.05R231 → 2.10R231  CHIP 2.05CHIP → 2.10CHIP  40.2 秒"},
        {"one failed", {Updated(3), FailedAtProgramming(5)}, "NG  OK 1台  NG 1台  未実施 0台  40.2 秒"},
        {"one not updated", {Updated(3), busy}, "NG  OK 1台  NG 0台  未実施 1台  40.2 秒"},
        {"no reader at all", {}, "NG  OK 0台  NG 0台  未実施 0台  40.2 秒"},
    };
    for (const Case& c : cases) EXPECT_EQ(zel::StationVerdict(c.reports, 40.2), c.line) << c.what;
}

TEST(ResultWords, JapaneseForPeopleWhileTheReportKeepsItsValues)
{
    struct Case {
        const char* result;
        const char* shown;
    };
    // A value without a translation comes back as it is, so a new result still shows up in the
    // output.
    const Case cases[] = {
        {zel::kResultOk, "OK"},
        {zel::kResultNg, "NG"},
        {zel::kResultNoReader, "R/Wなし"},
        {zel::kResultBusy, "使用中"},
        {zel::kResultNotOpened, "オープン不可"},
        {zel::kResultInterrupted, "中断"},
        {zel::kResultFound, "検出"},
        {"something new", "something new"},
    };
    for (const Case& c : cases) EXPECT_EQ(zel::ResultWord(c.result), c.shown) << c.result;
    // Every step a report or a worker can name has a Japanese name and label.
    for (const char* key : {"preflight", "detect", "program-mode", "boot-setup", "id-check", "erase", "program",
                            "verify", "restart", "chip-unlock", "chip", "chip-version"}) {
        // A key that is not known is returned unchanged, as the last check of this test shows, so
        // a result different from the key means that the step has an entry.
        EXPECT_NE(zel::StepTitleOfKey(key), key);
        EXPECT_NE(zel::StepLabelOfKey(key), key);
        const std::string label = zel::StepLabelOfKey(key);
        // Looks for a byte with the top bit set, which in UTF-8 means a character outside ASCII.
        // Masking works the same whether char is signed or not.
        EXPECT_TRUE(std::any_of(label.begin(), label.end(), [](char c) { return (c & 0x80) != 0; }))
            << label << " is not Japanese";
    }
    // The label says that the step is under way; the title, used in the summary for the step a run
    // ended at, is 書き込み without the last character.
    EXPECT_EQ(zel::StepLabel(zel::UpdateStep::Program), "書き込み中");
    EXPECT_EQ(zel::StepTitleOfKey("unknown-step"), "unknown-step");
}

}  // namespace

namespace {

// The live lines of a station keep their figures in one column whatever the step's label.
TEST(LiveLine, FiguresInOneColumnWithJapaneseLabels)
{
    // The first line has no label yet and shows 開始中 in its place; the last has a result, and its
    // word is shown. The labels of the two running lines are six and ten columns wide, so padding
    // by bytes or characters would shift the figures.
    const std::string lines[] = {
        zel::LiveLine(3, "", -1, 0.4, ""),
        zel::LiveLine(5, zel::StepLabel(zel::UpdateStep::Program), 42, 12.5, ""),
        zel::LiveLine(17, "", -1, 31.6, zel::kResultBusy),
    };
    EXPECT_NE(lines[0].find("開始中"), std::string::npos) << lines[0];
    EXPECT_NE(lines[2].find("使用中"), std::string::npos) << lines[2];
    // The running rows: a label in Japanese does not push the figures out of their column.
    const auto secondsColumn = [](const std::string& line) {
        // Searches from the end, so the match is the unit after the seconds. The width up to there
        // is where the figure ends, which has to agree for 0.4 and 12.5 although they differ in
        // length.
        return zel::DisplayWidth(line.substr(0, line.rfind(" s")));
    };
    EXPECT_EQ(secondsColumn(lines[1]), secondsColumn(lines[0])) << lines[0] << "\n" << lines[1];
}

// A finished reader's line says what its row and the tally say: a reader of another model is
// 対応外, not R/Wなし.
TEST(LiveLine, FinishedReaderShowsItsRowsWord)
{
    struct Case {
        const char* result;
        const char* model;
        const char* shown;
        const char* notShown;
    };
    // The first two cases differ in the model alone. The last has a model too but is OK, so a
    // model by itself must not bring up 対応外, and the third must show the translated word, not the
    // stored one.
    const Case cases[] = {
        {zel::kResultNoReader, "KDX9900", "対応外", "R/Wなし"},
        {zel::kResultNoReader, "", "R/Wなし", "対応外"},
        {zel::kResultCurrent, "KDX4800", "最新", "current"},
        {zel::kResultOk, "KDX4800", "OK", "対応外"},
    };
    for (const Case& c : cases) {
        zel::RunReport report;
        report.port = 7;
        report.result = c.result;
        report.model = c.model;
        report.seconds = 3.5;
        const std::string line = zel::LiveLine(report);
        EXPECT_EQ(line.rfind("COM7", 0), 0u) << line;
        EXPECT_NE(line.find(c.shown), std::string::npos) << line;
        EXPECT_EQ(line.find(c.notShown), std::string::npos) << line;
        EXPECT_NE(line.find("3.5 s"), std::string::npos) << line;
    }
}

}  // namespace

namespace {

// Fills in just what the exit code cases vary; the port and the versions keep their defaults.
zel::RunReport Entry(const char* result, int exitCode, bool heldByUs = false)
{
    zel::RunReport r;
    r.result = result;
    r.exitCode = exitCode;
    r.heldByUs = heldByUs;
    return r;
}

// The station's exit code: a failed update first, then a named port without a reader; under
// --ports all a port where nothing answered or another program holds the port does not count,
// but one that a program of ours holds does (a run of ours on that reader, a second name).
TEST(StationExitCode, FailuresFirstThenMissingPortsWithOurHeldPortsCountingUnderAll)
{
    struct Case {
        const char* what;
        std::vector<zel::RunReport> reports;
        bool allPorts;
        int exitCode;
    };
    // Exit code 1 outranks 2, wherever the failed reader stands in the list. The two busy cases
    // under all ports differ only in heldByUs, which turns 0 into 2. An interrupted run passes on
    // its own code, 143, and is not folded into 1 or 2.
    const Case cases[] = {
        {"all OK", {Entry("OK", 0), Entry("OK", 0)}, false, 0},
        {"one failed", {Entry("OK", 0), Entry("NG", 1)}, false, 1},
        {"failed outranks missing", {Entry("NG", 1), Entry("not opened", 2)}, false, 1},
        {"named port busy", {Entry("OK", 0), Entry("busy", 2)}, false, 2},
        {"all: busy by another program", {Entry("OK", 0), Entry("busy", 2)}, true, 0},
        {"all: busy by one of ours", {Entry("OK", 0), Entry("busy", 2, true)}, true, 2},
        {"all: ours busy, one failed", {Entry("NG", 1), Entry("busy", 2, true)}, true, 1},
        {"interrupted", {Entry("OK", 0), Entry("interrupted", 143)}, false, 143},
    };
    for (const Case& c : cases) EXPECT_EQ(zel::StationExitCode(c.reports, c.allPorts), c.exitCode) << c.what;
}

}  // namespace

namespace {

// A reader that already held what the update installs (--skip-current): nothing was written,
// and the versions after are the ones detection read.
zel::RunReport Current(int port)
{
    zel::RunReport r;
    r.port = port;
    r.result = zel::kResultCurrent;
    r.exitCode = 0;
    // Before and after are equal, which is why the verdict gives one version without an arrow.
    r.romBefore = r.romAfter = "2.10R231 ";
    r.chipBefore = r.chipAfter = "2.10CHIP ";
    r.seconds = 0.42;
    return r;
}

// A reader of another model: no reader of ours, with the model it reported.
zel::RunReport OtherModel(int port)
{
    zel::RunReport r;
    r.port = port;
    r.result = zel::kResultNoReader;
    r.exitCode = 2;
    // The model is what separates this reader from a port where nothing was found: the result is
    // the same, and clearing the model turns the word into R/Wなし.
    r.model = "ZX-900   ";
    // Padded to nine characters like the others. The verdict is expected to read "1.00X → -", so
    // the four trailing blanks must be trimmed for display.
    r.romBefore = "1.00X    ";
    r.seconds = 1.0;
    return r;
}

TEST(CurrentResult, VerdictSaysOkCurrentWithTheVersionsTheReaderHolds)
{
    struct Case {
        zel::RunReport report;
        std::string line;
    };
    zel::RunReport noModel = OtherModel(4);
    noModel.model.clear();
    const Case cases[] = {
        {Current(3), "OK (最新)  COM3  ROM 2.10R231  CHIP 2.10CHIP  0.4 秒"},
        {OtherModel(4), "NG (対応外)  COM4  ROM 1.00X → -  CHIP - → -  1.0 秒"},
        {noModel, "NG (R/Wなし)  COM4  ROM 1.00X → -  CHIP - → -  1.0 秒"},
    };
    for (const Case& c : cases) EXPECT_EQ(zel::Verdict(c.report), c.line);
}

TEST(CurrentResult, WordsAndWhatCountsAsOk)
{
    EXPECT_EQ(zel::ResultWord(zel::kResultCurrent), "最新");
    // Pins the stored value, which stays English while the word shown is 最新. Changing the constant
    // would change what a written report contains.
    EXPECT_EQ(std::string(zel::kResultCurrent), "current");
    struct Case {
        zel::RunReport report;
        bool ok;
        bool otherModel;
        const char* word;
    };
    zel::RunReport noModel = OtherModel(4);
    noModel.model.clear();
    // A failed update on a reader that reported its model must stay a plain NG, so the test for
    // another model has to look at the result too.
    zel::RunReport ngWithModel = Updated(5);
    ngWithModel.result = zel::kResultNg;
    ngWithModel.model = "ZX-100   ";
    const Case cases[] = {
        {Updated(3), true, false, "OK"},    {Current(3), true, false, "最新"}, {OtherModel(4), false, true, "対応外"},
        {noModel, false, false, "R/Wなし"}, {ngWithModel, false, false, "NG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(zel::IsOkResult(c.report.result), c.ok);
        EXPECT_EQ(zel::IsOtherModel(c.report), c.otherModel);
        EXPECT_EQ(zel::ReaderResultWord(c.report), c.word);
    }
}

TEST(CurrentResult, StationCountsCurrentReadersAmongTheOk)
{
    zel::RunReport busy = Updated(9);
    busy.result = zel::kResultBusy;
    busy.romAfter = busy.chipAfter = "";
    struct Case {
        const char* what;
        std::vector<zel::RunReport> reports;
        std::string verdict;
        int exitCode;
    };
    // The count of current readers is shown when there is at least one. An updated and a current
    // reader end on the same versions but began on different ones, 2.05 and 2.10, so the shared
    // versions are left out. The exit codes are those for named ports, where a reader of another
    // model counts as missing and gives 2.
    const Case cases[] = {
        {"every reader current",
         {Current(3), Current(5)},
         "OK  OK 2台 (うち最新 2台)  NG 0台  未実施 0台  ROM 2.10R231  CHIP 2.10CHIP  40.2 秒",
         0},
        {"updated and current", {Updated(3), Current(5)}, "OK  OK 2台 (うち最新 1台)  NG 0台  未実施 0台  40.2 秒", 0},
        {"current and failed",
         {Current(3), FailedAtProgramming(5)},
         "NG  OK 1台 (うち最新 1台)  NG 1台  未実施 0台  40.2 秒",
         1},
        {"current and a named port busy",
         {Current(3), busy},
         "NG  OK 1台 (うち最新 1台)  NG 0台  未実施 1台  40.2 秒",
         2},
        {"another model on a named port", {Updated(3), OtherModel(4)}, "NG  OK 1台  NG 0台  未実施 1台  40.2 秒", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zel::StationVerdict(c.reports, 40.2), c.verdict);
        EXPECT_EQ(zel::StationExitCode(c.reports, false), c.exitCode);
    }
}

TEST(CurrentResult, SummaryRowsSayCurrentAndOtherModelWithoutDetailLines)
{
    const std::vector<zel::RunReport> reports = {Current(3), OtherModel(4), Updated(5)};
    const std::vector<std::string> lines = LinesOf(zel::SummaryTable(reports));
    // The header and three rows: neither the current reader nor the one of another model may add a
    // detail line. The fixed indexes below depend on this.
    ASSERT_EQ(lines.size(), 4u) << zel::SummaryTable(reports);
    EXPECT_EQ(lines[1].rfind("COM3   最新 ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("2.10R231 "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].find("→"), std::string::npos) << "a current reader was not written: " << lines[1];
    EXPECT_EQ(lines[2].rfind("COM4   対応外 ", 0), 0u) << lines[2];
    // The ROM column stays in line whatever the result word.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Looks for the first ROM version that the row shows: the one held by the current reader,
        // the one read from the other model, and the one before the update for the last. The
        // version after the update would stand further right.
        const std::size_t rom = lines[i].find(i == 1 ? "2.10R231" : i == 2 ? "1.00X" : "2.05R231");
        // Here a version has to be present, unlike in the table test above, where rows without one
        // are passed over.
        ASSERT_NE(rom, std::string::npos) << lines[i];
        EXPECT_EQ(zel::DisplayWidth(lines[i].substr(0, rom)), 20) << lines[i];
    }
}

}  // namespace
