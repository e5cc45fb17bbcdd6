// Each fault the reader stand-in can act out, shown on the exchange it spoils.
#include <gtest/gtest.h>

#include <functional>

#include "common/crc16.h"
#include "sim/model/line_receiver.h"
#include "sim/model/reader_model.h"
#include "sim/model/sim_options.h"
#include "tests/unit/sim/sim_test_util.h"

namespace zel::sim {
namespace {

using test::Hex;
using test::TestConfig;

const std::vector<uint8_t> kAccepted = Hex("02 00 30 00 03 35 0D");
const std::vector<uint8_t> kDousa = Hex("02 00 4E 07 00 00 00 08 01 00 00 03 63 0D");
const std::vector<uint8_t> kRomVersion = Hex("02 00 4F 02 90 00 03 E6 0D");
// Length 0A is the 90 plus nine characters of text, the trailing blank included. The checksum
// therefore sits at index 15, which the checksum case below relies on.
const std::vector<uint8_t> kRomReply = Hex("02 00 30 0A 90 \"2.05R231 \" 03 9C 0D");
const std::vector<uint8_t> kChipVersion = Hex("02 00 55 02 90 00 03 EC 0D");
const std::vector<uint8_t> kChipRestart = Hex("02 00 55 01 9D 03 F8 0D");
const std::vector<uint8_t> kBegin = Hex("BB 00 B1 00 00 7E 09 30");
const std::vector<uint8_t> kBeginReply = Hex("BB 00 B1 00 01 00 7E 22 16");

// Sends at 115200, the speed the reader firmware listens at.
std::vector<uint8_t> Send(ReaderModel& model, const std::vector<uint8_t>& bytes)
{
    return model.Feed(bytes.data(), bytes.size(), 115200);
}

// Runs the unlock exchange and proves its result on the model's state, since cases that use chip
// frames would otherwise see silence for the wrong reason. It takes two reader replies, which
// matters to faults that count replies.
void UnlockChip(ReaderModel& model)
{
    const auto offer = Send(model, Hex("02 00 4F 02 74 FF 03 C9 0D"));
    ASSERT_GE(offer.size(), 8u);
    std::vector<uint8_t> buffer = Hex("\"314159265\"");
    // Counting from the end finds the challenge in front of 03, checksum and 0D even if other
    // bytes precede the frame; in a plain 11-byte offer these are indexes 6 and 7.
    buffer.push_back(offer[offer.size() - 5]);
    buffer.push_back(offer[offer.size() - 4]);
    const uint16_t answer = HandshakeCrc(0x1D0F, buffer.data(), buffer.size());
    Send(model, BuildReaderFrame(0x4E, {0x74, 0xFF, static_cast<uint8_t>(answer), static_cast<uint8_t>(answer >> 8)}));
    ASSERT_TRUE(model.Firmware().Chip().Unlocked());
}

// One fault as a table row: set switches it on in the configuration before the model exists, and
// check then plays the exchange against that model.
struct FaultCase {
    const char* name;
    std::function<void(ReaderFaults&)> set;
    std::function<void(ReaderModel&)> check;
    const char* injected;  // what the state records; empty: nothing per event
};

const FaultCase kFaults[] = {
    {"silent", [](ReaderFaults& f) { f.silent = true; },
     [](ReaderModel& m) {
         EXPECT_TRUE(Send(m, kRomVersion).empty());
         // Silenced bytes are still counted, here the nine bytes of the request.
         EXPECT_EQ(m.SilencedBytes(), kRomVersion.size());
     },
     ""},
    {"first DousaModeSet unanswered", [](ReaderFaults& f) { f.dropFirstDousa = true; },
     [](ReaderModel& m) {
         EXPECT_TRUE(Send(m, kDousa).empty());
         // The fault is used up by the first request, so a program that repeats it gets through.
         EXPECT_EQ(Send(m, kDousa), kAccepted);
     },
     "dropFirstDousa"},
    {"no chip version", [](ReaderFaults& f) { f.noChipVersion = true; },
     [](ReaderModel& m) {
         EXPECT_TRUE(Send(m, kChipVersion).empty());
         // The fault is limited to the chip's version; the reader's own version is still answered.
         EXPECT_EQ(Send(m, kRomVersion), kRomReply);
     },
     "noChipVersion"},
    {"first chip restart unanswered", [](ReaderFaults& f) { f.firstChipRestartUnanswered = true; },
     [](ReaderModel& m) {
         EXPECT_TRUE(Send(m, kChipRestart).empty());
         EXPECT_EQ(Send(m, kChipRestart), kAccepted);
     },
     "firstChipRestartUnanswered"},
    {"second chip reply lost once", [](ReaderFaults& f) { f.loseChipReply = 2; },
     [](ReaderModel& m) {
         UnlockChip(m);
         // The two reader replies of the unlock do not count towards the fault's number 2: this is
         // chip reply one, the next is lost, and the third arrives.
         EXPECT_EQ(Send(m, kBegin), kBeginReply);
         EXPECT_TRUE(Send(m, kBegin).empty());
         EXPECT_EQ(Send(m, kBegin), kBeginReply);
     },
     "lostChipReply"},
    {"second reader reply with a wrong checksum", [](ReaderFaults& f) { f.badChecksumReply = 2; },
     [](ReaderModel& m) {
         EXPECT_EQ(Send(m, kRomVersion), kRomReply);
         auto bad = kRomReply;
         // Index 15 is the checksum, so 9C becomes 9D while the text stays right. The third
         // request shows that just one reply is spoiled.
         ++bad[15];
         EXPECT_EQ(Send(m, kRomVersion), bad);
         EXPECT_EQ(Send(m, kRomVersion), kRomReply);
     },
     "badChecksumReply"},
    {"first chip reply with a wrong CRC", [](ReaderFaults& f) { f.badCrcChipReply = 1; },
     [](ReaderModel& m) {
         UnlockChip(m);
         const auto reply = Send(m, kBegin);
         LineReceiver receiver;
         std::optional<ReceivedFrame> frame;
         // The receiver still cuts a frame with a wrong CRC at its proper end and reports it as
         // not intact, so the last push has to yield a frame.
         for (uint8_t b : reply) frame = receiver.Push(b);
         ASSERT_TRUE(frame);
         EXPECT_FALSE(frame->intact);
         EXPECT_EQ(Send(m, kBegin), kBeginReply);
     },
     "badCrcChipReply"},
    {"noise before replies", [](ReaderFaults& f) { f.noiseBytes = 3; },
     [](ReaderModel& m) {
         const auto reply = Send(m, kRomVersion);
         // The size is checked first because the lines below index and slice the reply three bytes
         // in.
         ASSERT_EQ(reply.size(), kRomReply.size() + 3);
         EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 3, reply.end()), kRomReply);
         // 02 would open a reader frame and BB a chip frame, and a receiver could then swallow the
         // real start of the reply.
         for (int i = 0; i < 3; ++i) EXPECT_TRUE(reply[i] != 0x02 && reply[i] != 0xBB) << "noise must not open a frame";
         EXPECT_EQ(m.Firmware().NoiseBytesSent(), 3);
     },
     ""},
};

