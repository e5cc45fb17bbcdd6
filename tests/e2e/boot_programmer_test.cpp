// The boot-mode programmer of the link on real pseudo-terminals: a scripted peer for the
// exact bytes, refusals and silences, and zel-reader-sim for whole sessions.
#include <QByteArray>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

#include "updater/link/FlashWrRx1.h"
#include "sim/model/sha256.h"
#include "tests/support/paths.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scripted_peer.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/sim_state.h"
#include "tests/support/tick_source.h"
#include "updater/core/boot_packets.h"
#include "updater/core/boot_plan.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Script = zel::test::ScriptedPeer::Script;

using zel::test::BootCount;
using zel::test::ScriptedPeer;

// Drives TFlashWrRXCont through boot-mode commands and checks both ends of the line: the bytes
// that arrived, and what the link returned, logged and reported as progress. In the scripted tests
// a reply is bound to the total number of bytes the peer has received, so {18, {0x46}} answers
// once 10 zeros, 0x55 and a 7-byte packet are in. The peer is made before the port is opened, and
// tests with several cases on one link close the port between them. The simulator tests go as far
// through a session as they need and read the result from the state returned at the stop.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What the link sends first to have its bit rate measured. It waits for an answer after these ten,
// which is why scripts for the set-up begin at 10.
const Bytes kTenZeros(10, 0x00);
// Command 0x10, size 4, the characters "8a02", then a checksum that brings the sum of the packet
// to zero in its low byte: the bytes before it add up to 0x10F, and 0x0F + 0xF1 is 0x100.
const Bytes kDeviceSelection{0x10, 0x04, 0x38, 0x61, 0x30, 0x32, 0xF1};
// 0x0480 is 1152, the rate in units of 100 bit/s, and the 2 and 1 before the checksum are the two
// ratios. The size 7 counts the bytes between itself and the checksum; those before the checksum
// add up to 0xCF, hence 0x31.
const Bytes kNewBitRate115200{0x3F, 0x07, 0x04, 0x80, 0x00, 0x00, 0x02, 0x02, 0x01, 0x31};

// A link as the main window makes it, its memo, and the gauge values it reported.
class BootLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        link_ = std::make_unique<TFlashWrRXCont>(nullptr, &memo_, TLinkSettings{});
        // The lambda writes into this fixture and stays connected as long as the link lives, so
        // the link must go before gauge_ does.
        QObject::connect(link_.get(), &TFlashWrRXCont::Gauge, [this](int value) { gauge_.push_back(value); });
    }
    // Ends the link while memo_ and gauge_ still exist. Left to the members' own destruction,
    // gauge_, declared last, would go first, and the link would outlive it.
    void TearDown() override { link_.reset(); }

    // The boot program listens at 19200 bit/s, where program mode leaves the port.
    void OpenAt19200(int comNumber = ScriptedPeer::kComNumber)
    {
        // The rate is set before opening, and received bytes are dropped after it, so that a
        // leftover byte cannot be taken for the first reply.
        link_->CommX1->SetBaudRate(zel::platform::TBaudRate::br19200);
        ASSERT_TRUE(link_->OpenPort(static_cast<uint8_t>(comNumber)));
        link_->FlushRx();
        memo_.clear();  // the port's own notes on opening are not the programmer's lines
    }
    void ShowDebugLines() { link_->fDispDebugInfo = 1; }
    QString Log() const { return memo_.toPlainText(); }
    // Empty lines are dropped, so tests compare only lines that carry text.
    QStringList LogLines() const { return Log().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    QPlainTextEdit memo_;
    std::unique_ptr<TFlashWrRXCont> link_;
    // Grows with every Gauge signal; a test that runs several cases on one link clears it itself
    // before a case whose values it compares.
    std::vector<int> gauge_;
};

