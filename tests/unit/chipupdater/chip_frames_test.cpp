/*
 * Checks the byte layout of the frames sent to the reader and its chip, the version text taken
 * from a reply, and the unlock answer. Fixed frames are compared with literal bytes. For write
 * frames and the unlock answer the expected checksums come from two bitwise routines here, so an
 * error in the program's own calculation is not repeated in the expectation.
 */
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "chipupdater/core/chip_frames.h"
#include "chipupdater/core/handshake.h"
#include "tests/support/hex_bytes.h"

namespace {

using zel::chip::Frame;

using zel::test::Hex;

// CRC-16/CCITT-FALSE bit by bit, most significant bit first: a second way to the value
// the program computes through its byte-reversal tables.
uint16_t BitwiseCcittFalse(const uint8_t* data, std::size_t count)
{
    uint16_t reg = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        // The byte enters at the top of the register, as bits leave there. A single 00 byte takes
        // the register from FFFF to E1F0.
        reg ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000) ? static_cast<uint16_t>((reg << 1) ^ 0x1021) : static_cast<uint16_t>(reg << 1);
    }
    return reg;
}

// The unlock answer bit by bit: reflected register from the seed, complemented at the end.
uint16_t BitwiseHandshake(uint16_t seed, const std::vector<uint8_t>& data)
{
    uint16_t reg = seed;
    for (uint8_t b : data) {
        reg ^= b;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1) ? static_cast<uint16_t>((reg >> 1) ^ 0x8408) : static_cast<uint16_t>(reg >> 1);
    }
    // The complement widens to int, so the cast brings it back to 16 bits. With no data, seed 1D0F
    // would give E2F0.
    return static_cast<uint16_t>(~reg);
}

std::vector<uint8_t> Ramp(std::size_t count, uint8_t first)
{
    std::vector<uint8_t> data(count);
    std::iota(data.begin(), data.end(), first);
    return data;
}

TEST(ChipFrames, FixedFramesHaveTheirKnownBytes)
{
    struct Case {
        const char* name;
        Frame frame;
        const char* bytes;
    };
    // The byte before the closing 0D is a checksum in the reader frames. For the chip version it
    // is the plain sum: 02 + 00 + 55 + 02 + 90 + 00 + 03 = EC.
    const Case cases[] = {
        {"chip version", zel::chip::RequestChipVersionFrame(), "02 00 55 02 90 00 03 EC 0D"},
        {"restart U", zel::chip::RestartFrame('U'), "02 00 55 01 9D 03 F8 0D"},
        {"restart N", zel::chip::RestartFrame('N'), "02 00 4E 01 9D 03 F1 0D"},
        {"operation mode", zel::chip::DousaModeSetFrame(), "02 00 4E 07 00 00 00 00 00 00 00 03 5A 0D"},
        {"challenge request", zel::chip::ReadParamFrame(0xFF), "02 00 4F 02 74 FF 03 C9 0D"},
        {"parameter read 0x01", zel::chip::ReadParamFrame(0x01), "02 00 4F 02 74 01 03 CB 0D"},
        {"answer, low byte first", zel::chip::TxSetParamDataFrame(0xFF, 0x34, 0x12),
         "02 00 4E 04 74 FF 34 12 03 10 0D"},
        {"begin", zel::chip::BeginChipWriteFrame(), "BB 00 B1 00 00 7E 09 30"},
        {"end", zel::chip::EndChipWriteFrame(), "BB 00 08 00 00 7E 0B 96"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.frame, Hex(c.bytes));
    }
}

