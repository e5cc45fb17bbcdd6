// The chip link against zel-reader-sim on a pseudo-terminal: every command reaches the
// reader and its reply is recognised, the unlock exchange in both modes, and the faults of
// the line (corrupt, lost, split and noisy replies).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "chipupdater/LOM6C1.h"
#include "platform/window/message_service.h"
#include "sim/model/sha256.h"
#include "tests/support/message_script.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/sim_state.h"

namespace {

using zel::platform::MessageService;
using zel::platform::MsgKind;

// The log line that tells a reported time-out from a silent one: in these tests waits of 200 and
// 500 ms run out without it, waits of 600 ms and more log it.
const QString kNoResponse = QStringLiteral("リーダーからの応答がありません。");
// The wait for a reply that does come: it ends at the reply, so only a hang reaches it.
constexpr int32_t kAnswered = 20000;

// Counting bytes, so a byte that is lost or out of place changes the content. Ramp(16, 0x10) gives
// 0x10 to 0x1F and Ramp(128, 0x80) gives 0x80 to 0xFF; a longer run would wrap to 0.
std::vector<uint8_t> Ramp(std::size_t count, uint8_t first)
{
    std::vector<uint8_t> data(count);
    std::iota(data.begin(), data.end(), first);
    return data;
}

class ChipLinkTest : public testing::Test {
protected:
    void SetUp() override { FMemo = std::make_unique<QPlainTextEdit>(); }

    // Starts the stand-in and opens the link on its port.
    void StartReader(std::vector<std::string> flags = {})
    {
        FSim = std::make_unique<zel::test::SimFixture>(std::move(flags));
        ASSERT_EQ(FSim->Start(), "");
        // The link gets a plain pointer to the memo, which the fixture keeps owning.
        FLink = std::make_unique<TLOM6ContDlg>(nullptr, FMemo.get());
        ASSERT_TRUE(FLink->OpenPort(FSim->ComNumber(), zel::platform::TBaudRate::br115200));
    }

    // The counts and the chip's content are read from the state returned here, so call it after
    // the last command. An empty state marks a failed stop; the check is non-fatal and the caller
    // still gets the object.
    QJsonObject StopReader()
    {
        const QJsonObject state = FSim->Stop();
        EXPECT_FALSE(state.isEmpty()) << FSim->LastError();
        return state;
    }

    // The program reads its installation values from this file while the returned variable
    // lives (the stand-in keeps the ones it started with).
    [[nodiscard]] std::unique_ptr<zel::test::ScopedEnv> UseProgramInstallation(const QString& body)
    {
        EXPECT_TRUE(FDir.isValid());
        FInstallationPath = FDir.filePath(QStringLiteral("program.ini"));
        QFile file(FInstallationPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArrayLiteral("[Installation]\n") + body.toUtf8());
        // Closing flushes the text before the program can open the file by its path.
        file.close();
        return std::make_unique<zel::test::ScopedEnv>("ZEL_INSTALLATION", FInstallationPath.toStdString());
    }

    // Log lines are joined by a newline, so splitting on it gives one entry per line.
    QString Log() const { return FMemo->toPlainText(); }

