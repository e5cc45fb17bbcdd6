/*
 * Checks the frame checksum and the CRC functions against known frames, published check values and
 * slow bitwise versions written out here. The bitwise functions share no code or table with the
 * tested ones, so an error in the table can't hide in both. Fixed vectors pin down the variant,
 * that is start value, bit order and final inversion, while the generated inputs cover many
 * lengths and table entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/crc16.h"
#include "common/frame_checksum.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The ASCII characters, not the values 1 to 9; this is the customary input for CRC check values.
const Bytes kDigits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};

struct FrameCase {
    const char* name;
    Bytes frame;  // whole frame; its second-to-last byte is the expected checksum
};

TEST(FrameChecksum, MatchesKnownFrames)
{
    // The restart row by hand: 02 + 00 + 4E + 01 + 9D + 03 = F1, the byte before the CR.
    const std::vector<FrameCase> cases{
        {"ROM version request", {0x02, 0x00, 0x4F, 0x02, 0x90, 0x00, 0x03, 0xE6, 0x0D}},
        {"shortest accepted reply", {0x02, 0x00, 0x30, 0x00, 0x03, 0x35, 0x0D}},
        {"DousaModeSet probe", {0x02, 0x00, 0x4E, 0x07, 0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00, 0x03, 0x63, 0x0D}},
        {"restart", {0x02, 0x00, 0x4E, 0x01, 0x9D, 0x03, 0xF1, 0x0D}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Byte 3 holds the data length, and a frame is 7 bytes longer than that. A mistyped row
        // stops here before its checksum is looked up by position.
        ASSERT_EQ(c.frame.size(), zel::FrameLength(c.frame[3]));
        EXPECT_EQ(zel::FrameChecksum(c.frame.data()), c.frame[c.frame.size() - 2]);
    }
}

TEST(FrameChecksum, CoversOnlyStxThroughEtx)
{
    // Bytes after ETX (checksum, CR, anything beyond) must not change the sum.
    Bytes a{0x02, 0x00, 0x30, 0x00, 0x03, 0x00, 0x00, 0xAA};
    // Length 0 puts ETX at index 4; this differs from the array above in the three bytes after it
    // and nowhere else.
    Bytes b{0x02, 0x00, 0x30, 0x00, 0x03, 0xFF, 0x0D, 0x55};
    EXPECT_EQ(zel::FrameChecksum(a.data()), 0x35);
    EXPECT_EQ(zel::FrameChecksum(b.data()), 0x35);
}

TEST(Crc16, CheckValuesOverNineDigits)
{
    EXPECT_EQ(zel::ImageCrc(kDigits.data(), kDigits.size()), 0x906E);        // CRC-16/X-25
    EXPECT_EQ(zel::ChipFrameCrc(kDigits.data(), kDigits.size()), 0x29B1);    // CRC-16/CCITT-FALSE
    EXPECT_EQ(zel::Crc16(kDigits.data(), kDigits.size()), 0x906E ^ 0xFFFF);  // no final inversion
}

// Independent bitwise reference implementations, to check the table-driven forms on many inputs.
uint16_t BitwiseX25(const Bytes& data)
{
    // Works from the lowest bit up, so the polynomial 0x1021 appears bit-reversed as 0x8408.
    uint16_t crc = 0xFFFF;
    for (uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    // ~ works on an int, so the cast is needed to keep just the low 16 bits.
    return static_cast<uint16_t>(~crc);
}

uint16_t BitwiseCcittFalse(const Bytes& data)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t b : data) {
        // Works from the highest bit down, so the byte enters in the upper half of the register.
        crc ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

TEST(Crc16, AgreesWithBitwiseReferenceOnVariedInputs)
{
    // A fixed seed gives the same inputs on each run, so a failure can be repeated.
    uint32_t state = 12345;
    // Length 0 leaves the registers at their start: 0x0000 for the inverted form, 0xFFFF for the
    // other.
    for (std::size_t length : {0u, 1u, 2u, 7u, 64u, 255u, 1000u}) {
        Bytes data(length);
        for (auto& b : data) {
            state = state * 1103515245u + 12345u;
            // Takes bits 16 to 23, because the low bits of such a generator repeat after short
            // periods.
            b = static_cast<uint8_t>(state >> 16);
        }
        SCOPED_TRACE(length);
        EXPECT_EQ(zel::ImageCrc(data.data(), data.size()), BitwiseX25(data));
        EXPECT_EQ(zel::ChipFrameCrc(data.data(), data.size()), BitwiseCcittFalse(data));
    }
}

TEST(Crc16, BeginChipFrameEndsIn0930)
{
    const Bytes covered{0x00, 0xB1, 0x00, 0x00, 0x7E};
    EXPECT_EQ(zel::ChipFrameCrc(covered.data(), covered.size()), 0x0930);
}

TEST(Crc16, TableHasReflectedPolynomialEntries)
{
    const auto& t = zel::Crc16Table();
    EXPECT_EQ(t[0], 0x0000);
    EXPECT_EQ(t[1], 0x1189);
    // Index 128 has one bit set; seven shifts bring it to the bottom, and the eighth applies the
    // polynomial once, leaving 0x8408 itself.
    EXPECT_EQ(t[128], 0x8408);
    EXPECT_EQ(t[255], 0x0F78);
}

TEST(Crc16, HandshakeCrcIsSeededReflectedAndInverted)
{
    // With seed 0xFFFF the handshake form is exactly CRC-16/X-25.
    EXPECT_EQ(zel::HandshakeCrc(0xFFFF, kDigits.data(), kDigits.size()), 0x906E);
    // Another seed changes the answer, and seeding is the register start, not an XOR at the end.
    const Bytes data{0x10, 0x20, 0x30};
    // The same bit loop as BitwiseX25, started from the seed instead of 0xFFFF.
    uint16_t reg = 0x1D0F;
    for (uint8_t b : data) {
        reg ^= b;
        for (int i = 0; i < 8; ++i)
            reg = (reg & 1) ? static_cast<uint16_t>((reg >> 1) ^ 0x8408) : static_cast<uint16_t>(reg >> 1);
    }
    EXPECT_EQ(zel::HandshakeCrc(0x1D0F, data.data(), data.size()), static_cast<uint16_t>(~reg));
    EXPECT_NE(zel::HandshakeCrc(0x1D0F, data.data(), data.size()), zel::HandshakeCrc(0xFFFF, data.data(), data.size()));
}

}  // namespace
