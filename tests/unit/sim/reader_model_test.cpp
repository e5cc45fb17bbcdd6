// The whole reader on its line: the speed rule and the hand-over between the reader
// firmware and the RX231 boot program.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/crc16.h"
#include "sim/model/boot_packet_rules.h"
#include "sim/model/reader_model.h"
#include "sim/model/standin_layout.h"
#include "tests/unit/sim/sim_test_util.h"

namespace zel::sim {
namespace {

using test::Hex;
using test::TestConfig;

const std::vector<uint8_t> kProgramMode = Hex("02 00 4E 0A 9B \"314159265\" 03 CC 0D");
const std::vector<uint8_t> kRomVersionRequest = Hex("02 00 4F 02 90 00 03 E6 0D");

std::vector<uint8_t> Feed(ReaderModel& model, const std::vector<uint8_t>& bytes, uint32_t baud)
{
    return model.Feed(bytes.data(), bytes.size(), baud);
}

TEST(SpeedRule, AByteReachesTheReaderOnlyWithinThreePercentOfItsSpeed)
{
    // Three percent of 115200 is 3456, so 111744 and 118656 still match and the values one baud
    // further out do not. The tolerance is taken from the listening speed, and a line speed of 0
    // does not match.
    struct Case {
        uint32_t line;
        uint32_t listen;
        bool match;
    };
    const Case cases[] = {
        {115200, 115200, true}, {111744, 115200, true},  {111743, 115200, false},
        {118656, 115200, true}, {118657, 115200, false}, {19200, 115200, false},
        {115200, 19200, false}, {19200, 19200, true},    {0, 19200, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReaderModel::SpeedsMatch(c.line, c.listen), c.match) << c.line << " vs " << c.listen;
}

TEST(SpeedRule, RequestsAtAnotherSpeedAreGarbage)
{
    ReaderModel model(TestConfig());
    EXPECT_TRUE(Feed(model, kRomVersionRequest, 19200).empty());
    EXPECT_EQ(model.GarbageBytes(), kRomVersionRequest.size());
    // The garbage leaves no trace in the receiver: the same request at the right speed is answered
    // at once.
    EXPECT_FALSE(Feed(model, kRomVersionRequest, 115200).empty());
}

TEST(SpeedRule, A55SentAt115200WhileTheBootProgramListensAt19200IsGarbage)
{
    ReaderModel model(TestConfig());
    ASSERT_EQ(Feed(model, kProgramMode, 115200), Hex("02 00 30 00 03 35 0D"));
    EXPECT_FALSE(Feed(model, std::vector<uint8_t>(10, 0x00), 19200).empty());
    // The misplaced 55 is counted but does not disturb the boot program, which still answers the
    // same byte with E6 at 19200.
    EXPECT_TRUE(Feed(model, {0x55}, 115200).empty());
    EXPECT_EQ(model.GarbageBytes(), 1u);
    EXPECT_EQ(Feed(model, {0x55}, 19200), Hex("E6"));
}

TEST(SpeedRule, BytesBehindTheProgramModeCommandInTheSameChunkAreGarbage)
{
    ReaderModel model(TestConfig());
    std::vector<uint8_t> chunk = kProgramMode;
    // The whole chunk is sent at 115200, but the command in front switches the reader to 19200.
    // The speed is therefore judged byte by byte, and the three zeros behind the command are lost.
    chunk.insert(chunk.end(), 3, 0x00);
    EXPECT_EQ(Feed(model, chunk, 115200), Hex("02 00 30 00 03 35 0D"));
    EXPECT_EQ(model.GarbageBytes(), 3u);
}

// Drives a boot-mode session that writes `text` at the ROM version address, then restarts.
class BootSession : public ::testing::Test {
protected:
    // Sends at baud_, which has to follow the speed the model listens at; ReachProgErase changes
    // it at each switch.
    std::vector<uint8_t> Boot(const std::vector<uint8_t>& bytes) { return Feed(model_, bytes, baud_); }

    // Takes the reader from its firmware to the point where the boot program accepts erase and
    // program commands. Each step depends on the one before, so ASSERT stops at the first wrong
    // answer.
    void ReachProgErase()
    {
        ASSERT_EQ(Feed(model_, kProgramMode, 115200), Hex("02 00 30 00 03 35 0D"));
        baud_ = 19200;
        ASSERT_FALSE(Boot(std::vector<uint8_t>(10, 0x00)).empty());
        ASSERT_EQ(Boot({0x55}), Hex("E6"));
        ASSERT_EQ(Boot(Hex("10 04 \"8a02\" F1")), Hex("46"));
        // 04 80 is 1152, the new speed in hundreds of baud. The answer still comes at 19200; from
        // then on the model listens at 115200, and the 06 that follows has to be sent at that
        // speed.
        ASSERT_EQ(Boot(Hex("3F 07 04 80 00 00 02 02 01 31")), Hex("06"));
        EXPECT_EQ(model_.ListenBaud(), 115200u);
        baud_ = 115200;
        ASSERT_EQ(Boot({0x06}), Hex("06"));
        ASSERT_EQ(Boot({0x40}), Hex("06"));
    }

    // Erases first and programs second, and closes each phase with its own end packet: the address
    // FF FF FF FF for erasing and kEndAddress for programming. It needs ReachProgErase to have
    // run.
    void WriteVersionBlock(const std::string& text)
    {
        ASSERT_EQ(Boot({0x48}), Hex("06"));
        ASSERT_EQ(Boot(SizedBootPacket(0x59, Hex("FF FC 00 00"))), Hex("06"));
        ASSERT_EQ(Boot(SizedBootPacket(0x59, Hex("FF FF FF FF"))), Hex("06"));
        ASSERT_EQ(Boot({0x43}), Hex("06"));
        // The bytes behind the text are FF, the value erased flash holds.
        std::vector<uint8_t> block(256, 0xFF);
        std::copy(text.begin(), text.end(), block.begin());
        ASSERT_EQ(Boot(ProgramPacket(standin::kRomVersionAddress, block)), Hex("06"));
        ASSERT_EQ(Boot(ProgramPacket(kEndAddress, {})), Hex("06"));
    }

    ReaderModel model_{TestConfig()};
    uint32_t baud_ = 115200;
};

TEST_F(BootSession, RestartReturnsToTheReaderFirmwareRunningWhatWasWritten)
{
    ReachProgErase();
    WriteVersionBlock("2.10R231 ");
    std::vector<uint8_t> flashCopy = model_.Flash();
    const auto crc = ImageCrc(flashCopy.data(), standin::kRxCrcAreaSize);
    // The reply repeats the command and gives the CRC high byte first, computed here from the
    // model's own flash so that the expected value follows the content.
    EXPECT_EQ(Boot({0x9F}), (std::vector<uint8_t>{0x9F, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}));
    ASSERT_EQ(Boot({0x9D}), Hex("9D"));

    EXPECT_EQ(model_.CurrentMode(), ReaderModel::Mode::ReaderFirmware);
    EXPECT_EQ(model_.ListenBaud(), 115200u);
    // From 2.05 to 2.10 one digit rises by 1 and the next falls by 5, so the checksum drops by 4,
    // from 9C to 98.
    EXPECT_EQ(Feed(model_, kRomVersionRequest, 115200), Hex("02 00 30 0A 90 \"2.10R231 \" 03 98 0D"));
    // No byte of the session was sent at a speed the reader did not listen at.
    EXPECT_EQ(model_.GarbageBytes(), 0u);
}

TEST_F(BootSession, AnErasedButUnprogrammedFlashShowsAsABrokenVersion)
{
    ReachProgErase();
    ASSERT_EQ(Boot({0x48}), Hex("06"));
    ASSERT_EQ(Boot(SizedBootPacket(0x59, Hex("FF FC 00 00"))), Hex("06"));
    // The restart is accepted straight after the erase, with no end packet and nothing programmed.
    ASSERT_EQ(Boot({0x9D}), Hex("9D"));
    const auto reply = Feed(model_, kRomVersionRequest, 115200);
    ASSERT_EQ(reply.size(), 17u);
    // The text takes indexes 5 to 13 of the 17 bytes, so the end iterator stands at 14, on the 03.
    EXPECT_TRUE(std::all_of(reply.begin() + 5, reply.begin() + 14, [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(BootSession, ProgramModeStartsTheBootProgramAfresh)
{
    ReachProgErase();
    ASSERT_EQ(Boot({0x9D}), Hex("9D"));
    // The second round begins at 19200 again, and each answer has to match the first round. A
    // speed or state left over from the earlier session would fail here.
    ReachProgErase();
    EXPECT_EQ(model_.BootEntries(), 2);
}

TEST(ReaderModel, AReaderStartedInBootModeListensAt19200)
{
    ReaderConfig config = TestConfig();
    config.startInBoot = true;
    ReaderModel model(config);
    EXPECT_EQ(model.CurrentMode(), ReaderModel::Mode::Boot);
    EXPECT_EQ(model.ListenBaud(), 19200u);
    // A request to the reader firmware gets no answer: its speed does not match, and the firmware
    // is not running.
    EXPECT_TRUE(Feed(model, kRomVersionRequest, 115200).empty());
}

}  // namespace
}  // namespace zel::sim