    zel::test::ScopedMessageScript FBoxes;
    QTemporaryDir FDir;
    QString FInstallationPath;
    std::unique_ptr<zel::test::SimFixture> FSim;
    std::unique_ptr<QPlainTextEdit> FMemo;
    std::unique_ptr<TLOM6ContDlg> FLink;  // destroyed first: it writes into the memo
};

TEST_F(ChipLinkTest, EveryCommandReachesTheReaderAndItsReplyIsRecognised)
{
    StartReader();
    TLOM6ContDlg& link = *FLink;
    const std::vector<uint8_t> block = Ramp(16, 0x10);
    const std::vector<uint8_t> burst = Ramp(128, 0x80);

    link.DousaModeSet();
    EXPECT_TRUE(link.WaitAck());
    link.RequestChipVersion();
    EXPECT_TRUE(link.WaitReply(kAnswered));
    EXPECT_EQ(link.ChipVersionText(), QStringLiteral("2.05CHIP "));
    link.SendRestart('U');
    EXPECT_TRUE(link.WaitAck());
    // The unlock comes before the first write command, as in the other tests that write to the
    // chip.
    EXPECT_TRUE(ChipHandshake(link, 0));
    EXPECT_TRUE(link.BeginChipWrite());
    EXPECT_EQ(link.FReplyStatus, zel::chip::kChipReplyValid);
    EXPECT_TRUE(link.WriteChipBlock(0x1234, 16, block.data()));
    EXPECT_TRUE(link.WriteChipBurst(0x0080, 128, burst.data()));
    EXPECT_TRUE(link.EndChipWrite());
    link.SendRestart('N');
    EXPECT_TRUE(link.WaitAck());

    const QJsonObject state = StopReader();
    const struct {
        const char* command;
        int count;
    } expected[] = {{"DousaModeSet", 1},      {"ReadChipVersion", 1}, {"ChipRestart", 1},    {"ReadParam", 1},
                    {"TxSetParamData", 1},    {"BeginChipWrite", 1},  {"WriteChipBlock", 1}, {"WriteChipBurst", 1},
                    {"EndChipWrite", 1},      {"RestartReader", 1},   {"ChipCrcError", 0},   {"UnknownChipFrame", 0},
                    {"UnknownReaderFrame", 0}};
    for (const auto& e : expected) EXPECT_EQ(zel::test::ReaderCount(state, e.command), e.count) << e.command;
    EXPECT_EQ(state[QStringLiteral("handshakeModes")].toArray(), QJsonArray({0}));

    // The chip was erased by the begin frame and holds exactly the block and the burst.
    std::vector<uint8_t> memory(0x10000, 0xFF);
    // The block fills 0x1234 to 0x1243 and the burst 0x0080 to 0x00FF. They do not overlap, and
    // the digest covers all 64 KiB, so a write to a wrong address shows too.
    std::copy(block.begin(), block.end(), memory.begin() + 0x1234);
    std::copy(burst.begin(), burst.end(), memory.begin() + 0x0080);
    EXPECT_EQ(zel::test::ChipDigest(state).toStdString(), zel::sim::Sha256Hex(memory.data(), memory.size()));

    EXPECT_TRUE(Log().startsWith(QStringLiteral("Open : ") + FSim->ComName())) << Log().toStdString();
    EXPECT_FALSE(Log().contains(QStringLiteral("NG"))) << Log().toStdString();
    EXPECT_FALSE(Log().contains(QStringLiteral("314159265")));
}

TEST_F(ChipLinkTest, UnlockSucceedsWithTheModesSeedAndFailsWithAWrongOne)
{
    struct Case {
        const char* name;
        int mode;
        const char* programSeeds;  // empty: the values the stand-in has
        bool unlocked;
        int matchedMode;  // as the stand-in saw the answer; -1 for none
    };
    // A wrong-seed row spoils the seed of its own mode: mode 0 gets 0x1D10 where the last row has
    // 0x1D0F, and mode 1 gets 0x0001 where the third has 0xA5C3.
    const Case cases[] = {
        {"mode 0", 0, "", true, 0},
        {"mode 1", 1, "", true, 1},
        {"mode 0, wrong seed", 0, "HandshakeSeed0=0x1D10\nHandshakeSeed1=0xA5C3\n", false, -1},
        {"mode 1, wrong seed", 1, "HandshakeSeed0=0x1D0F\nHandshakeSeed1=0x0001\n", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FMemo->clear();
        StartReader();
        std::unique_ptr<zel::test::ScopedEnv> installation;
        if (*c.programSeeds)
            installation =
                UseProgramInstallation(QStringLiteral("ProgramModeCode=314159265\n") + QLatin1String(c.programSeeds));
        // A refused answer is no reply: the exchange ends at its time-out.
        FLink->ReplyTimeout = 800;
        EXPECT_EQ(ChipHandshake(*FLink, c.mode), c.unlocked);
        // 800 ms is long enough for the time-out to be logged, so the line must appear exactly
        // when the unlock fails.
        EXPECT_EQ(Log().contains(kNoResponse), !c.unlocked) << Log().toStdString();
        EXPECT_FALSE(Log().contains(QStringLiteral("314159265")));
        FLink.reset();
        const QJsonObject state = StopReader();
        // A refused answer is recorded as -1, not left out, which proves that the program did send
        // one.
        EXPECT_EQ(state[QStringLiteral("handshakeModes")].toArray(), QJsonArray({c.matchedMode}));
        EXPECT_EQ(state[QStringLiteral("chip")].toObject()[QStringLiteral("unlocked")].toBool(), c.unlocked);
    }
}

TEST_F(ChipLinkTest, MissingInstallationValueFailsTheUnlockBeforeSending)
{
    struct Case {
        const char* name;
        int mode;
        const char* body;
        const char* key;
    };
    // The key to be named is the one the mode needs: the second row lacks HandshakeSeed1 as well,
    // but mode 0 must complain about HandshakeSeed0, whose value has no 0x prefix.
    const Case cases[] = {
        {"no seed for mode 1", 1, "ProgramModeCode=314159265\nHandshakeSeed0=0x1D0F\n", "HandshakeSeed1"},
        {"malformed seed", 0, "ProgramModeCode=314159265\nHandshakeSeed0=1D0F\n", "HandshakeSeed0"},
        {"short access code", 0, "ProgramModeCode=31415\nHandshakeSeed0=0x1D0F\n", "ProgramModeCode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FMemo->clear();
        StartReader();
        const auto installation = UseProgramInstallation(QLatin1String(c.body));
        EXPECT_FALSE(ChipHandshake(*FLink, c.mode));
        const QStringList lines = Log().split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[1], QStringLiteral("NG : ChipHandshake"));
        EXPECT_TRUE(lines[2].contains(QLatin1String(c.key))) << lines[2].toStdString();
        EXPECT_TRUE(lines[2].contains(FInstallationPath)) << lines[2].toStdString();
        // The digits looked for are the short code and also the start of the full one, so one
        // check covers the three cases.
        EXPECT_FALSE(Log().contains(QStringLiteral("31415")));
        FLink.reset();
        EXPECT_EQ(zel::test::ReaderCount(StopReader(), "ReadParam"), 0);
    }
}

TEST_F(ChipLinkTest, ChipReplyWithAWrongCrcIsLoggedAndIsNoReply)
{
    StartReader({"--fault-bad-chip-crc", "1"});
    // The unlock passes with the fault already set, so the damaged reply is the one to the first
    // BeginChipWrite.
    ASSERT_TRUE(ChipHandshake(*FLink, 0));
    FLink->ReplyTimeout = 500;
    EXPECT_FALSE(FLink->BeginChipWrite());
    EXPECT_TRUE(Log().split(QLatin1Char('\n')).contains(QStringLiteral("NG : CRC"))) << Log().toStdString();
    // The next reply is intact.
    FLink->ReplyTimeout = kAnswered;
    EXPECT_TRUE(FLink->BeginChipWrite());
    // Both frames arrived; the first attempt failed on its reply alone.
    EXPECT_EQ(zel::test::ReaderCount(StopReader(), "BeginChipWrite"), 2);
}

TEST_F(ChipLinkTest, LostChipReplyTimesOutAndLogsOnlyForLongWaits)
{
    struct Case {
        int32_t timeout;
        bool logged;
    };
    for (const Case c : {Case{500, false}, Case{700, true}}) {
        SCOPED_TRACE(c.timeout);
        FMemo->clear();
        StartReader({"--fault-lose-chip-reply", "1"});
        ASSERT_TRUE(ChipHandshake(*FLink, 0));
        // Opening and unlocking have logged lines already, so the time-out's own lines are counted
        // from here.
        const int before = FMemo->document()->blockCount();
        FLink->ReplyTimeout = c.timeout;
        EXPECT_FALSE(FLink->BeginChipWrite());
        EXPECT_EQ(Log().contains(kNoResponse), c.logged) << Log().toStdString();
        // A logged time-out adds two lines: that no response came, and the hint that the reader
        // may not be connected.
        EXPECT_EQ(FMemo->document()->blockCount() - before, c.logged ? 2 : 0);
        // Sent again, it is answered (a deadline only a hang reaches).
        FLink->ReplyTimeout = kAnswered;
        EXPECT_TRUE(FLink->BeginChipWrite());
        FLink.reset();
        StopReader();
    }
}

TEST_F(ChipLinkTest, ReaderReplyWithAWrongChecksumIsShownAndIsNoReply)
{
    StartReader({"--fault-bad-checksum", "1"});
    FLink->ReplyTimeout = 500;
    FLink->DousaModeSet();
    EXPECT_FALSE(FLink->WaitAck());
    EXPECT_TRUE(Log().split(QLatin1Char('\n')).contains(QStringLiteral("SUM EEROR"))) << Log().toStdString();
    const QList<zel::platform::MessageRequest> boxes = MessageService::History();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].kind, MsgKind::Confirmation);
    // The accepted empty reply with its checksum one too high, up to its CR.
    EXPECT_EQ(boxes[0].text, QStringLiteral("SUM EEROR: 02 00 30 00 03 36 "));
    EXPECT_EQ(boxes[0].buttons, QList<zel::platform::MsgButton>({zel::platform::MsgButton::Yes}));

