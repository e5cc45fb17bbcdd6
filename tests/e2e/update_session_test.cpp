// One update as a session against zel-reader-sim, watched by a recording observer instead of
// a window: the events of a good run, of a failure at each step and of rewrite mode, in the
// order a face sees them, and the outcome the session leaves.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/memo_log.h"
#include "platform/files/files.h"
#include "tests/support/paths.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_fixture.h"
#include "updater/core/image_text.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/run/update_session.h"

namespace {

// A stand-in chip updater: notes whether it was asked to run without its window, tells half
// its write as a status line, then ends with $ZEL_TEST_CHIP_EXIT (0 when unset).
const char kChipUpdater[] = R"SH(#!/bin/sh
echo "${ZEL_CHIP_HEADLESS:-window}" > "$(dirname "$0")/face.txt"
echo "@@ZEL percent 50"
echo "a line of its own"
exit ${ZEL_TEST_CHIP_EXIT:-0}
)SH";

// Each event as one line: what a face would be told, in order.
class RecordingObserver : public zel::UpdateObserver {
public:
    std::vector<std::string> events;
    zel::OutcomeBox box;
    int outcomes = 0;

    void StepEntered(zel::UpdateStep step) override { Add("step " + zel::StepKey(step)); }
    void LogLine(const QString& text, bool always) override
    {
        if (always) Add("log " + text.toStdString());
    }
    void LogLine(const zel::platform::TwoLanguageLine& line, bool always) override
    {
        if (always) Add("log " + line.english.toStdString());
    }
    void ConfirmationOpened(bool rewriteMode, const QString& warning, const QString& text) override
    {
        Add(std::string(rewriteMode ? "box rewrite " : "box ") + warning.toStdString() + " / " + text.toStdString());
    }
    void ConfirmationText(const QString& text, const QString& title) override
    {
        Add("text " + text.toStdString() + " / " + title.toStdString());
    }
    void StepTitle(const QString& title) override { Add("title " + title.toStdString()); }
    void ResultComing() override { Add("result coming"); }
    void PortSettingsRead(const TLinkSettings& settings) override
    {
        Add("settings COM" + std::to_string(settings.Port));
    }
    void ChipWriteStarted(const QString& title) override { Add("chip " + title.toStdString()); }
    void ChipPercent(int percent) override { Add("chip " + std::to_string(percent) + "%"); }
    void ShowOutcome(const zel::OutcomeBox& shown) override
    {
        box = shown;
        ++outcomes;
        Add(std::string(shown.ok ? "outcome OK " : "outcome NG ") + shown.text.toStdString());
    }
    void StopRequested(int signalNumber) override { Add("stop " + std::to_string(signalNumber)); }
    void FailureSaid(const QString& english) override { Add("failure " + english.toStdString()); }

private:
    void Add(std::string event) { events.push_back(std::move(event)); }
};

class UpdateSessionTest : public testing::Test {
protected:
    // Starts the stand-in, lets a link without any window find the reader (or, in rewrite mode,
    // open the port) and loads the carried controller image from the source tree.
    void Start(std::vector<std::string> flags, bool rewriteMode = false)
    {
        ASSERT_TRUE(FDir.isValid());
        FSim = std::make_unique<zel::test::SimFixture>(std::move(flags));
        const std::string error = FSim->Start();
        ASSERT_TRUE(error.empty()) << error;
        FLink = std::make_unique<TFlashWrRXCont>(nullptr, &FMemo, TLinkSettings{});
        FLink->FRewriteMode = rewriteMode ? 1 : 0;
        const zel::platform::FileRead image = zel::platform::ReadRegularFile(
            zel::test::SourceFile(QStringLiteral("resources/firmware/rx231.mot")), 16 * 1024 * 1024);
        ASSERT_EQ(FLink->LoadImageText(image.data, zel::image::ImageFormat::SRecord, QStringLiteral("test")), 1);
        const int found = FLink->OpenPortDirect(FSim->ComNumber());
        ASSERT_TRUE(FLink->CheckReader(found));
        ASSERT_EQ(FLink->FReaderReady, 1);
        FChipUpdater = FDir.path() + QStringLiteral("/ZELCHIPFWUpdate");
        QFile file(FChipUpdater);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kChipUpdater);
        file.close();
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    }

    bool Run(bool rewriteMode = false, bool headless = false)
    {
        zel::SessionSetup setup;
        setup.chipHeadless = headless;
        setup.programMode = !rewriteMode;
        setup.resetWaitMs = 200;
        setup.chipUpdater = FChipUpdater;
        zel::RunRequest request;
        request.port = FSim->ComNumber();
        request.rewriteMode = rewriteMode;
        request.bps = 57600;
        zel::UpdateSession session(*FLink, FObserver, request, setup, FOutcome);
        const bool ok = session.Run();
        FStep = session.Step();
        FStage = session.FailStage();
        return ok;
    }

    void TearDown() override
    {
        FLink.reset();
        if (FSim) FSim->Stop();
    }

    zel::test::ScopedEnv FUnattended{"ZEL_UNATTENDED", "1"};
    QTemporaryDir FDir;
    zel::platform::MemoLog FMemo{nullptr, {}};
    std::unique_ptr<zel::test::SimFixture> FSim;
    std::unique_ptr<TFlashWrRXCont> FLink;
    QString FChipUpdater;
    RecordingObserver FObserver;
    zel::Outcome FOutcome;
    zel::UpdateStep FStep = zel::UpdateStep::Idle;
    int FStage = -1;

    // How the chip updater was asked to run: "1" without its window, "window" with it.
    QString ChipFace() const
    {
        return QString::fromUtf8(zel::platform::ReadRegularFile(FDir.path() + QStringLiteral("/face.txt"), 64).data)
            .trimmed();
    }
};

