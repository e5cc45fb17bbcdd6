// Byte lines of the log, with the masked range that keeps access codes out of it.
#include <gtest/gtest.h>

#include <vector>

#include "common/hex_text.h"

namespace {

// The blank follows each byte, the last one included, so expected texts end in a blank.
TEST(HexDump, WritesEachByteAsTwoUpperCaseDigitsAndABlank)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // Index of the first masked byte and how many follow from there; a count of 0 masks
        // nothing. 3 and 2 hide bytes 3 and 4, and a range past the end stops at the last byte.
        std::size_t maskFirst, maskCount;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", {0x02, 0x00, 0x30}, 0, 0, "RX: 02 00 30 "},
        {"letters upper case", {0xAB, 0xcd, 0x0f}, 0, 0, "RX: AB CD 0F "},
        {"empty", {}, 0, 0, "RX: "},
        {"masked middle", {0x02, 0x00, 0x4E, 0x31, 0x32, 0x03}, 3, 2, "RX: 02 00 4E ** ** 03 "},
        {"mask past the end", {0x10, 0x20}, 1, 5, "RX: 10 ** "},
        {"mask at the start", {0x10, 0x20}, 0, 1, "RX: ** 20 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zel::HexDump("RX: ", c.bytes.data(), c.bytes.size(), c.maskFirst, c.maskCount), c.expected) << c.name;
}

}  // namespace