    FLink->ReplyTimeout = kAnswered;
    FLink->DousaModeSet();
    EXPECT_TRUE(FLink->WaitAck());
}

TEST_F(ChipLinkTest, SplitAndNoisyRepliesAreRecognised)
{
    StartReader({"--fault-split", "--fault-noise", "9"});
    // These values include 0x02, 0x03 and 0x0D, which also occur as framing bytes, so the burst
    // must carry them as plain data.
    const std::vector<uint8_t> burst = Ramp(128, 0);
    // Replies in pieces may take longer on a busy machine; what counts is that each is taken.
    FLink->ReplyTimeout = kAnswered;
    FLink->DousaModeSet();
    EXPECT_TRUE(FLink->WaitAck());
    EXPECT_TRUE(ChipHandshake(*FLink, 1));
    EXPECT_TRUE(FLink->BeginChipWrite());
    EXPECT_TRUE(FLink->WriteChipBurst(0x0000, 128, burst.data()));
    FLink->RequestChipVersion();
    EXPECT_TRUE(FLink->WaitReply(kAnswered));
    EXPECT_EQ(FLink->ChipVersionText(), QStringLiteral("2.05CHIP "));
    // Noise around a reply must be skipped, not reported as a broken reply.
    EXPECT_FALSE(Log().contains(QStringLiteral("SUM EEROR")));
    EXPECT_FALSE(Log().contains(QStringLiteral("NG")));
    const QJsonObject state = StopReader();
    EXPECT_GT(state[QStringLiteral("noiseBytesSent")].toInt(), 0);
}

