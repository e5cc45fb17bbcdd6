// S-record and Intel HEX text into the firmware image: the address window, the silent
// range, the range stop, checksum failures, and records that would run past the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "updater/core/intel_hex.h"
#include "updater/core/srecord.h"

namespace {

using zel::image::ImageWindow;
using zel::image::LoadResult;

// Both ends belong to the window, so its size is 0xFFFFFFFF - 0xFFFC0000 + 1 = 0x40000 bytes.
constexpr ImageWindow kRxWindow{0xFFFC0000u, 0xFFFFFFFFu};

std::string HexByte(unsigned value)
{
    // Two digits and the terminating zero. The mask below keeps a larger value from needing more
    // room, so callers may pass a whole sum and get its low byte.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// An S2/S3 record with a correct checksum; checksumDelta spoils it on purpose.
std::string SRecord(int type, uint32_t address, const std::vector<uint8_t>& data, int checksumDelta = 0)
{
    const int addressBytes = type == 2 ? 3 : 4;
    // The count covers the address, the data and the checksum byte itself: an S3 record with 16
    // data bytes has 4 + 16 + 1 = 21, written as 15 in hex.
    const unsigned count = static_cast<unsigned>(addressBytes + data.size() + 1);
    unsigned sum = count;
    std::string line = "S" + std::to_string(type) + HexByte(count);
    // The address goes out with its highest byte first, and each byte also enters the sum.
    for (int i = addressBytes - 1; i >= 0; --i) {
        const unsigned b = (address >> (8 * i)) & 0xFF;
        sum += b;
        line += HexByte(b);
    }
    for (uint8_t b : data) {
        sum += b;
        line += HexByte(b);
    }
    // The checksum is the complement of the sum's low byte. For s7 in the test below, 05 + FF + FC
    // + 00 + 00 = 0x200, whose low byte 00 becomes FF. The delta is added before the mask, so it
    // wraps within one byte.
    return line + HexByte((~sum + static_cast<unsigned>(checksumDelta)) & 0xFF);
}

std::vector<uint8_t> Bytes(std::size_t count, uint8_t first)
{
    // The values count up from the first one and wrap after 0xFF, so neighbouring bytes differ and
    // a shifted copy would be noticed.
    std::vector<uint8_t> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(first + i);
    return out;
}

bool AllEqual(const std::vector<uint8_t>& image, uint8_t value)
{
    return std::all_of(image.begin(), image.end(), [value](uint8_t b) { return b == value; });
}

TEST(HexToInt, LastCharacterIsTheLowestPlaceAndStrangersCountAsZero)
{
    struct Case {
        const char* text;
        uint32_t value;
    };
    // A character that is no hex digit still takes up its place: in "1g" the 1 stands in the
    // sixteens place and gives 16, while in "g1" it stands in the ones place and gives 1.
    const Case cases[] = {
        {"1g", 16}, {"FF", 255}, {"ff", 255}, {"", 0}, {"0100", 256}, {"g1", 1}, {"FFFFFFFF", 0xFFFFFFFFu}};
    for (const Case& c : cases) EXPECT_EQ(zel::image::HexToInt(c.text), c.value) << c.text;
}

TEST(SRecords, OutcomeForEachKindOfRecordText)
{
    const std::string s0 = "S00F000068656C6C6F202020202000003C";
    const std::string s7 = "S705FFFC0000FF";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int result;
        uint32_t stored;
        bool outOfRange;
    };
    // Addresses 0xFFF00 and 0xFFF20 lie outside the window yet are skipped without an error, while
    // 0x10000 stops the load. In the checksum case the third record reports out of range, which
    // proves that reading went on after the bad line. The record at 0xFFFFFFF8 has room for 8 of
    // its 16 bytes, but none is stored. The line cut to 30 characters keeps 9 of its 16 data
    // bytes.
    const Case cases[] = {
        {"only S0 and S7", {s0, s7, "\x1A"}, 1, 0, false},
        {"one record of 16 bytes", {s0, SRecord(3, 0xFFFC0010u, Bytes(16, 1)), s7}, 1, 16, false},
        {"silent range skipped", {SRecord(3, 0x000FFF00u, Bytes(16, 1))}, 1, 0, false},
        {"S2 in the silent range",
         {SRecord(3, 0xFFFC0000u, Bytes(4, 1)), SRecord(2, 0x0FFF20u, Bytes(4, 9))},
         1,
         4,
         false},
        {"outside the window stops", {SRecord(3, 0x00010000u, Bytes(16, 1))}, 0, 0, true},
        {"S2 outside both stops",
         {SRecord(3, 0xFFFC0000u, Bytes(4, 1)), SRecord(2, 0x010000u, Bytes(4, 9))},
         0,
         4,
         true},
        {"records after the stop are not read",
         {SRecord(3, 0xFFFC0000u, Bytes(8, 1)), SRecord(3, 0x00010000u, Bytes(8, 1)),
          SRecord(3, 0xFFFC0100u, Bytes(8, 1))},
         0,
         8,
         true},
        {"checksum off by one fails, later lines still read",
         {SRecord(3, 0xFFFC0000u, Bytes(16, 1), 1), SRecord(3, 0xFFFC0010u, Bytes(16, 1)),
          SRecord(3, 0x00010000u, Bytes(1, 1))},
         0,
         16,
         true},
        {"checksum off by one alone", {SRecord(3, 0xFFFC0000u, Bytes(16, 1), -1)}, 0, 0, false},
        {"record running past the window", {SRecord(3, 0xFFFFFFF8u, Bytes(16, 1))}, 0, 0, true},
        {"line cut short", {SRecord(3, 0xFFFC0000u, Bytes(16, 1)).substr(0, 30)}, 0, 0, false},
    };
    for (const Case& c : cases) {
        // Filled with 0x00 so that the 0xFF expected after a failed load must have been written by
        // the decoder.
        std::vector<uint8_t> image(kRxWindow.Size(), 0x00);
        const LoadResult r = zel::image::DecodeSRecords(c.lines, kRxWindow, image);
        EXPECT_EQ(r.result, c.result) << c.name;
        // The count is kept after a failure: it tells how many bytes were taken before or around
        // the bad record, although the image has been wiped.
        EXPECT_EQ(r.storedBytes, c.stored) << c.name;
        EXPECT_EQ(r.outOfRange, c.outOfRange) << c.name;
        if (r.result == 0) {
            EXPECT_TRUE(AllEqual(image, 0xFF)) << c.name << ": a failed load leaves 0xFF";
        }
    }
}

TEST(SRecords, RecordAtTheTopOfTheWindowFillsTheLastSixteenBytes)
{
    std::vector<uint8_t> image(kRxWindow.Size());
    const std::vector<uint8_t> data = Bytes(16, 0xA0);
    // The end of this record, 0xFFFFFFF0 + 16, is 2^32 and wraps to 0 in 32 bits, so a range check
    // on that sum would go wrong for a record that just fits.
    const LoadResult r = zel::image::DecodeSRecords({SRecord(3, 0xFFFFFFF0u, data)}, kRxWindow, image);
    ASSERT_EQ(r.result, 1);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), image.end() - 16));
    // The byte directly below the record must still be fill, which rules out a placement one byte
    // too low.
    EXPECT_EQ(image[image.size() - 17], 0xFF);
    EXPECT_TRUE(std::all_of(image.begin(), image.end() - 16, [](uint8_t b) { return b == 0xFF; }));
}

