// The RF chip behind the reader: the unlock exchange and the chip frames of a write.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/crc16.h"
#include "sim/model/line_receiver.h"
#include "sim/model/reader_model.h"
#include "sim/model/standin_layout.h"
#include "sim/model/wire_frames.h"
#include "tests/unit/sim/sim_test_util.h"

namespace zel::sim {
namespace {

using test::Hex;
using test::TestConfig;

// Reader frames run 02 00, command, length, data, 03, checksum, 0D. The checksum is the low byte
// of the sum from 02 through 03: here 02 + 30 + 03 = 35, and 36 for the refusal, whose command
// byte is 31.
const std::vector<uint8_t> kAccepted = Hex("02 00 30 00 03 35 0D");
const std::vector<uint8_t> kRefused = Hex("02 00 31 00 03 36 0D");

// Holds one reader per test: gtest builds a new fixture object for each test, so chip memory, lock
// state and counters start fresh.
class ChipSession : public ::testing::Test {
protected:
    std::vector<uint8_t> Send(const std::vector<uint8_t>& bytes)
    {
        return model_.Feed(bytes.data(), bytes.size(), 115200);
    }

    // ReadParam (0xFF), then TxSetParamData with the answer from the given seed.
    std::vector<uint8_t> Unlock(uint16_t seed, const std::string& code = "314159265")
    {
        // The offer comes back as 02 00 30 04 74 FF, two challenge bytes, then 03, checksum and
        // 0D. That makes 11 bytes, with the challenge at indexes 6 and 7.
        const auto offer = Send(Hex("02 00 4F 02 74 FF 03 C9 0D"));
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns a vector.
        EXPECT_EQ(offer.size(), 11u);
        EXPECT_EQ(std::vector<uint8_t>(offer.begin(), offer.begin() + 6), Hex("02 00 30 04 74 FF"));
        // The answer is a CRC over the code's characters followed by the two challenge bytes,
        // started from the seed. Changing the order or any part gives another answer.
        std::vector<uint8_t> buffer(code.begin(), code.end());
        buffer.push_back(offer.at(6));
        buffer.push_back(offer.at(7));
        const uint16_t answer = HandshakeCrc(seed, buffer.data(), buffer.size());
        // The answer travels low byte first, unlike the addresses in chip frames.
        return Send(BuildReaderFrame(
            0x4E, {0x74, 0xFF, static_cast<uint8_t>(answer & 0xFF), static_cast<uint8_t>(answer >> 8)}));
    }

    std::vector<uint8_t> Burst(uint16_t address, const std::vector<uint8_t>& data)
    {
        // A burst carries its address, high byte first, as the start of the payload, so the
        // frame's length field counts those two bytes as well as the data.
        std::vector<uint8_t> payload = {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF)};
        payload.insert(payload.end(), data.begin(), data.end());
        return Send(BuildChipFrame(kChipTypeBurst, kChipCodeBegin, payload));
    }

