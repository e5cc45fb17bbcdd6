// What each face advises after the same failure or interruption: the described texts where
// they are kept (log, report, records, terminal), the main window with where its rewrite
// setting is, and the station's and the line's windows pointing first at the row's own action,
// never at ending the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/core/face_advice.h"
#include "updater/core/run_report.h"

namespace {

using zel::AdviceFace;
using zel::FaceAdviceLines;
using Lines = std::vector<std::string>;

// Stands for whatever command the caller hands over; the tests expect it back unchanged as the
// last line.
const std::string kCommand = "ZELFWUpdate boot --auto --port 3";
// The expected sentences are written out here instead of being taken from the code under test, so
// a change of wording there shows up as a failure.
const std::string kQuit = "ソフトを終了し、R/Wの電源を入れ直してください。";
// Asked for after failed programming, where the next write needs the rewrite setting; kAgain is
// its counterpart for failures that need only another ordinary write.
const std::string kRewrite = "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。";
const std::string kAgain = "再度ソフトを起動し、もう一度書き込みを行ってください。";
const std::string kCheck = "R/Wの接続、設定を確認してください。";

TEST(FaceAdvice, EachFaceSaysTheFailureAtEachStageItsOwnWay)
{
    struct Case {
        const char* what;
        AdviceFace face;
        int failStage;
        Lines lines;
    };
    // The same failed programming gives three lines for the described texts, four in the main
    // window and two on a row, where power cycling and the rewrite action share one sentence.
    // RewriteSettingLine() follows the rewrite advice only, so the erase failure in the main
    // window goes without it.
    const Case cases[] = {
        {"log and report: the described texts", AdviceFace::Described, zel::kFailProgram, {kQuit, kRewrite, kCommand}},
        {"main window: and where its rewrite setting is",
         AdviceFace::MainWindow,
         zel::kFailProgram,
         {kQuit, kRewrite, zel::RewriteSettingLine(), kCommand}},
        {"main window, no rewrite mode asked: the described texts",
         AdviceFace::MainWindow,
         zel::kFailErase,
         {kQuit, kAgain, kCommand}},
        {"station, programming failed: the row's rewrite action first",
         AdviceFace::StationWindow,
         zel::kFailProgram,
         {"R/Wの電源を入れ直し、この行の「再書き込みモードで書込」で書き込んでください。", kCommand}},
        {"station, erase failed: the row's own write",
         AdviceFace::StationWindow,
         zel::kFailErase,
         {"R/Wの電源を入れ直し、この行の「この行を書込」でもう一度書き込んでください。", kCommand}},
        {"station, after the write: the row's write, then the check",
         AdviceFace::StationWindow,
         zel::kFailNone,
         {"R/Wの電源を入れ直し、この行の「この行を書込」でもう一度書き込んでください。", kCheck, kCommand}},
        {"line, programming failed: the row's rewrite action first",
         AdviceFace::LineWindow,
         zel::kFailProgram,
         {"R/Wの電源を入れ直し、この行の「再書き込みモードで書込」で書き込んでください。", kCommand}},
        {"line, verify failed: connected again, a new row writes it",
         AdviceFace::LineWindow,
         zel::kFailVerify,
         {"R/Wを外して電源を入れ直し、もう一度接続してください。新しい行で書き込みます。", kCommand}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whole vectors are compared, so a line that is added, dropped or moved fails the case.
        EXPECT_EQ(FaceAdviceLines(c.face, zel::FailureActions(c.failStage), kCommand), c.lines);
    }
}

TEST(FaceAdvice, RowsNeverSayToEndTheProgramAndNameTheirActionFirst)
{
    struct Case {
        const char* what;
        std::vector<zel::AdviceAction> actions;
        bool rewrite;  // the row's rewrite action is what it needs
    };
    // Five fail stages and eleven steps give 16 cases, and each is put to both row windows below.
    // A new stage or step is covered only once it is added to these lists.
    std::vector<Case> cases;
    for (int stage : {zel::kFailNone, zel::kFailIdCheck, zel::kFailErase, zel::kFailProgram, zel::kFailVerify})
        cases.push_back({"failed", zel::FailureActions(stage), stage == zel::kFailProgram});
    // The expected flag comes from InterruptNeedsRewriteMode, so these cases check that the
    // wording agrees with that function, not which steps it picks.
    for (zel::UpdateStep step :
         {zel::UpdateStep::Idle, zel::UpdateStep::Detecting, zel::UpdateStep::ProgramMode, zel::UpdateStep::BootSetup,
          zel::UpdateStep::IdCheck, zel::UpdateStep::Erase, zel::UpdateStep::Program, zel::UpdateStep::Verify,
          zel::UpdateStep::Restart, zel::UpdateStep::ChipWrite, zel::UpdateStep::ChipVersion})
        cases.push_back({"interrupted", zel::InterruptActions(step), zel::InterruptNeedsRewriteMode(step)});
    for (const AdviceFace face : {AdviceFace::StationWindow, AdviceFace::LineWindow}) {
        for (const Case& c : cases) {
            const Lines lines = FaceAdviceLines(face, c.actions, kCommand);
            // Fatal, because front() and back() below must not be called on an empty vector. Two
            // lines is the least possible: the row's action and the command.
            ASSERT_GE(lines.size(), 2u) << c.what;
            for (const std::string& line : lines) {
                // This one fragment occurs in kQuit, kRewrite and kAgain alike, so it catches the
                // sentences about ending the program and those about starting it again.
                EXPECT_EQ(line.find("ソフトを"), std::string::npos) << line;
                EXPECT_EQ(line.find("Switch"), std::string::npos) << "Japanese in a window: " << line;
            }
            const std::string& first = lines.front();
            // The corner brackets are part of the search, so only the quoted name of the action
            // matches. The comparison works both ways: a row that needs no rewrite mode must not
            // name it either.
            const bool namesRewrite = first.find("「再書き込みモードで書込」") != std::string::npos;
            EXPECT_EQ(namesRewrite, c.rewrite) << c.what << ": " << first;
            if (!c.rewrite) {
                // A station row offers a button for writing again, while a line row has none to
                // name here and asks for the reader to be connected again.
                const bool namesRetry = face == AdviceFace::StationWindow
                                            ? first.find("「この行を書込」") != std::string::npos
                                            : first.find("もう一度接続") != std::string::npos;
                EXPECT_TRUE(namesRetry) << c.what << ": " << first;
            }
            EXPECT_EQ(lines.back(), kCommand) << "the command may follow";
        }
    }
}

TEST(FaceAdvice, ARowReadsItsActionsFromTheReport)
{
    struct Case {
        const char* what;
        zel::RunReport report;
        Lines lines;
    };
    // Sets only the fields these cases vary and leaves the rest of the report at its defaults; the
    // advice is taken by value and moved in.
    const auto report = [](const char* result, int stage, const char* step, Lines advice) {
        zel::RunReport r;
        r.result = result;
        r.failStage = stage;
        r.failStep = step;
        r.advice = std::move(advice);
        return r;
    };
    // The row's first line follows from the result and the stage or step, not from the stored
    // sentences: kQuit and kRewrite give way to the row's own action while kCommand is kept. With
    // stage -1 the interrupted report is judged by its step "program", and its English warning
    // comes out in Japanese. "preflight" with stage -1 yields no action, so the stored advice
    // passes through.
    const Case cases[] = {
        {"failed programming, with its command",
         report(zel::kResultNg, zel::kFailProgram, "program", {kQuit, kRewrite, kCommand}),
         {"R/Wの電源を入れ直し、この行の「再書き込みモードで書込」で書き込んでください。", kCommand}},
        {"interrupted while writing, without a command",
         report(zel::kResultInterrupted, -1, "program",
                {"The reader's control microcontroller may be left in boot mode without firmware."}),
         {"R/Wの電源を入れ直し、この行の「再書き込みモードで書込」で書き込んでください。",
          "R/Wの制御マイコンは、ファームのないブートモードのままの可能性があります。"}},
        {"no actions named: the report's lines as they are",
         report(zel::kResultNg, -1, "preflight", {"something else"}),
         {"something else"}},
        {"OK: nothing", report(zel::kResultOk, -1, "", {}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the station's wording is checked here; the line window's is covered by the tests
        // above.
        EXPECT_EQ(zel::RowAdviceOf(AdviceFace::StationWindow, c.report), c.lines);
    }
}

}  // namespace