// A block carries its address and 16 data bytes without code or length; a burst counts the
// address in its length. Both end with 0x7E and the CRC over everything after the 0xBB.
TEST(ChipFrames, WriteFramesCarryAddressDataAndCrc)
{
    struct Case {
        const char* name;
        Frame frame;
        std::size_t size;
        const char* head;  // the bytes before the data
        std::vector<uint8_t> data;
    };
    const std::vector<uint8_t> block = Ramp(16, 0xA0);
    const std::vector<uint8_t> burst = Ramp(128, 0x00);
    // A block is 4 head bytes, 16 data bytes and 3 closing bytes, 23 in all; a burst is 7 + 128 +
    // 3 = 138. Its length field 00 82 is 130: two address bytes and 128 data bytes. The burst data
    // runs from 00 to 7F and so contains 7E itself, which must pass through unchanged.
    const Case cases[] = {
        {"block", zel::chip::WriteChipBlockFrame(0x1234, block), 23, "BB 57 12 34", block},
        {"burst", zel::chip::WriteChipBurstFrame(0x0080, burst), 138, "BB 58 B1 00 82 00 80", burst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame& frame = c.frame;
        // Fatal on purpose: the offsets below would reach outside a frame of the wrong size.
        ASSERT_EQ(frame.size(), c.size);
        const Frame head = Hex(c.head);
        EXPECT_EQ(Frame(frame.begin(), frame.begin() + head.size()), head);
        EXPECT_EQ(Frame(frame.begin() + head.size(), frame.end() - 3), c.data);
        EXPECT_EQ(frame[c.size - 3], 0x7E);
        // Skips the leading BB and the two CRC bytes but includes the 7E. For a block that is 20
        // bytes, indexes 1 to 20.
        const uint16_t crc = BitwiseCcittFalse(frame.data() + 1, c.size - 3);
        EXPECT_EQ(frame[c.size - 2], crc >> 8);
        EXPECT_EQ(frame[c.size - 1], crc & 0xFF);
    }
}

TEST(ChipFrames, ReaderFrameCutsDataAtItsLengthField)
{
    const std::vector<uint8_t> data(300, 0x01);
    const Frame frame = zel::chip::ReaderFrame('N', data);
    // The length field is one byte, so 255 of the 300 data bytes fit. They fill indexes 4 to 258,
    // followed by 03 at 259, the checksum at 260 and 0D at 261.
    ASSERT_EQ(frame.size(), 255u + 7);
    EXPECT_EQ(frame[3], 255);
    EXPECT_EQ(frame[259], 0x03);
    EXPECT_EQ(frame[261], 0x0D);
}

TEST(ChipFrames, VersionTextIsTheDataFromTheThirdByteOn)
{
    struct Case {
        const char* name;
        const char* reply;
        std::string text;
    };
    // The length byte counts the two bytes before the text: 0B is 11, which leaves nine
    // characters. The last reply promises nine but holds one, and the expected text is empty, not
    // "A".
    const Case cases[] = {
        {"nine characters", "02 00 30 0B 90 00 32 2E 30 35 43 48 49 50 20 03 00 0D", "2.05CHIP "},
        {"one character", "02 00 30 03 90 00 41 03 00 0D", "A"},
        {"no characters", "02 00 30 02 90 00 03 00 0D", ""},
        {"reply cut short", "02 00 30 0B 90 00 41", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zel::chip::ChipVersionText(Hex(c.reply)), c.text);
    }
}

TEST(Handshake, AnswerCoversCodeThenBothChallengeBytes)
{
    const std::array<uint8_t, 9> code = {'3', '1', '4', '1', '5', '9', '2', '6', '5'};
    struct Case {
        uint16_t seed;
        uint8_t c1, c2;
    };
    const Case cases[] = {{0x1D0F, 0x00, 0x00}, {0x1D0F, 0x12, 0x34}, {0xA5C3, 0x34, 0x12}, {0xFFFF, 0xFF, 0x01}};
    for (const Case& c : cases) {
        // The casts to int make the challenge bytes print as numbers; a uint8_t would print as a
        // character.
        SCOPED_TRACE(testing::Message() << std::hex << c.seed << " " << int(c.c1) << " " << int(c.c2));
        std::vector<uint8_t> buffer(code.begin(), code.end());
        buffer.push_back(c.c1);
        buffer.push_back(c.c2);
        EXPECT_EQ(zel::chip::HandshakeAnswer(c.seed, code, c.c1, c.c2), BitwiseHandshake(c.seed, buffer));
    }
    // The challenge order matters, and so does the seed.
    EXPECT_NE(zel::chip::HandshakeAnswer(0x1D0F, code, 0x12, 0x34),
              zel::chip::HandshakeAnswer(0x1D0F, code, 0x34, 0x12));
    // For the same data, each step of this CRC can be reversed, so two different seeds can never
    // end in the same answer.
    EXPECT_NE(zel::chip::HandshakeAnswer(0x1D0F, code, 0x12, 0x34),
              zel::chip::HandshakeAnswer(0xA5C3, code, 0x12, 0x34));
}

}  // namespace