    ReaderModel model_{TestConfig()};
};

TEST_F(ChipSession, UnlockBeginBlockBurstEndAndRestartReportTheWrittenVersion)
{
    EXPECT_EQ(Send(Hex("02 00 4E 07 00 00 00 00 00 00 00 03 5A 0D")), kAccepted);
    EXPECT_EQ(Unlock(0x1D0F), kAccepted);
    // The length field of this reply is 00 01 and covers the single 00 before the end mark 7E. The
    // begin frame has to follow the unlock, because a locked chip gives no reply.
    EXPECT_EQ(Send(Hex("BB 00 B1 00 00 7E 09 30")), Hex("BB 00 B1 00 01 00 7E 22 16"));

    // The block is filled with blanks to its fixed 16 bytes; the version text takes the front.
    std::vector<uint8_t> versionBlock(16, ' ');
    std::copy(standin::kChipVersionText.begin(), standin::kChipVersionText.end(), versionBlock.begin());
    EXPECT_EQ(Send(BuildChipBlockFrame(standin::kChipVersionAddress, versionBlock)), Hex("BB 57 B1 00 01 00 7E 9A C3"));
    std::vector<uint8_t> burst(128);
    // Multiplying by 7 modulo 256 gives 128 different values (i = 37 gives 259, stored as 3), so a
    // shifted or repeated copy would fail the comparison below.
    for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(Burst(0x0080, burst), Hex("BB 58 B1 00 01 00 7E 5F C0"));
    EXPECT_EQ(Send(Hex("BB 00 08 00 00 7E 0B 96")), Hex("BB 00 08 00 01 00 7E A4 54"));

    const auto& memory = model_.Firmware().Chip().Memory();
    EXPECT_TRUE(std::equal(burst.begin(), burst.end(), memory.begin() + 0x80));
    EXPECT_EQ(memory[0x0000], 0xFF) << "the begin frame erases the chip";

    // The old firmware runs until the reader restarts.
    EXPECT_EQ(Send(Hex("02 00 55 02 90 00 03 EC 0D")), BuildReaderFrame(0x30, Hex("90 00 \"2.05CHIP \"")));
    // This restart makes the chip run what was written: the same version request gives 2.05 before
    // it and 2.10 after it.
    EXPECT_EQ(Send(Hex("02 00 4E 01 9D 03 F1 0D")), kAccepted);
    EXPECT_EQ(Send(Hex("02 00 55 02 90 00 03 EC 0D")), BuildReaderFrame(0x30, Hex("90 00 \"2.10CHIP \"")));
    EXPECT_EQ(model_.Firmware().HandshakeModes(), std::vector<int>{0});
    EXPECT_FALSE(model_.Firmware().Chip().Unlocked()) << "a restart locks the chip again";
    EXPECT_EQ(model_.Firmware().Counts().at("WriteChipBurst"), 1);
    EXPECT_EQ(model_.Firmware().Counts().at("WriteChipBlock"), 1);
}

TEST_F(ChipSession, EachSeedUnlocksItsModeAndAWrongAnswerIsRefused)
{
    // Each call fetches a new challenge, so the results do not depend on one another. Seed 0xA5C3
    // is recorded as mode 1, 0x1D0F as mode 0, and a refused answer as -1.
    EXPECT_EQ(Unlock(0xA5C3), kAccepted);
    EXPECT_EQ(Unlock(0x1234), kRefused);
    EXPECT_EQ(Unlock(0x1D0F, "271828182"), kRefused) << "the access code is part of the answer";
    EXPECT_EQ(Unlock(0x1D0F), kAccepted);
    // The extra parentheses keep the preprocessor from splitting the braced list into several
    // macro arguments at its commas.
    EXPECT_EQ(model_.Firmware().HandshakeModes(), (std::vector<int>{1, -1, -1, 0}));
}

TEST_F(ChipSession, AnAnswerWithoutAFreshChallengeIsRefused)
{
    // The exchange is spelled out here because Unlock would request a new challenge on every call,
    // and this test has to send one answer twice.
    const auto offer = Send(Hex("02 00 4F 02 74 FF 03 C9 0D"));
    std::vector<uint8_t> buffer = Hex("\"314159265\"");
    buffer.push_back(offer.at(6));
    buffer.push_back(offer.at(7));
    const uint16_t answer = HandshakeCrc(0x1D0F, buffer.data(), buffer.size());
    const auto reply =
        BuildReaderFrame(0x4E, {0x74, 0xFF, static_cast<uint8_t>(answer & 0xFF), static_cast<uint8_t>(answer >> 8)});
    EXPECT_EQ(Send(reply), kAccepted);
    EXPECT_EQ(Send(reply), kRefused) << "a challenge serves one answer";
}

TEST_F(ChipSession, ChipFramesAreIgnoredWhileLockedOrCorrupted)
{
    std::vector<uint8_t> data(16, 0x11);
    // The frame itself is well formed, so it is the lock that keeps it from being answered and
    // from changing memory.
    EXPECT_TRUE(Send(BuildChipBlockFrame(0x0000, data)).empty());
    EXPECT_EQ(model_.Firmware().Chip().Memory()[0], 0xFF);

    ASSERT_EQ(Unlock(0x1D0F), kAccepted);
    auto corrupted = BuildChipBlockFrame(0x0000, data);
    // Index 5 is the second data byte, after BB, type, two address bytes and the first data byte.
    // Flipping one bit there leaves the length right but the CRC wrong.
    corrupted[5] ^= 0x01;
    EXPECT_TRUE(Send(corrupted).empty());
    EXPECT_EQ(model_.Firmware().Counts().at("ChipCrcError"), 1);
    // 0xFFF0 plus 128 bytes ends at 0x10070, which is 0x70 bytes past the end of memory.
    EXPECT_TRUE(Burst(0xFFF0, std::vector<uint8_t>(128, 0)).empty()) << "beyond the 64 KiB memory";
    // The block that was dropped when corrupted now goes through, so neither the bad CRC nor the
    // address overrun locked the chip. No begin frame was sent: a block write needs just the
    // unlock.
    EXPECT_FALSE(Send(BuildChipBlockFrame(0x0000, data)).empty());
    EXPECT_EQ(model_.Firmware().Chip().Memory()[0], 0x11);
}

TEST(LineReceiver, CutsChipFramesByTheirLengthAndBlocksBySixteenBytes)
{
    LineReceiver receiver;
    std::vector<uint8_t> stream = Hex("55 BB 00 B1 00 00 7E 09 30");
    // The data consists of the end mark 7E, so a receiver that cut at the first 7E would split
    // this block. Block frames carry an address where others carry a length, hence the fixed size.
    const auto block = BuildChipBlockFrame(0x0010, std::vector<uint8_t>(16, 0x7E));
    stream.insert(stream.end(), block.begin(), block.end());
    std::vector<ReceivedFrame> frames;
    for (uint8_t b : stream)
        if (auto frame = receiver.Push(b)) frames.push_back(*frame);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].bytes.size(), 8u);
    EXPECT_TRUE(frames[0].intact);
    EXPECT_EQ(frames[1].bytes, block);
    EXPECT_TRUE(frames[1].intact);
    // The dropped byte is the leading 55, which opens no frame.
    EXPECT_EQ(receiver.DroppedBytes(), 1u);
}

TEST(LineReceiver, GivesUpAChipFrameLongerThanItsBuffer)
{
    LineReceiver receiver;
    // FF FF announces 65535 payload bytes. The receiver gives up as soon as the length is
    // complete; waiting for them would swallow the frames that follow.
    for (uint8_t b : Hex("BB 00 B1 FF FF")) EXPECT_FALSE(receiver.Push(b));
    EXPECT_EQ(receiver.DroppedBytes(), 5u);
    std::optional<ReceivedFrame> frame;
    // Each push overwrites the result, so the check below holds only if the frame completes
    // exactly on its last byte, 0D.
    for (uint8_t b : Hex("02 00 30 00 03 35 0D")) frame = receiver.Push(b);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->intact);
}

}  // namespace
}  // namespace zel::sim