TEST_F(ChipLinkTest, ClosedOrMissingPortSendsNothingAndWaitsRunOut)
{
    ASSERT_TRUE(FDir.isValid());
    // The folder is empty, so COM150 cannot be found whatever ports the machine has. Declared
    // before the link, the variable outlives it.
    const zel::test::ScopedEnv ports("ZEL_COM_DIR", FDir.path().toStdString());
    TLOM6ContDlg link(nullptr, FMemo.get());
    EXPECT_FALSE(link.OpenPort(150, zel::platform::TBaudRate::br115200));
    const QStringList lines = Log().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), QStringLiteral("Open : COM150"));
    EXPECT_TRUE(lines.contains(QStringLiteral("COM150がオープン出来ません!!")));
    EXPECT_EQ(lines.last(), QStringLiteral("  ポートを及びパラメータ設定を再確認してください。"));

    // A complete frame with a correct sum (0x35), so the result 1 comes from the port that is not
    // open and not from the content.
    const uint8_t frame[] = {0x02, 0x00, 0x30, 0x00, 0x03, 0x35, 0x0D};
    EXPECT_EQ(link.SendFrame(frame, sizeof frame), 1);
    // Removes the lines of the failed opening, so the checks below see what the waits log and
    // nothing else.
    FMemo->clear();
    EXPECT_FALSE(link.WaitReply(200));
    EXPECT_TRUE(Log().isEmpty());
    link.ReplyTimeout = 600;
    EXPECT_FALSE(link.WaitAck());
    // Compared as a whole: the silent 200 ms wait left nothing, and the 600 ms one logs exactly
    // these two lines.
    EXPECT_EQ(Log(), kNoResponse + QStringLiteral("\nリーダーが接続されていない可能性があります。"));
}

}  // namespace
