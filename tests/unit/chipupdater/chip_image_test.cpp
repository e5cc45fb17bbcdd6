// Reading the carried chip image: lines, kept data records and their addresses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chipupdater/core/chip_image.h"

namespace {

using zel::HexLineKind;

// Address and firstBytes have meaning in Record rows alone; Skipped and Malformed rows fill them
// with 0 and an empty list, which the loop never reads.
struct LineCase {
    const char* line;
    HexLineKind kind;
    uint32_t address;
    std::vector<uint8_t> firstBytes;  // checked from data[0]
};

// The byte count at the start of a line decides first: 0x08 and 0x10 are kept, while 0x07 and
// 0x11, one outside each bound, are skipped. A count of 0x10 with ten data bytes behind it is
// Malformed, because the promised data is cut short. The shortest lines differ by one character:
// ":10" with LF is Skipped, with CR LF it is Malformed.
TEST(ChipImage, DecodesOnlyDataRecordsOfEightToSixteenBytes)
{
    const LineCase cases[] = {
        {":10010000322E3130434849502000FFFFFFFFFFFF5D\r\n",
         HexLineKind::Record,
         0x0100,
         {0x32, 0x2E, 0x31, 0x30, 0x43, 0x48, 0x49, 0x50, 0x20, 0x00, 0xFF}},
        // Lower-case digits; the checksum is not looked at.
        {":10abcd000102030405060708090a0b0c0d0e0fFFzz\r\n", HexLineKind::Record, 0xABCD, {0x01, 0x02, 0x0A, 0x0F}},
        {":08F57000A1A2A3A4A5A6A7A800\r\n", HexLineKind::Record, 0xF570, {0xA1, 0xA8}},
        {":07F57000A1A2A3A4A5A6A700\r\n", HexLineKind::Skipped, 0, {}},
        {":11000000000102030405060708090A0B0C0D0E0F1000\r\n", HexLineKind::Skipped, 0, {}},
        {":020000040000FA\r\n", HexLineKind::Skipped, 0, {}},
        {":0400000500000C01EA\r\n", HexLineKind::Skipped, 0, {}},
        {":00000001FF\r\n", HexLineKind::Skipped, 0, {}},
        {"10000000000102030405060708090A0B0C0D0E0F00\r\n", HexLineKind::Skipped, 0, {}},
        {":10\n", HexLineKind::Skipped, 0, {}},
        {"\r\n", HexLineKind::Skipped, 0, {}},
        // Fields the rules read must be hexadecimal and present.
        {":1G000000000102030405060708090A0B0C0D0E0F00\r\n", HexLineKind::Malformed, 0, {}},
        {":10000X00000102030405060708090A0B0C0D0E0F00\r\n", HexLineKind::Malformed, 0, {}},
        {":1000000000010203040506070809\r\n", HexLineKind::Malformed, 0, {}},
        {":100000", HexLineKind::Malformed, 0, {}},
        {":10\r\n", HexLineKind::Malformed, 0, {}},
    };
    for (const LineCase& c : cases) {
        const zel::HexLine decoded = zel::DecodeHexLine(c.line);
        // Stops at the first wrong kind, since the record fields below mean nothing unless the
        // line was decoded as expected.
        ASSERT_EQ(decoded.kind, c.kind) << c.line;
        if (c.kind != HexLineKind::Record) continue;
        EXPECT_EQ(decoded.record.address, c.address) << c.line;
        // Holds for the 8-byte row too: count is the padded length, not the count written in the
        // line.
        EXPECT_EQ(decoded.record.count, 16u) << c.line;
        // front() needs a non-empty list, so each Record row must give at least one byte.
        EXPECT_EQ(decoded.record.data[0], c.firstBytes.front()) << c.line;
    }

    // An 8-byte record becomes 16 bytes, the last 8 of them 0x00.
    const zel::HexLine eight = zel::DecodeHexLine(":08F57000A1A2A3A4A5A6A7A800\r\n");
    const std::array<uint8_t, 16> padded = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(eight.record.data, padded);
}

TEST(ChipImage, LinesEndAfterTheirLineFeedOrWithTheText)
{
    // Four line shapes in one text: two ended by CR LF, one a bare line feed, and a last one that
    // stops without any line end.
    const std::string text = ":020000040000FA\r\n:10000000000102030405060708090A0B0C0D0E0F00\r\n\n:00000001FF";
    zel::HexLineReader reader(text);
    std::vector<std::string> lines;
    std::vector<std::size_t> positions;
    std::string_view line;
    while (reader.Next(line)) {
        // Copies the view into a string of its own, so the checks after the loop don't depend on
        // what line refers to by then.
        lines.emplace_back(line);
        positions.push_back(reader.Position());
    }
    const std::vector<std::string> expected = {":020000040000FA\r\n", ":10000000000102030405060708090A0B0C0D0E0F00\r\n",
                                               "\n", ":00000001FF"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(positions.back(), text.size());
    // ":020000040000FA" is 15 characters, and CR and LF make 17, so the position is already past
    // the line end when Next returns.
    EXPECT_EQ(positions[0], 17u);
    EXPECT_EQ(zel::DecodeHexLine(lines[1]).kind, HexLineKind::Record);
    EXPECT_EQ(zel::DecodeHexLine(lines[3]).kind, HexLineKind::Skipped);
    EXPECT_FALSE(reader.Next(line));
}

// A file that can't be opened gives an empty string rather than an error here; the size check in
// the test below then fails. Binary mode keeps each CR, which that size counts.
std::string CarriedImage()
{
    // getenv gives null when the variable is unset; the path then starts at the working directory.
    const char* source = std::getenv("ZEL_SOURCE_DIR");
    std::ifstream file(std::string(source ? source : ".") + "/resources/firmware/chip.hex", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ChipImage, CarriedImageGivesConsecutiveRecordsFromZero)
{
    const std::string text = CarriedImage();
    ASSERT_EQ(text.size(), 176795u);
    zel::HexLineReader reader(text);
    std::string_view line;
    int lines = 0;
    std::vector<zel::HexRecord> records;
    while (reader.Next(line)) {
        ++lines;
        const zel::HexLine decoded = zel::DecodeHexLine(line);
        ASSERT_NE(decoded.kind, HexLineKind::Malformed) << "line " << lines;
        if (decoded.kind == HexLineKind::Record) records.push_back(decoded.record);
    }
    // 3931 lines against 3928 records leaves three lines that are Skipped, as Malformed ones have
    // stopped the test already.
    EXPECT_EQ(lines, 3931);
    EXPECT_EQ(reader.Position(), text.size());
    // Must stop the test on a mismatch, because the code below indexes the list and calls back()
    // on it.
    ASSERT_EQ(records.size(), 3928u);
    // Address equals 16 times the index, which is what lets the version record be found at index
    // 0x0100 / 16 = 16.
    for (std::size_t i = 0; i < records.size(); ++i) ASSERT_EQ(records[i].address, 16 * i) << i;

    // The version text the reader reports once the chip runs this image.
    const zel::HexRecord& version = records[0x0100 / 16];
    EXPECT_EQ(std::string(version.data.begin(), version.data.begin() + 9), "2.10CHIP ");
    // The last record held 8 bytes and is sent as 16.
    const zel::HexRecord& last = records.back();
    // 3928 records end at index 3927, and 16 * 3927 = 62832 = 0xF570.
    EXPECT_EQ(last.address, 0xF570u);
    for (int k = 8; k < 16; ++k) EXPECT_EQ(last.data[k], 0) << k;
}

}  // namespace
