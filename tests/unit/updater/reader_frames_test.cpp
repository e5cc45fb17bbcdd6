/*
 * Checks how requests to the reader are put together byte by byte, how the status and identity
 * text are read out of replies, and how a model, a port or a speed is matched to a choice.
 * Expected bytes are written as spaced hex text and turned into Bytes by Hex, so a row reads like
 * a dump of the line. The tests share no state and need no reader: each compares results for fixed
 * input, mostly from a table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "common/hex_text.h"
#include "updater/core/reader_frames.h"
#include "tests/support/hex_bytes.h"

namespace {

using zel::reader::Bytes;

using zel::test::Hex;

TEST(ReaderFrames, EveryRequestHasItsKnownBytes)
{
    struct Case {
        const char* name;
        Bytes frame;
        const char* bytes;
    };
    // The frames share one shape: 02 00, a code, the data length, the data, 03, the low byte of
    // the sum of everything before it, 0D. For the ROM version, 02 + 4F + 02 + 90 + 03 gives E6;
    // for program mode the sum is 2D5, so D5 is sent. Its length 0A counts 9B and the nine digits.
    const Case cases[] = {
        {"mode set of the probe", zel::reader::DousaModeSetFrame(0, 0, 8, 0),
         "02 00 4E 07 00 00 00 08 01 00 00 03 63 0D"},
        {"mode set, word high byte first", zel::reader::DousaModeSetFrame(1, 2, 3, 0x1234),
         "02 00 4E 07 00 01 02 03 01 12 34 03 A7 0D"},
        {"ROM version", zel::reader::RomVersionFrame(), "02 00 4F 02 90 00 03 E6 0D"},
        {"chip version", zel::reader::ChipVersionFrame(), "02 00 55 02 90 00 03 EC 0D"},
        {"model name", zel::reader::ModelNameFrame(), "02 00 4F 01 93 03 E8 0D"},
        {"restart", zel::reader::RestartFrame(), "02 00 4E 01 9D 03 F1 0D"},
        {"program mode", *zel::reader::ProgramModeFrame("123456789"),
         "02 00 4E 0A 9B 31 32 33 34 35 36 37 38 39 03 D5 0D"},
        {"shortest reply (L = 0)", zel::reader::BuildFrame(0x30, {}), "02 00 30 00 03 35 0D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.frame, Hex(c.bytes));
    }
}

TEST(ReaderFrames, ProgramModeCodeMustBeNineDigits)
{
    // The last three codes are nine characters long, so a check of the length alone would let them
    // through.
    for (const char* code : {"", "12345678", "1234567890", "12345678a", "1234 5678", "12345678\n"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(zel::reader::ProgramModeFrame(code).has_value());
    }
    EXPECT_TRUE(zel::reader::ProgramModeFrame("000000000").has_value());
}

TEST(ReaderFrames, DumpMaskCoversExactlyTheAccessCode)
{
    const Bytes frame = *zel::reader::ProgramModeFrame("987654321");
    const auto mask = zel::reader::kProgramCodeMask;
    // The digits stand at offsets 5 to 13, right after 9B; a change of the frame layout has to
    // move the mask with them.
    EXPECT_EQ(zel::HexDump("", frame.data(), frame.size(), mask.first, mask.count),
              "02 00 4E 0A 9B ** ** ** ** ** ** ** ** ** 03 D5 0D ");
}

TEST(ReaderFrames, StatusIsTheThirdByte)
{
    EXPECT_TRUE(zel::reader::IsAccepted(Hex("02 00 30")));
    EXPECT_FALSE(zel::reader::IsAccepted(Hex("02 00 31 00 03 36 0D")));
    // Two bytes have no third one, so the length has to be checked before the status is read.
    EXPECT_FALSE(zel::reader::IsAccepted(Hex("30 30")));
}

TEST(ReaderFrames, IdentityTextStandsAfterTheLeadingBytes)
{
    // A ROM version reply of 20 bytes: the text is reply offsets 5 to 13, whatever follows.
    const Bytes rom = Hex("02 00 30 0B 90 31 2E 32 33 20 20 20 20 20 41 03 00 0D EE EE");
    const auto romText = zel::reader::IdentityText(rom, zel::reader::kRomVersionSkip);
    EXPECT_STREQ(romText.data(), "1.23     ");

    // Here the text starts one byte later, at offset 6, and its nine bytes hold a NUL after
    // "CHIP".
    const Bytes chip = Hex("02 00 30 0C 90 00 43 48 49 50 00 58 58 58 58 03 00 0D");
    const auto chipText = zel::reader::IdentityText(chip, zel::reader::kChipVersionSkip);
    EXPECT_STREQ(chipText.data(), "CHIP");  // ends early at its NUL
    EXPECT_EQ(chipText[9], '\0');
}

// Takes only literals of nine characters, since the array type counts the closing NUL; the tenth
// element stays zero from the initialisation.
std::array<char, 10> Model(const char (&text)[10])
{
    std::array<char, 10> model{};
    std::copy(text, text + 9, model.begin());
    return model;
}

TEST(ReaderFrames, SupportedModelComparison)
{
    struct Case {
        std::array<char, 10> model;
        bool supported;
    };
    const Case cases[] = {
        {Model("KDX48    "), true},       {Model("KDX48ABCD"), false},  // other characters than blanks after the five
        {Model("KDX48   X"), false},      {Model("KDX49    "), false},
        {Model("kdx48    "), false},  // byte comparison
        {Model("KDX48\0ZZZ"), true},  // ends early: only its start has to match
        {Model("KDX\0\0\0\0\0\0"), true}, {Model("KDY\0\0\0\0\0\0"), false},
    };
    for (const Case& c : cases) {
        // The explicit length keeps the characters after an embedded NUL in the trace.
        SCOPED_TRACE(std::string(c.model.data(), 9));
        EXPECT_EQ(zel::reader::IsSupportedModelText(c.model), c.supported);
    }
}

TEST(ReaderFrames, PortPreselection)
{
    struct Case {
        std::vector<std::string> entries;  // in list order (sorted as text)
        int port;
        int index;
    };
    // The first entry containing "COM" plus the port number wins, and an empty list gives -1.
    // "COM12" does not contain "COM2", so port 2 goes on to index 1.
    const Case cases[] = {
        {{"COM1", "COM10", "COM11"}, 1, 0}, {{"COM10", "COM11"}, 1, 0},         // COM10 contains COM1
        {{"COM10", "COM11", "COM3"}, 3, 2}, {{"COM10", "COM2", "COM3"}, 7, 0},  // none matches: the first entry
        {{"COM12", "COM2"}, 2, 1},          {{}, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.entries) + " port " + std::to_string(c.port));
        EXPECT_EQ(zel::reader::PreselectedPortIndex(c.entries, c.port), c.index);
    }
}

TEST(ReaderFrames, SpeedItems)
{
    struct Case {
        int baudRate;
        int item;
    };
    // A rate without an item of its own, here 4800 or 0, falls back to item 1, which is 19200.
    for (const Case& c :
         {Case{9600, 0}, Case{19200, 1}, Case{38400, 2}, Case{57600, 3}, Case{115200, 4}, Case{4800, 1}, Case{0, 1}}) {
        SCOPED_TRACE(c.baudRate);
        EXPECT_EQ(zel::reader::SpeedItemOfBaudRate(c.baudRate), c.item);
    }
    // In rewrite mode the items map back differently: item 3 gives 115200, not 57600.
    for (const Case& c :
         {Case{9600, 0}, Case{19200, 1}, Case{38400, 2}, Case{115200, 3}, Case{115200, 4}, Case{115200, -1}}) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(zel::reader::BaudRateOfSpeedItem(c.item), c.baudRate);
    }
}

}  // namespace