const std::vector<std::string> kOpening = {
    "box 書き込み中は、電源を切らないでください / 書き込み開始...",
    "title ",
};

const std::vector<std::string> kBootSetupOk = {
    "step boot-setup",
    "text 書込設定中... / ",
};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The steps of a good run up to the ROM version, after boot set-up.
std::vector<std::string> ProgrammedAndRestarted(int port)
{
    return {"settings COM" + std::to_string(port),
            "log 書込設定   : OK",
            "step id-check",
            "text ID照合中... / ID照合",
            "log ID照合     : OK",
            "step erase",
            "text 初期化中... / 初期化",
            "log 初期化     : OK",
            "step program",
            "text 書き込み中... / 書き込み",
            "log 書き込み   : OK",
            "step verify",
            "text 書き込みデータ照合中... / データ照合",
            "log データ照合 : OK",
            "step restart",
            "log ROM Version : 2.10R231 ",
            "log ",
            "log 制御マイコン用ファームの書き込みが正常に終了",
            "step chip",
            "log ",
            "log 内蔵CHIP用ファームの書き込みを開始",
            "chip CHIP書き込み",
            "chip 50%"};
}

const std::vector<std::string> kChipAndSuccess = {
    "title ",
    "result coming",
    "step chip-version",
    "log Chip Version : 2.10CHIP ",
    "log ",
    "log 内蔵CHIP用ファームの書き込みが正常に終了",
    "log ",
    "log アップデートが正常に終了しました。",
    "log ",
    "outcome OK アップデートが正常に終了しました",
};

TEST_F(UpdateSessionTest, GoodRunTellsEachStepInOrderAndLeavesTheVersions)
{
    Start({"--chip-version", "2.10CHIP "});
    // A face without a window has the chip updater run without its own.
    ASSERT_TRUE(Run(false, true));
    EXPECT_EQ(ChipFace(), QStringLiteral("1"));
    const int port = FSim->ComNumber();
    EXPECT_EQ(FObserver.events, Join({kOpening,
                                      {"step program-mode"},
                                      {"title "},
                                      kBootSetupOk,
                                      ProgrammedAndRestarted(port),
                                      kChipAndSuccess}));
    EXPECT_EQ(FObserver.outcomes, 1);
    EXPECT_EQ(FObserver.box.versions.romBefore, QStringLiteral("2.05R231 "));
    EXPECT_EQ(FObserver.box.versions.chipBefore, QStringLiteral("2.10CHIP "));
    EXPECT_EQ(FObserver.box.versions.romAfter, QStringLiteral("2.10R231 "));
    EXPECT_EQ(FObserver.box.versions.chipAfter, QStringLiteral("2.10CHIP "));
    EXPECT_TRUE(FObserver.box.cause.isEmpty());
    EXPECT_EQ(FOutcome.romAfter, "2.10R231 ");
    EXPECT_EQ(FOutcome.chipAfter, "2.10CHIP ");
    EXPECT_TRUE(FOutcome.advice.empty());
    EXPECT_EQ(FStage, zel::kFailNone);
}

TEST_F(UpdateSessionTest, RewriteModeSkipsProgramModeAndSaysSoOnTheBox)
{
    Start({"--boot-mode", "--chip-version", "2.10CHIP "}, true);
    ASSERT_TRUE(Run(true));
    EXPECT_EQ(ChipFace(), QStringLiteral("window"));
    const int port = FSim->ComNumber();
    std::vector<std::string> opening = kOpening;
    opening[0] = "box rewrite 書き込み中は、電源を切らないでください / 書き込み開始...";
    EXPECT_EQ(FObserver.events, Join({opening, kBootSetupOk, ProgrammedAndRestarted(port), kChipAndSuccess}));
    EXPECT_TRUE(FObserver.box.rewriteMode);
    // Nothing was asked before the write in rewrite mode.
    EXPECT_TRUE(FObserver.box.versions.romBefore.isEmpty());
    EXPECT_TRUE(FObserver.box.versions.chipBefore.isEmpty());
}