TEST(ReaderFaults, EachFaultSpoilsItsExchangeAndIsRecorded)
{
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        ReaderConfig config = TestConfig();
        c.set(config.faults);
        // Every case gets its own model, so replies counted or faults used up in one case do not
        // reach the next.
        ReaderModel model(config);
        c.check(model);
        // Rows with an empty name skip the record check. For the others the list must not be empty
        // before front() may be called.
        if (*c.injected) {
            ASSERT_FALSE(model.Firmware().FaultsInjected().empty());
            EXPECT_EQ(model.Firmware().FaultsInjected().front(), c.injected);
        }
    }
}

TEST(ReaderFaults, ChipVersionReturnsOnceTheRewrittenChipRuns)
{
    ReaderConfig config = TestConfig();
    config.faults.noChipVersion = true;
    ReaderModel model(config);
    UnlockChip(model);
    Send(model, kBegin);
    // The nine-character version is padded with blanks to the 16 bytes of a block.
    std::vector<uint8_t> block(16, ' ');
    const std::string version = "2.10CHIP ";
    std::copy(version.begin(), version.end(), block.begin());
    ASSERT_FALSE(Send(model, BuildChipBlockFrame(0x0100, block)).empty());
    // The write alone does not end the fault, because the old chip firmware still runs. The
    // restart below starts the new one, and the same request is answered.
    EXPECT_TRUE(Send(model, kChipVersion).empty());
    Send(model, Hex("02 00 4E 01 9D 03 F1 0D"));
    EXPECT_EQ(Send(model, kChipVersion), BuildReaderFrame(0x30, Hex("90 00 \"2.10CHIP \"")));
}

TEST(ReaderFaults, BootFaultFlagsReachTheBootProgram)
{
    const std::vector<std::string> args = {"--com-dir", "ports", "--fault-refuse-device", "--fault-id-code-required"};
    // The lookup finds no variable, so the result does not depend on the environment the test runs
    // in.
    SimOptionsParse parse = ParseSimOptions(args, [](const char*) -> const char* { return nullptr; });
    ASSERT_EQ(parse.error, "");
    // Completion has to come before the model is built: it brings in the installation values, from
    // which the accepted ID code is taken.
    ASSERT_EQ(CompleteSimOptions(parse.options, test::TestInstallation()), "");
    const std::string accepted(parse.options.reader.bootFaults.acceptedIdCode.begin(),
                               parse.options.reader.bootFaults.acceptedIdCode.end());
    EXPECT_EQ(accepted, "0123456789abcdef") << "only the second ID code opens the boot program";

    ReaderModel model(parse.options.reader);
    Send(model, Hex("02 00 4E 0A 9B \"314159265\" 03 CC 0D"));
    const std::vector<uint8_t> zeros(10, 0x00);
    // The zeros have to come at 19200, the speed the boot program listens at, and before the 55
    // that is answered with E6.
    model.Feed(zeros.data(), zeros.size(), 19200);
    const std::vector<uint8_t> match = {0x55};
    ASSERT_EQ(model.Feed(match.data(), 1, 19200), Hex("E6"));
    // The last byte brings the sum of the packet to a multiple of 256: 10 + 04 + 38 + 61 + 30 + 32
    // is 10F, and F1 makes it 200. Without the fault this selection is answered with 46.
    const auto select = Hex("10 04 \"8a02\" F1");
    EXPECT_EQ(model.Feed(select.data(), select.size(), 19200), Hex("90 21"));
}

}  // namespace
}  // namespace zel::sim