TEST(SRecords, S2AfterS3IsPlacedByItsOwnTwentyFourBitAddress)
{
    // A low window shows where S2 data lands; the S3 record before it changes nothing.
    const ImageWindow low{0x001000u, 0x001FFFu};
    // The window begins at 0x1000, so the S2 address 0x001234 belongs at index 0x234.
    std::vector<uint8_t> image(low.Size());
    const LoadResult r = zel::image::DecodeSRecords(
        {SRecord(3, 0x00001000u, {0x11, 0x22}), SRecord(2, 0x001234u, {0x33, 0x44})}, low, image);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.storedBytes, 4u);
    EXPECT_EQ(image[0x000], 0x11);
    EXPECT_EQ(image[0x234], 0x33);
    EXPECT_EQ(image[0x235], 0x44);
}

// ":LLAAAATT<data>CC" with a correct checksum unless spoiled.
std::string HexRecord(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data, int checksumDelta = 0)
{
    // The sum takes in the length, both bytes of the offset and the type, and the loop below adds
    // the data.
    unsigned sum = static_cast<unsigned>(data.size()) + (offset >> 8) + (offset & 0xFF) + type;
    std::string line = ":" + HexByte(static_cast<unsigned>(data.size())) + HexByte(offset >> 8) +
                       HexByte(offset & 0xFF) + HexByte(type);
    for (uint8_t b : data) {
        sum += b;
        line += HexByte(b);
    }
    // The checksum is the two's complement, so all bytes of a good record add up to 0 modulo 256.
    // The end record sums to 1, which gives FF as in ":00000001FF"; a sum of 0 gives 0x100, which
    // the mask turns into 00.
    return line + HexByte((0x100 - (sum & 0xFF) + static_cast<unsigned>(checksumDelta)) & 0xFF);
}

