// The reader firmware as the programs see it: request frames in, reply frames out.
#include <gtest/gtest.h>

#include "common/crc16.h"
#include "sim/model/reader_model.h"
#include "sim/model/wire_frames.h"
#include "tests/unit/sim/sim_test_util.h"

namespace zel::sim {
namespace {

using test::Hex;
using test::TestConfig;

// The default speed is the one the reader firmware listens at; at another speed the bytes would
// count as garbage and get no reply.
std::vector<uint8_t> Feed(ReaderModel& model, const std::vector<uint8_t>& bytes, uint32_t baud = 115200)
{
    return model.Feed(bytes.data(), bytes.size(), baud);
}

// Both texts go through Hex, where a quoted part stands for its characters and an empty text gives
// no bytes.
struct Exchange {
    const char* name;
    const char* request;
    const char* reply;  // empty: no reply
};

// The command byte of a reply tells the outcome: 30 accepted, 31 refused, 32 damaged frame, 33
// unknown command. In the row without ETX the checksum is raised to E7 to match the 04, so the
// missing 03 is the sole error. Chip frames that are locked out or damaged get silence instead of
// an error reply.
const Exchange kExchanges[] = {
    {"rom version", "02 00 4F 02 90 00 03 E6 0D", "02 00 30 0A 90 \"2.05R231 \" 03 9C 0D"},
    {"dousa mode of the updater", "02 00 4E 07 00 00 00 08 01 00 00 03 63 0D", "02 00 30 00 03 35 0D"},
    {"dousa mode of the chip updater", "02 00 4E 07 00 00 00 00 00 00 00 03 5A 0D", "02 00 30 00 03 35 0D"},
    {"chip version", "02 00 55 02 90 00 03 EC 0D", "02 00 30 0B 90 00 \"2.05CHIP \" 03 D9 0D"},
    {"model name", "02 00 4F 01 93 03 E8 0D", "02 00 30 0A 93 \"KDX48    \" 03 A5 0D"},
    {"reader restart", "02 00 4E 01 9D 03 F1 0D", "02 00 30 00 03 35 0D"},
    {"chip restart", "02 00 55 01 9D 03 F8 0D", "02 00 30 00 03 35 0D"},
    {"program mode with a wrong code", "02 00 4E 0A 9B \"000000000\" 03 A8 0D", "02 00 31 00 03 36 0D"},
    {"parameter other than the unlock", "02 00 4F 02 74 01 03 CB 0D", "02 00 30 04 74 01 00 00 03 AE 0D"},
    {"unknown command", "02 00 4E 01 77 03 CB 0D", "02 00 33 00 03 38 0D"},
    {"wrong checksum", "02 00 4F 02 90 00 03 E7 0D", "02 00 32 00 03 37 0D"},
    {"ETX missing", "02 00 4F 02 90 00 04 E7 0D", "02 00 32 00 03 37 0D"},
    {"chip begin while locked", "BB 00 B1 00 00 7E 09 30", ""},
    {"chip frame with a wrong CRC", "BB 00 B1 00 00 7E 09 31", ""},
};

TEST(ReaderFirmware, AnswersEachRequestWholeSplitAndAfterNoise)
{
    for (const Exchange& e : kExchanges) {
        SCOPED_TRACE(e.name);
        const auto request = Hex(e.request);
        const auto expected = Hex(e.reply);
        {
            // Each of the three ways uses a new model, because some requests, such as the
            // restarts, act on the reader's state.
            ReaderModel model(TestConfig());
            EXPECT_EQ(Feed(model, request), expected);
        }
        {
            ReaderModel model(TestConfig());
            std::vector<uint8_t> reply;
            // Fed one byte at a time, the reader has to keep a partial frame between calls.
            // Collecting the parts also catches a reply that comes early or twice.
            for (uint8_t b : request) {
                const auto part = model.Feed(&b, 1, 115200);
                reply.insert(reply.end(), part.begin(), part.end());
            }
            EXPECT_EQ(reply, expected);
        }
        {
            ReaderModel model(TestConfig());
            // The noise holds the closing bytes 03 and 0D but neither 02 nor BB, so no frame opens
            // and the request behind it is read whole. The four bytes are counted as stray.
            auto noisy = Hex("FF 00 0D 03");
            noisy.insert(noisy.end(), request.begin(), request.end());
            EXPECT_EQ(Feed(model, noisy), expected);
            EXPECT_EQ(model.StrayBytes(), 4u);
        }
    }
}

TEST(ReaderFirmware, ProgramModeWithTheAccessCodeHandsTheLineToTheBootProgram)
{
    ReaderModel model(TestConfig());
    // The acceptance still goes out as a reader reply; after it the model is in boot mode and
    // listens at 19200 instead of 115200.
    EXPECT_EQ(Feed(model, Hex("02 00 4E 0A 9B \"314159265\" 03 CC 0D")), Hex("02 00 30 00 03 35 0D"));
    EXPECT_EQ(model.CurrentMode(), ReaderModel::Mode::Boot);
    EXPECT_EQ(model.ListenBaud(), 19200u);
    EXPECT_EQ(model.BootEntries(), 1);
}

TEST(ReaderFirmware, ProgramModeIsRefusedWhenNoAccessCodeIsConfigured)
{
    ReaderConfig config = TestConfig();
    // An empty code means that no code matches: the request that is accepted in the test above is
    // now refused, and the reader stays in its firmware.
    config.installation.programModeCode.clear();
    ReaderModel model(config);
    EXPECT_EQ(Feed(model, Hex("02 00 4E 0A 9B \"314159265\" 03 CC 0D")), Hex("02 00 31 00 03 36 0D"));
    EXPECT_EQ(model.CurrentMode(), ReaderModel::Mode::ReaderFirmware);
}

TEST(ReaderFirmware, ConfiguredVersionsAndModelAreReported)
{
    ReaderConfig config = TestConfig();
    // The texts are nine characters long with their trailing blanks, as in the default replies, so
    // the length bytes stay 0A and 0B.
    config.romVersion = "9.99R231 ";
    config.chipVersion = "9.99CHIP ";
    config.model = "OTHER    ";
    ReaderModel model(config);
    EXPECT_EQ(Feed(model, Hex("02 00 4F 02 90 00 03 E6 0D")), BuildReaderFrame(0x30, Hex("90 \"9.99R231 \"")));
    EXPECT_EQ(Feed(model, Hex("02 00 55 02 90 00 03 EC 0D")), BuildReaderFrame(0x30, Hex("90 00 \"9.99CHIP \"")));
    EXPECT_EQ(Feed(model, Hex("02 00 4F 01 93 03 E8 0D")), BuildReaderFrame(0x30, Hex("93 \"OTHER    \"")));
}

// Other tests build their expected frames with these functions, so the builders themselves are
// held against bytes written out by hand.
TEST(WireFrames, BuildTheKnownFrameBytes)
{
    EXPECT_EQ(BuildReaderFrame(0x4F, Hex("90 00")), Hex("02 00 4F 02 90 00 03 E6 0D"));
    EXPECT_EQ(BuildReaderFrame(0x4E, Hex("9D")), Hex("02 00 4E 01 9D 03 F1 0D"));
    EXPECT_EQ(BuildChipFrame(0x00, 0xB1, {}), Hex("BB 00 B1 00 00 7E 09 30"));
    EXPECT_EQ(BuildChipFrame(0x00, 0x08, {}), Hex("BB 00 08 00 00 7E 0B 96"));
    const auto block = BuildChipBlockFrame(0x1234, std::vector<uint8_t>(16, 0xA5));
    // BB, the type 57, two address bytes, 16 data bytes, the end mark and two CRC bytes make 23.
    ASSERT_EQ(block.size(), 23u);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 4), Hex("BB 57 12 34"));
    EXPECT_EQ(block[20], 0x7E);
    // The CRC leaves out the opening BB and covers the 20 bytes from the type through the end mark
    // 7E. It is stored high byte first.
    const uint16_t crc = ChipFrameCrc(block.data() + 1, 20);
    EXPECT_EQ(block[21], crc >> 8);
    EXPECT_EQ(block[22], crc & 0xFF);
}

}  // namespace
}  // namespace zel::sim