TEST_F(BootLinkTest, EachCommandSendsItsPacketAndTakesItsReply)
{
    Bytes block(256);
    // The values 0 to 255 add up to 0x7F80. With the header's 0x50, 0xFF, 0xFC, 0x01 and 0x00 the
    // low byte of the sum is 0xCC, which gives the checksum 0x34 expected below. The packet has 1
    // + 4 + 256 + 1 = 262 bytes, the count at which the peer answers.
    std::iota(block.begin(), block.end(), 0);
    struct Case {
        const char* name;
        std::function<bool(TFlashWrRXCont&)> run;
        Script script;
        Bytes expectedSent;
    };
    // Device selection is acknowledged with 0x46, most other commands with 0x06. The state
    // transition succeeds on 0x16 too, which asks for an ID code, and hands that byte back so that
    // the caller can tell what comes next.
    const Case cases[] = {
        {"device selection of 8a02", [](auto& l) { return l.SelectDevice("8a02"); }, {{7, {0x46}}}, kDeviceSelection},
        {"erase a block",
         [](auto& l) { return l.EraseBlockAt(0xFFFC0800u); },
         {{7, {0x06}}},
         {0x59, 0x04, 0xFF, 0xFC, 0x08, 0x00, 0xA0}},
        {"end of programming",
         [](auto& l) { return l.Program256(zel::boot::kEndAddress, nullptr); },
         {{6, {0x06}}},
         {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}},
        {"programming block",
         [&](auto& l) { return l.Program256(0xFFFC0100u, block.data()); },
         {{262, {0x06}}},
         Concat({{0x50, 0xFF, 0xFC, 0x01, 0x00}, block, {0x34}})},
        {"user area selection", [](auto& l) { return l.SelectUserArea(); }, {{1, {0x06}}}, {0x43}},
        {"erasure selection", [](auto& l) { return l.SelectErasure(); }, {{1, {0x06}}}, {0x48}},
        {"blank check", [](auto& l) { return l.BlankCheckUserArea(); }, {{1, {0x06}}}, {0x4D}},
        {"state transition asking for an ID code",
         [](auto& l) {
             uint8_t reply = 0;
             return l.TransitToProgErase(reply) && reply == zel::boot::kIdCodeRequired;
         },
         {{1, {0x16}}},
         {0x40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer starts its byte count at zero, so each script can count from its own command.
        // The port is closed at the end of the round because the next peer is opened under the
        // same COM number.
        ScriptedPeer peer(c.script);
        ASSERT_TRUE(peer.Ready());
        OpenAt19200();
        EXPECT_TRUE(c.run(*link_));
        peer.Stop();
        EXPECT_EQ(peer.Received(), c.expectedSent);
        link_->ClosePort();
    }
}

TEST_F(BootLinkTest, ErrorReplyFailsAtOnceAndLogsItsCodeAsDebugLine)
{
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug lines on" : "debug lines off");
        memo_.clear();
        link_->fDispDebugInfo = debug ? 1 : 0;
        // A refusal is the command with its top bit set, then a code: 0x43 becomes 0xC3, and 0x2A
        // is what the log must show.
        ScriptedPeer peer(Script{{1, {0xC3, 0x2A}}});
        ASSERT_TRUE(peer.Ready());
        OpenAt19200();
        // The link's clock runs sixteen times slower than the wall, so the command's time-out
        // (4 s of its clock) is about a minute: a wait that missed the error reply takes that
        // minute, while the bound of half of it is generous for a loaded machine.
        QElapsedTimer wall;
        wall.start();
        // The lambda holds a copy of wall, which keeps the start time it was copied with; wall
        // must therefore be started before this line.
        const zel::test::ScopedTickSource slow([wall] { return static_cast<uint32_t>(wall.elapsed() / 16); });
        // Measures real time, not the slowed ticks the link sees.
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(link_->SelectUserArea());
        EXPECT_LT(timer.elapsed(), 30000) << "an error reply ends the wait";
        EXPECT_EQ(LogLines().contains(QStringLiteral("エラーコード: 2A")), debug) << Log().toStdString();
        link_->ClosePort();
    }
}

TEST_F(BootLinkTest, WrongByteThenSilenceFailsAfterTheTimeOutWithoutALine)
{
    ShowDebugLines();
    // With the lines for sent and received bytes off, the memo can stay empty even though debug
    // lines are on.
    link_->fDispRecInfo = 0;
    link_->fDispTxInfo = 0;
    // 0xC3 would open a refusal of 0x43, but the command here is 0x48, whose refusal opens with
    // 0xC8. The byte is thus neither acknowledgement nor refusal, and the link goes on waiting
    // until its time runs out.
    ScriptedPeer peer(Script{{1, {0xC3}}});
    ASSERT_TRUE(peer.Ready());
    OpenAt19200();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(link_->SelectErasure());
    // The time-out counts whole milliseconds of its own clock: up to one less on this one.
    EXPECT_GE(timer.elapsed(), 3998);
    EXPECT_EQ(Log(), QString());
}

TEST_F(BootLinkTest, CrcReplyIsReadHighByteFirst)
{
    ShowDebugLines();
    // The command is a single byte, so the first reply serves ReadFlashCrc and the second, at two
    // bytes in total, the read inside VerifyFlashCrc.
    ScriptedPeer peer(Script{{1, {0x9F, 0x12, 0x34}}, {2, {0x9F, 0x12, 0x34}}});
    ASSERT_TRUE(peer.Ready());
    OpenAt19200();
    uint16_t crc = 0;
    ASSERT_TRUE(link_->ReadFlashCrc(crc));
    EXPECT_EQ(crc, 0x1234);
    // The image is all 0xFF, whose CRC is not 0x1234: the comparison fails, the line shows.
    EXPECT_FALSE(link_->VerifyFlashCrc());
    EXPECT_TRUE(LogLines().contains(QStringLiteral("CRC Data: 0x1234"))) << Log().toStdString();
}

TEST_F(BootLinkTest, CrcReplyWithAnotherFirstByteFails)
{
    // The two CRC bytes are complete here; only the leading byte differs from 0x9F, and that alone
    // must make the read fail.
    ScriptedPeer peer(Script{{1, {0x9E, 0x12, 0x34}}});
    ASSERT_TRUE(peer.Ready());
    OpenAt19200();
    uint16_t crc = 0;
    EXPECT_FALSE(link_->ReadFlashCrc(crc));
}

TEST_F(BootLinkTest, SetUpFailuresStopAtTheirStepWithTheirLine)
{
    struct Case {
        const char* name;
        Script script;
        Bytes expectedSent;
        QStringList expectedLines;
    };
    // The counts follow the set-up: 10 zeros, 11 with 0x55, 18 with the device selection, 28 with
    // the new bit rate. The answer to the zeros may be 0x00 or 0x5A and the set-up goes on, but
    // 0x55 must bring 0xE6. In the third row 0x06, good for other commands, does not count as the
    // device selection's 0x46.
    const Case cases[] = {
        {"no answer to the zeros: 0x55 is never sent", {}, kTenZeros, {"NG: ビットレート合わせ込み"}},
        {"0x55 answered by another byte",
         {{10, {0x00}}, {11, {0xFF}}},
         Concat({kTenZeros, {0x55}}),
         {"NG: ビットレート合わせ込み"}},
        {"device selection acknowledged with 0x06",
         {{10, {0x5A}}, {11, {0xE6}}, {18, {0x06, 0x21}}},
         Concat({kTenZeros, {0x55}, kDeviceSelection}),
         {"NG: デバイス選択"}},
        {"new bit rate refused",
         {{10, {0x00}}, {11, {0xE6}}, {18, {0x46}}, {28, {0xBF, 0x24}}},
         Concat({kTenZeros, {0x55}, kDeviceSelection, kNewBitRate115200}),
         {"SPEED :115200", "NG: 新ビットレート選択"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memo_.clear();
        // Values that the set-up does not send, put back before each case, so that the check after
        // the loop can only pass if the last case stored its own 2 and 1.
        link_->FSettings.teibai1 = 4;
        link_->FSettings.teibai2 = 4;
        ScriptedPeer peer(c.script);
        ASSERT_TRUE(peer.Ready());
        OpenAt19200();
        EXPECT_FALSE(link_->StartBootSetup());
        peer.Stop();
        EXPECT_EQ(peer.Received(), c.expectedSent);
        EXPECT_EQ(LogLines(), c.expectedLines);
        // Expected in every row, even where the peer never answered: these two settings do not
        // depend on how far the set-up came.
        EXPECT_EQ(link_->FSettings.fCPUType, 5);
        EXPECT_EQ(link_->FSettings.fROMSize, 11);
        link_->ClosePort();
    }
    // The last case reached the new bit rate: the ratios it sent are kept.
    EXPECT_EQ(link_->FSettings.teibai1, 2);
    EXPECT_EQ(link_->FSettings.teibai2, 1);
}

TEST_F(BootLinkTest, NewBitRateSwitchesThePortAndConfirmsAtTheNewRate)
{
    // The request has ten bytes and the confirmation is the eleventh, so the second reply comes
    // only if the link confirms after the first.
    ScriptedPeer peer(Script{{10, {0x06}}, {11, {0x06}}});
    ASSERT_TRUE(peer.Ready());
    OpenAt19200();
    ASSERT_TRUE(link_->SelectNewBitRate(1152, 0, 2, 1));
    peer.Stop();
    EXPECT_EQ(peer.Received(), Concat({kNewBitRate115200, {0x06}}));
    const std::vector<uint32_t> speeds = peer.Speeds();
    // One speed for each byte received: ten at the old rate and one at the new.
    ASSERT_EQ(speeds.size(), 11u);
    EXPECT_EQ(speeds.front(), 19200u) << "the request goes at the old rate";
    EXPECT_EQ(speeds.back(), 115200u) << "the confirmation goes at the new rate";
    // The open port and the settings kept for it must both have the new rate; a change to only one
    // would leave them at odds.
    EXPECT_EQ(link_->CommX1->EffectiveBaudRate(), 115200);
    EXPECT_EQ(link_->GetPortSettings().BaudRate, 115200);
}

TEST_F(BootLinkTest, NewBitRateWithoutAckStillPausesAndKeepsThePort)
{
    ScriptedPeer peer(Script{{10, {0xBF, 0x24}}});
    ASSERT_TRUE(peer.Ready());
    OpenAt19200();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(link_->SelectNewBitRate(1152, 0, 2, 1));
    // Even a refusal is followed by a pause of at least 100 ms before the call returns.
    EXPECT_GE(timer.elapsed(), 100);
    peer.Stop();
    EXPECT_EQ(peer.Received(), kNewBitRate115200) << "no confirmation byte without the ack";
    // Only an acknowledged request moves the port. After a refusal the boot program still listens
    // at 19200, and a link that had switched could no longer talk to it.
    EXPECT_EQ(link_->CommX1->EffectiveBaudRate(), 19200);
}

TEST_F(BootLinkTest, RefusedSelectionOrTransitionEndsTheStepBeforeAnyBlock)
{
    // Leaves the lines for sent and received bytes out of the memo, so that whole logs can be
    // compared in both rounds.
    link_->fDispTxInfo = 0;
    link_->fDispRecInfo = 0;
    struct Case {
        const char* name;
        std::function<bool(TFlashWrRXCont&)> run;
        Script script;
        Bytes expectedSent;
        QStringList debugLines;   // all lines, debug display on
        QStringList forcedLines;  // what shows with it off
        std::vector<int> gauge;   // a refused user area selection leaves it at its start, 0
    };
    // In the first row the refused blank check (0xCD 0x52) is no failure: it means that the area
    // is not blank, and the erasure goes on to its selection, 0x48, whose refusal ends it. Its
    // closing line shows without debug display, whereas the closing lines of the other rows need
    // it.
    const Case cases[] = {
        {"erasure selection refused",
         [](auto& l) { return l.EraseUserArea(true); },
         {{1, {0xCD, 0x52}}, {2, {0xC8, 0x80}}},
         {0x4D, 0x48},
         {"エラーコード: 52", "User ROM   : NO BLANK", "エラーコード: 80", "NG: 消去選択"},
         {"User ROM   : NO BLANK", "NG: 消去選択"},
         {}},
        {"user area selection refused",
         [](auto& l) { return l.ProgramUserArea(true); },
         {{1, {0xC3, 0x80}}},
         {0x43},
         {"エラーコード: 80", "NG: ユーザ領域書き込み選択"},
         {},
         {0}},
        {"state transition answered with another byte",
         [](auto& l) { return l.EnterProgErase(true); },
         {{1, {0xC0}}},
         {0x40},
         // The added cause comes first in Japanese, then in English; the step's own line last.
         {"NG: 書き込み状態への移行が拒否されました (応答 0xC0)",
          "NG: the boot program refused the switch to programming (reply 0xC0)", "NG: ID コードチェック"},
         {"NG: 書き込み状態への移行が拒否されました (応答 0xC0)",
          "NG: the boot program refused the switch to programming (reply 0xC0)"},
         {}},
        {"state transition unanswered",
         [](auto& l) { return l.EnterProgErase(true); },
         {},
         {0x40},
         {"NG: 書き込み状態への移行に応答がありません", "NG: the boot program did not answer the switch to programming",
          "NG: ID コードチェック"},
         {"NG: 書き込み状態への移行に応答がありません",
          "NG: the boot program did not answer the switch to programming"},
         {}},
    };
    // The whole table runs twice; bytes sent, result and gauge must be equal in both rounds, and
    // only the log may differ.
    for (const bool debug : {false, true}) {
        link_->fDispDebugInfo = debug ? 1 : 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (debug ? ", debug lines on" : ", debug lines off"));
            // Log and gauge pile up over the rounds, so both are emptied before a case is judged.
            memo_.clear();
            gauge_.clear();
            ScriptedPeer peer(c.script);
            ASSERT_TRUE(peer.Ready());
            OpenAt19200();
            EXPECT_FALSE(c.run(*link_));
            peer.Stop();
            EXPECT_EQ(peer.Received(), c.expectedSent);
            EXPECT_EQ(LogLines(), debug ? c.debugLines : c.forcedLines);
            EXPECT_EQ(gauge_, c.gauge);
            link_->ClosePort();
        }
    }
}

TEST_F(BootLinkTest, BlankAreaIsNotErased)
{
    // An acknowledged blank check settles the step: the call succeeds without the erasure
    // selection 0x48, as the single byte received shows.
    ScriptedPeer peer(Script{{1, {0x06}}});
    ASSERT_TRUE(peer.Ready());
    OpenAt19200();
    EXPECT_TRUE(link_->EraseUserArea(true));
    peer.Stop();
    EXPECT_EQ(peer.Received(), Bytes{0x4D});
    EXPECT_EQ(LogLines(), QStringList{QStringLiteral("User ROM   : BLANK")});
}

TEST_F(BootLinkTest, RefusedBlockStopsTheErasureWhichIsStillClosed)
{
    // Not blank; erasure selected; blocks 0 and 1 erased; block 2 refused; end acknowledged.
    ScriptedPeer peer(
        Script{{1, {0xCD, 0x52}}, {2, {0x06}}, {9, {0x06}}, {16, {0x06}}, {23, {0xD9, 0x51}}, {30, {0x06}}});
    ASSERT_TRUE(peer.Ready());
    OpenAt19200();
    EXPECT_FALSE(link_->EraseUserArea(true));
    peer.Stop();
    // An erase packet has 7 bytes, so after the 2 single-byte commands the replies fall at 9, 16,
    // 23 and 30. Addresses rise by 0x800, the 2 KiB of an erase block. The packet with address
    // 0xFFFFFFFF closes the erasure even after the refusal, but its acknowledgement does not turn
    // the result into a success.
    EXPECT_EQ(peer.Received(), Concat({{0x4D, 0x48},
                                       zel::boot::EraseBlockPacket(0xFFFC0000u),
                                       zel::boot::EraseBlockPacket(0xFFFC0800u),
                                       zel::boot::EraseBlockPacket(0xFFFC1000u),
                                       {0x59, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xA7}}));
    // The failure line gives the index of the refused block, counted from 0, so the third packet
    // appears as 2.
    EXPECT_EQ(LogLines(), (QStringList{QStringLiteral("User ROM   : NO BLANK"),
                                       QStringLiteral("2Erase 失敗 : 0x00000002"), QStringLiteral("NG: 消去")}));
}

TEST_F(BootLinkTest, RefusedProgrammingStopsWithoutTheEndPacket)
{
    ShowDebugLines();
    link_->fDispTxInfo = 0;
    link_->fDispRecInfo = 0;
    // Blocks of nothing but 0xFF are skipped, so the image is given other content to make the link
    // send from block 0 on.
    std::fill(link_->FImage.begin(), link_->FImage.end(), 0x00);
    // User area selected; block 0 programmed; block 1 refused.
    ScriptedPeer peer(Script{{1, {0x06}}, {263, {0x06}}, {525, {0xD0, 0x53}}});
    ASSERT_TRUE(peer.Ready());
    OpenAt19200();
    EXPECT_FALSE(link_->ProgramUserArea(true));
    peer.Stop();
    // 1 + 2 * 262 = 525: the refused block was sent in full and nothing followed it. Programming
    // differs here from erasure, which sends its closing packet after a refusal too.
    EXPECT_EQ(peer.Received().size(), 1u + 2 * zel::boot::kProgramPacketSize) << "no end packet";
    // One value at the start and one after block 0; the refused block adds none.
    EXPECT_EQ(gauge_, (std::vector<int>{0, 0})) << "the gauge stays where programming stopped";
    EXPECT_EQ(LogLines(), (QStringList{QStringLiteral("エラーコード: 53"), QStringLiteral("Write 失敗"),
                                       QStringLiteral("NG: Prog")}));
}

TEST_F(BootLinkTest, ErasedImageSendsOnlySelectionAndEndWhileTheGaugeRuns)
{
    // The link reports the gauge; it never looks for a window's control itself.
    ScriptedPeer peer(Script{{1, {0x06}}, {7, {0x06}}});
    ASSERT_TRUE(peer.Ready());
    OpenAt19200();

    EXPECT_TRUE(link_->ProgramUserArea(true));
    peer.Stop();
    EXPECT_EQ(peer.Received(), Concat({{0x43}, zel::boot::ProgramEndPacket()}));
    // 960 blocks of 256 bytes are the lower 0x3C000 bytes, the area programmed when the argument
    // is true. Skipped blocks move the gauge as well, which lets it reach 100 although no data was
    // sent.
    ASSERT_EQ(gauge_.size(), 961u) << "0 at the start, then one value for every block";
    EXPECT_EQ(gauge_.front(), 0);
    EXPECT_EQ(gauge_.back(), 100);
}

// The same link against zel-reader-sim started in boot mode, with the carried image.
class SimSessionTest : public BootLinkTest {
protected:
    void StartSim(std::vector<std::string> flags)
    {
        // The caller gives only what is special to the test; boot mode is added here because every
        // session starts with the boot set-up.
        flags.push_back("--boot-mode");
        sim_ = std::make_unique<zel::test::SimFixture>(std::move(flags));
        const std::string error = sim_->Start();
        ASSERT_EQ(error, "");
        OpenAt19200(sim_->ComNumber());
    }
    QJsonObject StopSim()
    {
        // The port is closed before the simulator stops, so anything the link still has to send,
        // such as a restart, must be sent before this call.
        link_->ClosePort();
        return sim_->Stop();
    }
    void LoadCarriedImage()
    {
        const QString path = zel::test::SourceFile(QStringLiteral("resources/firmware/rx231.mot"));
        ASSERT_EQ(link_->LoadRomFile(path), 1) << path.toStdString();
    }
    // The set-up must come first: it selects the device and raises the rate, and the transition
    // follows at the new rate. The argument chooses which ID code is offered first, should the
    // boot program ask for one.
    void BringToProgErase(bool code1First)
    {
        ASSERT_TRUE(link_->StartBootSetup()) << Log().toStdString();
        ASSERT_TRUE(link_->EnterProgErase(code1First)) << Log().toStdString();
    }
    // The simulator's record in the order of arrival; a code it did not accept is listed as
    // "rejected", not by its name.
    static QStringList IdCodesTried(const QJsonObject& state)
    {
        QStringList names;
        for (const auto& name : state[QStringLiteral("idCodesTried")].toArray()) names << name.toString();
        return names;
    }

    std::unique_ptr<zel::test::SimFixture> sim_;
};

TEST_F(SimSessionTest, EraseProgramVerifyLeaveTheImageInFlash)
{
    for (const bool keepTop : {true, false}) {
        SCOPED_TRACE(keepTop ? "keepTop" : "whole user area");
        memo_.clear();
        gauge_.clear();
        LoadCarriedImage();
        // A copy taken before the session, so the expectations do not rest on what the link does
        // with its own buffer afterwards.
        const std::vector<uint8_t> image = link_->FImage;
        // 960 * 256 is 0x3C000 and 1024 * 256 is 0x40000; the difference is the top 16 KiB.
        const uint32_t blocks = keepTop ? 960 : 1024;
        int dataBlocks = 0;
        for (uint32_t i = 0; i < blocks; ++i)
            dataBlocks += std::any_of(image.begin() + i * 256, image.begin() + (i + 1) * 256,
                                      [](uint8_t b) { return b != 0xFF; });
        // What makes this session telling: skipped blocks, and data in the top 16 KiB.
        ASSERT_LT(dataBlocks, static_cast<int>(blocks));
        ASSERT_TRUE(std::any_of(image.begin() + 0x3C000, image.end(), [](uint8_t b) { return b != 0xFF; }));

        StartSim({});
        // keepTop stands in for the ID code order here. It has no effect on this session, since
        // the simulator asks for no code.
        BringToProgErase(keepTop);
        EXPECT_EQ(link_->CommX1->EffectiveBaudRate(), 115200);
        ASSERT_TRUE(link_->EraseUserArea(keepTop)) << Log().toStdString();
        ASSERT_TRUE(link_->ProgramUserArea(keepTop)) << Log().toStdString();
        EXPECT_TRUE(link_->VerifyFlashCrc());
        link_->RestartBoot();
        const QJsonObject state = StopSim();
        ASSERT_FALSE(state.isEmpty()) << sim_->LastError();

        // The CRC must match in both rounds, although with keepTop the flash lacks the image's
        // data in the top 16 KiB. The digest over the whole flash below is what shows the content
        // of that part.
        EXPECT_EQ(state[QStringLiteral("flash")][QStringLiteral("crc")].toInt(), link_->ImageCrc());
        std::vector<uint8_t> expectedFlash = image;
        if (keepTop) std::fill(expectedFlash.begin() + 0x3C000, expectedFlash.end(), 0xFF);
        EXPECT_EQ(state[QStringLiteral("flash")][QStringLiteral("sha256")].toString().toStdString(),
                  zel::sim::Sha256Hex(expectedFlash.data(), expectedFlash.size()))
            << "the top 16 KiB are programmed only without keepTop";
        // 0x3C000 / 0x800 is 120 erase blocks, and 0x40000 / 0x800 is 128.
        EXPECT_EQ(BootCount(state, "eraseBlock"), keepTop ? 120 : 128);
        EXPECT_EQ(BootCount(state, "eraseEnd"), 1);
        EXPECT_EQ(BootCount(state, "program"), dataBlocks) << "all-0xFF blocks are not sent";
        EXPECT_EQ(BootCount(state, "programEnd"), 1);
        EXPECT_EQ(BootCount(state, "confirm06"), 1);
        EXPECT_EQ(BootCount(state, "idCode"), 0) << "the transition answered 0x06";
        EXPECT_EQ(BootCount(state, "restart"), 1);
        EXPECT_EQ(state[QStringLiteral("garbageBytes")].toInt(-1), 0) << "every byte went at the rate listened at";
        EXPECT_TRUE(LogLines().contains(QStringLiteral("SPEED :115200")));

        // One gauge value for every block, sent or skipped, after the 0 at the start.
        ASSERT_EQ(gauge_.size(), std::size_t{blocks} + 1);
        EXPECT_EQ(gauge_[0], 0);
        EXPECT_EQ(gauge_[1], 0) << "after block 0";
        if (!keepTop) {
            // 96 of 1024 blocks are 9.375 percent, reported as the whole number 9.
            EXPECT_EQ(gauge_[96], 9) << "after block 95";
        }
        EXPECT_EQ(gauge_.back(), 100);
        EXPECT_TRUE(std::is_sorted(gauge_.begin(), gauge_.end()));
    }
}

TEST_F(SimSessionTest, IdCodesAreTriedInTheOrderOfTheMode)
{
    struct Case {
        bool code1First;
        QStringList tried;
    };
    // The simulator accepts only IdCode2. With IdCode1 first, one rejection comes before it; with
    // IdCode2 first, the acceptance ends the search and IdCode1 is never sent.
    const Case cases[] = {{true, {"rejected", "IdCode2"}}, {false, {"IdCode2"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code1First ? "IdCode1 first" : "IdCode2 first");
        memo_.clear();
        StartSim({"--fault-id-code-required"});
        // Without debug display the log would have no TX lines, and the check for masked bytes
        // would have nothing to look at.
        ShowDebugLines();
        BringToProgErase(c.code1First);
        const QJsonObject state = StopSim();
        ASSERT_FALSE(state.isEmpty()) << sim_->LastError();
        EXPECT_EQ(IdCodesTried(state), c.tried);
        EXPECT_EQ(BootCount(state, "idCode"), c.tried.size());

        // The code goes out, but its bytes (and the checksum they make) never reach the log.
        const QString masks = QStringLiteral("** ").repeated(zel::boot::kIdCodeMaskLength);
        // 0x60 opens the ID code packet and 0x10 is its size, 16 characters. These two bytes stay
        // readable; what follows must be masked.
        const QStringList sent = LogLines().filter(QRegularExpression(QStringLiteral("^TX: 60 ")));
        ASSERT_EQ(sent.size(), c.tried.size());
        for (const QString& line : sent) EXPECT_EQ(line, QStringLiteral("TX: 60 10 ") + masks);
        const std::string& code1 = sim_->Installation().idCode1;
        // The first four characters as the log would dump them: "ABCD" would be "41 42 43 44". The
        // whole log is searched for them, not just the lines that begin with 60.
        const QString code1Dump = QString::fromLatin1(QByteArray(code1.data(), 4).toHex(' ').toUpper());
        EXPECT_FALSE(Log().contains(code1Dump)) << code1Dump.toStdString();
        // The link lives on into the next round, which is to begin with debug lines off like the
        // first.
        link_->fDispDebugInfo = 0;
    }
}

TEST_F(SimSessionTest, MissingIdCodeIsNamedAndTheOtherCodeStillTried)
{
    StartSim({"--fault-id-code-required"});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("installation.ini"));
    QFile ini(path);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // IdCode1 is left out on purpose, while IdCode2 is the simulator's own, so the transition can
    // still succeed.
    ini.write("[Installation]\nIdCode2=" + QByteArray::fromStdString(sim_->Installation().idCode2) + "\n");
    ini.close();
    const zel::test::ScopedEnv installation("ZEL_INSTALLATION", path.toStdString());

    BringToProgErase(true);
    const QJsonObject state = StopSim();
    // Nothing is sent in place of the missing code: the simulator saw one attempt, the good one.
    EXPECT_EQ(IdCodesTried(state), QStringList{QStringLiteral("IdCode2")});
    const QStringList lines = LogLines().filter(QStringLiteral("IdCode1"));
    // Exactly one line may name the missing key, and it must say which file was searched, so that
    // the operator knows where to add it.
    ASSERT_EQ(lines.size(), 1) << Log().toStdString();
    EXPECT_TRUE(lines.front().contains(path)) << lines.front().toStdString();
}

TEST_F(SimSessionTest, NoIdCodeAcceptedFailsTheTransition)
{
    zel::test::SimInstallation wrongCodes;
    wrongCodes.idCode2 = "ZZZZZZZZZZZZZZZZ";  // the stand-in accepts only its own IdCode2
    // Built here and not through StartSim, because the fixture needs an installation whose code
    // differs from the one the simulator is started with.
    sim_ = std::make_unique<zel::test::SimFixture>(
        std::vector<std::string>{"--boot-mode", "--fault-id-code-required", "--id-code2", "0123456789abcdef"},
        wrongCodes);
    ASSERT_EQ(sim_->Start(), "");
    OpenAt19200(sim_->ComNumber());
    ShowDebugLines();
    link_->fDispTxInfo = 0;
    link_->fDispRecInfo = 0;
    ASSERT_TRUE(link_->StartBootSetup());
    // Drops the lines of the set-up, so that the comparison below covers the transition alone.
    memo_.clear();
    EXPECT_FALSE(link_->EnterProgErase(true));
    const QJsonObject state = StopSim();
    EXPECT_EQ(IdCodesTried(state), (QStringList{QStringLiteral("rejected"), QStringLiteral("rejected")}));
    // One code line for each rejected attempt, then the cause in Japanese and in English, and last
    // the line of the step.
    EXPECT_EQ(LogLines(),
              (QStringList{QStringLiteral("エラーコード: 61"), QStringLiteral("エラーコード: 61"),
                           QStringLiteral("NG: IDコードが一致しません (設置ファイルの IdCode1 と IdCode2 を確認)"),
                           QStringLiteral("NG: the boot program accepted neither ID code: check IdCode1 "
                                          "and IdCode2 in the installation file against the reader's"),
                           QStringLiteral("NG: ID コードチェック")}));
}

}  // namespace