TEST(IntelHex, OutcomeForEachKindOfRecord)
{
    // The window starts at 0, so an address is also the index into the image, and the probe
    // address can be used directly.
    const ImageWindow window{0x00000u, 0x2FFFFu};
    const std::string end = ":00000001FF";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int result;
        uint32_t stored;
        bool outOfRange;
        uint32_t probe;  // address whose byte is checked on success
        uint8_t probeValue;
    };
    // Segment 0x1000 shifted by four bits is 0x10000, and offset 0x0010 makes it 0x10010. The
    // linear record would move its data to 0x10020, but the byte is expected at 0x0020. Segment
    // 0xF000 with offset 0xFF00 gives 0xFFF00, in the silent range. Segment 0x2FFF with offset
    // 0x000C gives 0x2FFFC, so five bytes end at 0x30000, one past the window.
    const Case cases[] = {
        {"data record", {HexRecord(0, 0x0100, Bytes(16, 1)), end}, 1, 16, false, 0x0100, 1},
        {"segment address shifts by four bits",
         {HexRecord(2, 0, {0x10, 0x00}), HexRecord(0, 0x0010, {0x5A}), end},
         1,
         1,
         false,
         0x10010,
         0x5A},
        {"linear address record skipped",
         {HexRecord(4, 0, {0x00, 0x01}), HexRecord(0, 0x0020, {0x77}), end},
         1,
         1,
         false,
         0x0020,
         0x77},
        {"128 data bytes", {HexRecord(0, 0, Bytes(128, 0))}, 1, 128, false, 127, 127},
        {"129 data bytes fail", {HexRecord(0, 0, Bytes(129, 0))}, 0, 0, false, 0, 0},
        {"checksum off by one", {HexRecord(0, 0, {1, 2}, 1), HexRecord(0, 0x10, {3})}, 0, 1, false, 0, 0},
        {"silent range", {HexRecord(2, 0, {0xF0, 0x00}), HexRecord(0, 0xFF00, {1})}, 1, 0, false, 0, 0xFF},
        {"out of range stops", {HexRecord(2, 0, {0x40, 0x00}), HexRecord(0, 0x0000, {1})}, 0, 0, true, 0, 0},
        {"runs past the window",
         {HexRecord(2, 0, {0x2F, 0xFF}), HexRecord(0, 0x000C, {1, 2, 3, 4, 5})},
         0,
         0,
         true,
         0,
         0},
        {"lines without a colon skipped", {"garbage", "", HexRecord(0, 0x0001, {9})}, 1, 1, false, 1, 9},
    };
    for (const Case& c : cases) {
        // 0x55 is neither the 0xFF fill seen after a good load nor the 0x00 left by a failed one,
        // so both must come from the decoder.
        std::vector<uint8_t> image(window.Size(), 0x55);
        const LoadResult r = zel::image::DecodeIntelHex(c.lines, window, image);
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_EQ(r.storedBytes, c.stored) << c.name;
        EXPECT_EQ(r.outOfRange, c.outOfRange) << c.name;
        if (r.result == 0) {
            // This decoder wipes a failed image to 0x00, whereas the S-record decoder leaves 0xFF;
            // code that handles both formats cannot rely on one value.
            EXPECT_TRUE(AllEqual(image, 0x00)) << c.name << ": a failed load leaves 0x00";
        } else {
            EXPECT_EQ(image[c.probe], c.probeValue) << c.name;
        }
    }
}

}  // namespace