// A failure at each step: the events stop at the failed step, the box names the failure where
// it happened, and the advice ends with the command that runs the update again.
TEST_F(UpdateSessionTest, FailureAtEachStepEndsTheEventsThereWithItsCauseAndAdvice)
{
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        zel::UpdateStep step;
        int stage;
        std::string lastStepEvent;  // the last event before the failure's lines
        QString cause;
        bool rewriteCommand;
    };
    const Case cases[] = {
        {"boot program refuses the device",
         {"--fault-refuse-device"},
         zel::UpdateStep::BootSetup,
         zel::kFailNone,
         "text 書込設定中... / ",
         QStringLiteral("書込設定   : NG"),
         false},
        {"ID code wanted, none fits",
         {"--fault-id-code-required", "--id-code1", "QQQQQQQQQQQQQQQQ", "--id-code2", "RRRRRRRRRRRRRRRR"},
         zel::UpdateStep::IdCheck,
         zel::kFailIdCheck,
         "text ID照合中... / ID照合",
         QStringLiteral("ID照合     : NG"),
         false},
        {"erasure refused",
         {"--fault-refuse-erase-block", "7"},
         zel::UpdateStep::Erase,
         zel::kFailErase,
         "text 初期化中... / 初期化",
         QStringLiteral("初期化     : NG"),
         false},
        {"programming refused",
         {"--fault-refuse-program", "0xFFFD0000"},
         zel::UpdateStep::Program,
         zel::kFailProgram,
         "text 書き込み中... / 書き込み",
         QStringLiteral("書き込み   : NG"),
         true},
        {"wrong flash CRC",
         {"--fault-wrong-crc"},
         zel::UpdateStep::Verify,
         zel::kFailVerify,
         "text 書き込みデータ照合中... / データ照合",
         QStringLiteral("データ照合 : NG"),
         false},
        {"chip version differs after the write",
         {},
         zel::UpdateStep::ChipVersion,
         zel::kFailNone,
         "log Chip Version : 2.05CHIP ",
         QStringLiteral("NG : CHIPとバージョン番号が異っています"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FObserver = RecordingObserver{};
        FOutcome = zel::Outcome{};
        Start(c.flags);
        EXPECT_FALSE(Run());
        EXPECT_EQ(FStep, c.step);
        EXPECT_EQ(FStage, c.stage);
        EXPECT_EQ(FObserver.outcomes, 1);
        EXPECT_FALSE(FObserver.box.ok);
        EXPECT_EQ(FObserver.box.cause, c.cause);
        ASSERT_FALSE(FObserver.events.empty());
        EXPECT_EQ(FObserver.events.back(), "outcome NG アップデートに失敗しました");
        const auto last = std::find(FObserver.events.begin(), FObserver.events.end(), c.lastStepEvent);
        ASSERT_NE(last, FObserver.events.end());
        // After the failed step only the failure's own lines and the outcome come: no further step.
        for (auto it = last + 1; it != FObserver.events.end(); ++it) EXPECT_NE(it->rfind("step ", 0), 0u) << *it;
        // The advice shown is the advice logged, and its last line runs the update again.
        ASSERT_FALSE(FObserver.box.advice.isEmpty());
        const QString command = FObserver.box.advice.last();
        EXPECT_TRUE(command.contains(QStringLiteral("--port %1").arg(FSim->ComNumber()))) << command.toStdString();
        EXPECT_TRUE(command.contains(QStringLiteral("--bps 57600"))) << command.toStdString();
        EXPECT_EQ(command.contains(QStringLiteral(" boot")), c.rewriteCommand) << command.toStdString();
        for (const QString& line : FObserver.box.advice)
            EXPECT_NE(std::find(FObserver.events.begin(), FObserver.events.end(), "log " + line.toStdString()),
                      FObserver.events.end())
                << line.toStdString();
        EXPECT_EQ(FOutcome.advice.back(), zel::AdviceAction::RunCommand);
        FLink.reset();
        FSim->Stop();
        FSim.reset();
    }
}

// The chip updater says its write failed: the run fails at the chip write whatever the chip
// reports afterwards, and the box names the chip updater's end.
TEST_F(UpdateSessionTest, FailedChipWriteIsTheCauseWhateverTheVersionSays)
{
    zel::test::ScopedEnv exit{"ZEL_TEST_CHIP_EXIT", "1"};
    Start({"--chip-version", "2.10CHIP "});
    EXPECT_FALSE(Run());
    EXPECT_EQ(FStep, zel::UpdateStep::ChipWrite);
    EXPECT_EQ(FObserver.box.cause,
              QStringLiteral("NG: 内蔵CHIPへの書き込みに失敗しました (終了コード 1)\n"
                             "NG: the chip updater reported that the RF chip write failed (exit code 1)"));
    EXPECT_EQ(FOutcome.cause, "NG: the chip updater reported that the RF chip write failed (exit code 1)");
    // Said as a failure where it happened, for a report whose failure names no cause of its own.
    EXPECT_NE(std::find(FObserver.events.begin(), FObserver.events.end(),
                        "failure NG: the chip updater reported that the RF chip write failed (exit code 1)"),
              FObserver.events.end());
    EXPECT_EQ(FOutcome.chipAfter, "2.10CHIP ");
}

}  // namespace
