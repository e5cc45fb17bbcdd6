/*
 * Drives the simulated boot program as a host would, by handing it bytes and comparing its
 * replies, the flash and its counters with what is expected. The packet builders and framing rules
 * are checked on their own first, since the session tests make their requests with the same
 * builders. Those tests share a fixture that owns the flash the boot program reads and writes, so
 * memory can be prepared and inspected directly. Make has to come before anything is sent; the
 * Reach helpers then walk the states in order: bit rate matching, device selection, new rate and
 * its confirmation, programming and erasure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/crc16.h"
#include "sim/model/boot_packet_rules.h"
#include "sim/model/boot_program.h"

namespace {

using namespace zel::sim;
using Bytes = std::vector<uint8_t>;

Bytes Be32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

Bytes Erase(uint32_t address)
{
    return SizedBootPacket(boot_cmd::kEraseBlock, Be32(address));
}

// 7 is odd, so the 256 bytes take every value exactly once, and another seed gives them in a
// rotated order. Data that lands shifted or in the wrong block therefore shows in a comparison.
Bytes Block(uint8_t seed)
{
    Bytes data(256);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
    return data;
}

// A block packet needs exactly 256 data bytes: unlike an erasure packet it has no size byte, and
// the receiver works out the length from the address alone.
Bytes Program(uint32_t address, const Bytes& data = Block(0x21))
{
    return ProgramPacket(address, data);
}

// Two more than the eight zeros that bring the answer, so its users also see that the surplus gets
// no second one.
const Bytes kTenZeros(10, 0x00);
const Bytes kDeviceSelection{0x10, 0x04, 0x38, 0x61, 0x30, 0x32, 0xF1};
// The rate travels in hundreds of bit/s: 0x0480 is 1152, for 115200. The last byte makes the low
// byte of the packet's sum zero: the bytes before it add up to 0xCF, and 0x31 completes 0x100.
const Bytes kNewRate115200{0x3F, 0x07, 0x04, 0x80, 0x00, 0x00, 0x02, 0x02, 0x01, 0x31};
// Both end packets are ordinary requests with 0xFFFFFFFF in place of a block address; the erasure
// one keeps its size byte, the programming one has none.
const Bytes kEraseEnd = Erase(kEndAddress);
const Bytes kProgramEnd = ProgramPacket(kEndAddress, {});

// The text must have at least 16 characters, since 16 are read whatever its length; the
// terminating zero is not copied.
std::array<uint8_t, 16> IdCode(const char* text)
{
    std::array<uint8_t, 16> code{};
    std::copy_n(text, code.size(), code.begin());
    return code;
}
const auto kIdCode1 = IdCode("FIRSTCODE-123456");
const auto kIdCode2 = IdCode("SECONDCODE-65432");

Bytes IdPacket(const std::array<uint8_t, 16>& code)
{
    return SizedBootPacket(boot_cmd::kIdCode, code);
}

// --- packet framing -------------------------------------------------------------------

TEST(BootPacketRules, BuildersGiveTheKnownPackets)
{
    struct Case {
        const char* name;
        Bytes built;
        Bytes expected;
    };
    // The sum byte can be checked by hand. For the first block's erasure 0x59 + 0x04 + 0xFF + 0xFC
    // is 0x258, so 0xA8 completes 0x300 and the low byte is zero.
    const std::vector<Case> cases{
        {"device selection of 8a02", SizedBootPacket(0x10, Bytes{'8', 'a', '0', '2'}), kDeviceSelection},
        {"new bit rate 115200", SizedBootPacket(0x3F, Bytes{0x04, 0x80, 0x00, 0x00, 0x02, 0x02, 0x01}), kNewRate115200},
        {"end of programming", kProgramEnd, {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}},
        {"end of erasure", kEraseEnd, {0x59, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xA7}},
        {"erase the first block", Erase(0xFFFC0000), {0x59, 0x04, 0xFF, 0xFC, 0x00, 0x00, 0xA8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built, c.expected);
        EXPECT_TRUE(BootSumIsZero(c.built));
    }
    const Bytes program = Program(0xFFFC0100);
    EXPECT_EQ(program.size(), 262u);
    EXPECT_TRUE(BootSumIsZero(program));
}

TEST(BootPacketRules, LengthIsKnownOnceTheDecidingBytesArrived)
{
    struct Case {
        const char* name;
        Bytes head;
        std::optional<std::size_t> length;
    };
    // A sized packet is code, size, data and sum, so its length is the size plus 3: 4 gives 7, 16
    // gives 19. For programming the four address bytes decide between 6 and 262. No value means
    // that more bytes are needed; an unknown code counts as one byte, so it can be refused without
    // waiting.
    const std::vector<Case> cases{
        {"nothing yet", {}, std::nullopt},
        {"sized, no size byte yet", {0x10}, std::nullopt},
        {"sized, size 4", {0x10, 0x04}, 7},
        {"ID code, size 16", {0x60, 0x10}, 19},
        {"sized, size 0", {0x59, 0x00}, 3},
        {"programming, address incomplete", {0x50, 0xFF, 0xFF, 0xFF}, std::nullopt},
        {"end of programming", {0x50, 0xFF, 0xFF, 0xFF, 0xFF}, 6},
        {"programming a block", {0x50, 0xFF, 0xFC, 0x01, 0x00}, 262},
        {"one-byte command", {0x9F}, 1},
        {"unknown code", {0x77}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BootPacketLength(c.head), c.length);
    }
}

TEST(BootPacketRules, ErrorByteNeverLooksLikeAnAcknowledgement)
{
    // The error byte is the command code with its top bit set, so 0x10 gives 0x90. In 0x9F and
    // 0x9D that bit is set already and the result would equal their normal reply, so both use 0x80
    // instead.
    EXPECT_EQ(BootErrorByte(0x10), 0x90);
    EXPECT_EQ(BootErrorByte(0x4D), 0xCD);
    EXPECT_EQ(BootErrorByte(0x50), 0xD0);
    EXPECT_EQ(BootErrorByte(0x60), 0xE0);
    EXPECT_EQ(BootErrorByte(0x9F), 0x80);
    EXPECT_EQ(BootErrorByte(0x9D), 0x80);
}

// --- the boot program -------------------------------------------------------------------

// A boot program on a flash that holds an old firmware everywhere, so nothing is blank.
class BootProgramTest : public ::testing::Test {
public:  // the case tables drive the fixture from lambdas
    BootProgramTest() : flash(kFlashSize)
    {
        // 13 is odd, so each 256-byte block holds every value once: a single 0xFF, but no block
        // that is blank as a whole.
        for (std::size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<uint8_t>(i * 13 + 5);
    }

    // Replaces any earlier program with one in its starting state and leaves the flash as it is.
    // Nothing may be sent before the first call, because `boot` is empty until then.
    BootProgram& Make(BootFaults faults = {})
    {
        boot.emplace(flash, faults);
        return *boot;
    }

    Bytes Send(const Bytes& bytes) { return boot->Receive(bytes); }

    // Walks the start of boot mode, checking every reply on the way.
    void ReachInquiry()
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so later steps
        // still run and may fail as a consequence.
        ASSERT_EQ(Send(kTenZeros), Bytes{0x00});
        ASSERT_EQ(Send({0x55}), Bytes{0xE6});
    }
    void ReachCommand()
    {
        ReachInquiry();
        ASSERT_EQ(Send(kDeviceSelection), Bytes{0x46});
        ASSERT_EQ(Send(kNewRate115200), Bytes{0x06});
        ASSERT_EQ(Send({0x06}), Bytes{0x06});
    }
    // Works only without ID code protection. With it, 0x40 is answered with 0x16 instead of 0x06,
    // and the state is reached by sending the right code.
    void ReachProgErase()
    {
        ReachCommand();
        ASSERT_EQ(Send({0x40}), Bytes{0x06});
    }

    // The boot program erases and programs this very vector. It is declared before `boot` so that
    // it is built first and destroyed last.
    Bytes flash;
    std::optional<BootProgram> boot;
};

TEST_F(BootProgramTest, WholeUpdateSession)
{
    Make();
    // A model of the flash, updated by hand next to the commands, so the comparisons also catch
    // bytes changed outside the addressed blocks.
    std::vector<uint8_t> expected = flash;
    // The first and last are the outermost 256-byte blocks of the erased range: 0xFFFFBF00 ends at
    // 0xFFFFC000, where the 16 KiB that are kept begin.
    const std::vector<uint32_t> blocks{0xFFFC0000, 0xFFFC0100, 0xFFFE7300, 0xFFFFBF00};

    EXPECT_EQ(boot->ListenBaud(), 19200u);
    ReachInquiry();
    EXPECT_EQ(Send(kDeviceSelection), Bytes{0x46});
    EXPECT_EQ(Send(kNewRate115200), Bytes{0x06});
    EXPECT_EQ(boot->ListenBaud(), 115200u);
    EXPECT_EQ(Send({0x06}), Bytes{0x06});
    EXPECT_EQ(Send({0x40}), Bytes{0x06});
    EXPECT_TRUE(boot->InProgErase());

    EXPECT_EQ(Send({0x4D}), (Bytes{0xCD, boot_error::kNotBlank}));
    EXPECT_EQ(Send({0x48}), Bytes{0x06});
    // The updater keeps the top 16 KiB: 120 blocks of 2 KiB.
    for (uint32_t i = 0; i < 120; ++i) {
        ASSERT_EQ(Send(Erase(kFlashStart + i * kEraseBlockSize)), Bytes{0x06}) << "block " << i;
    }
    EXPECT_EQ(Send(kEraseEnd), Bytes{0x06});
    std::fill(expected.begin(), expected.begin() + kCrcLength, 0xFF);
    EXPECT_EQ(flash, expected) << "erasure must cover exactly the 240 KiB below the top 16 KiB";

    EXPECT_EQ(Send({0x43}), Bytes{0x06});
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        const Bytes data = Block(static_cast<uint8_t>(n * 40));
        ASSERT_EQ(Send(Program(blocks[n], data)), Bytes{0x06}) << std::hex << blocks[n];
        std::copy(data.begin(), data.end(), expected.begin() + (blocks[n] - kFlashStart));
    }
    EXPECT_EQ(Send(kProgramEnd), Bytes{0x06});
    EXPECT_EQ(flash, expected);

    // Computed over the model, not over the flash under test. 0x3C000 bytes are 240 KiB, so the
    // top 16 KiB stay out of the CRC; the reply carries its high byte first.
    const uint16_t crc = zel::ImageCrc(expected.data(), 0x3C000);
    EXPECT_EQ(boot->FlashCrc(), crc);
    EXPECT_EQ(Send({0x9F}), (Bytes{0x9F, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}));

    EXPECT_FALSE(boot->RestartRequested());
    EXPECT_EQ(Send({0x9D}), Bytes{0x9D});
    EXPECT_TRUE(boot->RestartRequested());

    const BootCounts& n = boot->Counts();
    // All ten zeros are counted, although the eighth already brought the answer.
    EXPECT_EQ(n.matchBytes, 10);
    EXPECT_EQ(n.match55, 1);
    EXPECT_EQ(n.deviceSelect, 1);
    EXPECT_EQ(n.newBitRate, 1);
    EXPECT_EQ(n.confirm06, 1);
    EXPECT_EQ(n.transit, 1);
    EXPECT_EQ(n.blankCheck, 1);
    EXPECT_EQ(n.selectErasure, 1);
    EXPECT_EQ(n.eraseBlock, 120);
    EXPECT_EQ(n.eraseEnd, 1);
    EXPECT_EQ(n.selectUserArea, 1);
    EXPECT_EQ(n.program, 4);
    EXPECT_EQ(n.programEnd, 1);
    EXPECT_EQ(n.crc, 1);
    EXPECT_EQ(n.restart, 1);
    EXPECT_EQ(n.checksumErrors, 0);
    EXPECT_EQ(n.errorReplies, 1);  // the blank check
    EXPECT_TRUE(boot->IdCodesTried().empty());
}

TEST_F(BootProgramTest, BytesAreFramedHoweverTheyArrive)
{
    // The same stretch of a session, sent one byte per call and all in one call.
    const std::vector<Bytes> packets{{0x48}, Erase(0xFFFC0000),   Erase(0xFFFC0800),   kEraseEnd,
                                     {0x43}, Program(0xFFFC0000), Program(0xFFFC0700), kProgramEnd,
                                     {0x9F}};
    Bytes stream;
    for (const auto& p : packets) stream.insert(stream.end(), p.begin(), p.end());

    // The second run has to begin from this copy. Otherwise the flash comparison at the end would
    // hold even if that run wrote nothing.
    const Bytes start = flash;
    Make();
    ReachProgErase();
    Bytes split;
    // Single bytes make the program keep an unfinished packet from call to call and answer when it
    // is complete. The one big call below instead has to go on after each finished packet and join
    // the replies.
    for (uint8_t b : stream) {
        const Bytes r = Send({b});
        split.insert(split.end(), r.begin(), r.end());
    }
    const Bytes flashAfterSplit = flash;

    flash = start;
    Make();
    ReachProgErase();
    const Bytes whole = Send(stream);

    ASSERT_EQ(split.size(), 11u);  // eight acknowledgements and the three bytes of the CRC reply
    EXPECT_EQ(split, whole);
    EXPECT_EQ(Bytes(split.begin(), split.begin() + 8), Bytes(8, 0x06));
    EXPECT_EQ(split[8], 0x9F);
    EXPECT_EQ(flash, flashAfterSplit);
}

TEST_F(BootProgramTest, BitRateMatching)
{
    struct Case {
        const char* name;
        BootFaults faults;
        std::vector<Bytes> sends;    // one Receive call each
        std::vector<Bytes> replies;  // the reply to each call
    };
    BootFaults none;
    BootFaults silent;
    silent.noMatchAnswer = true;
    BootFaults wrong;
    wrong.wrongMatchAnswer = true;
    // One zero short of the count that brings the answer, so the next byte decides.
    const Bytes seven(kMatchZeroCount - 1, 0x00);
    // The noise case sends ten zeros in all, but no run of them is longer than five, so neither
    // they nor the 0x55 that follows get an answer.
    const std::vector<Case> cases{
        {"ten zeros answered once, then 0x55", none, {kTenZeros, {0x55}}, {{0x00}, {0xE6}}},
        {"answered at the eighth zero", none, {seven, {0x00}, {0x00, 0x00}}, {{}, {0x00}, {}}},
        {"0x55 before the zeros were answered is not", none, {seven, {0x55}}, {{}, {}}},
        {"noise breaks the run", none, {{0, 0, 0, 0, 0, 0x12, 0, 0, 0, 0, 0}, {0x55}}, {{}, {}}},
        {"no answer to the zeros", silent, {kTenZeros, kTenZeros, {0x55}}, {{}, {}, {}}},
        {"0x55 answered without 0xE6", wrong, {kTenZeros, {0x55}, {0x55}}, {{0x00}, {0xFF}, {0xFF}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.faults);
        ASSERT_EQ(c.sends.size(), c.replies.size());
        for (std::size_t i = 0; i < c.sends.size(); ++i) EXPECT_EQ(Send(c.sends[i]), c.replies[i]) << "call " << i;
        // Without a proper match the device selection is not even framed as a command.
        if (c.replies.back() != Bytes{0xE6}) {
            // A command that was framed and refused would get a two-byte error reply, so silence
            // shows that the program is not reading packets yet.
            EXPECT_EQ(Send(kDeviceSelection), Bytes{});
        }
    }
}

TEST_F(BootProgramTest, NewBitRateSwitchesAfterItsAcknowledgement)
{
    Make();
    ReachInquiry();
    ASSERT_EQ(Send(kDeviceSelection), Bytes{0x46});
    // The confirmation cannot ride in the same call: it was sent at the old rate.
    Bytes both = kNewRate115200;
    // The program switches its rate with the acknowledgement and drops the rest of that call,
    // hence the one ignored byte. The confirmation has to come in a call of its own.
    both.push_back(0x06);
    EXPECT_EQ(Send(both), Bytes{0x06});
    EXPECT_EQ(boot->ListenBaud(), 115200u);
    EXPECT_EQ(boot->Counts().ignoredBytes, 1);
    EXPECT_EQ(Send({0x40}), Bytes{}) << "nothing but 0x06 confirms the new rate";
    EXPECT_EQ(Send({0x06}), Bytes{0x06});
    EXPECT_EQ(Send({0x40}), Bytes{0x06});
}

TEST_F(BootProgramTest, RefusedNewBitRates)
{
    struct Case {
        const char* name;
        Bytes data;
        uint8_t error;
    };
    // The builder gives each packet a correct sum, so the refusals come from the contents. 0x4E20
    // is 20000, which in hundreds of bit/s makes 2000000.
    const std::vector<Case> cases{
        {"rate 0", {0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x01}, boot_error::kBitRate},
        {"2000000 bit/s", {0x4E, 0x20, 0x00, 0x00, 0x02, 0x02, 0x01}, boot_error::kBitRate},
        {"three clock types", {0x04, 0x80, 0x00, 0x00, 0x03, 0x02, 0x01}, boot_error::kClock},
        {"ratio 3", {0x04, 0x80, 0x00, 0x00, 0x02, 0x03, 0x01}, boot_error::kClock},
        {"six data bytes", {0x04, 0x80, 0x00, 0x00, 0x02, 0x02}, boot_error::kPacketSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        ReachInquiry();
        ASSERT_EQ(Send(kDeviceSelection), Bytes{0x46});
        EXPECT_EQ(Send(SizedBootPacket(0x3F, c.data)), (Bytes{0xBF, c.error}));
        EXPECT_EQ(boot->ListenBaud(), 19200u);
        EXPECT_EQ(Send(kNewRate115200), Bytes{0x06}) << "a refusal leaves the device selected";
    }
    Make();
    ReachInquiry();
    ASSERT_EQ(Send(kDeviceSelection), Bytes{0x46});
    EXPECT_EQ(Send(SizedBootPacket(0x3F, Bytes{0x00, 0x60, 0x00, 0x00, 0x02, 0x02, 0x01})), Bytes{0x06});
    EXPECT_EQ(boot->ListenBaud(), 9600u);
}

TEST_F(BootProgramTest, CommandsBeforeTheirPrerequisitesAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(BootProgramTest&)> reach;
        Bytes request;
        Bytes reply;
    };
    const auto inquiry = [](BootProgramTest& t) { t.ReachInquiry(); };
    const auto command = [](BootProgramTest& t) { t.ReachCommand(); };
    const auto progErase = [](BootProgramTest& t) { t.ReachProgErase(); };
    // The first reply byte is the command's error byte and the second is 0x80 in each row, which
    // is why CRC and restart give 0x80 twice. Each row starts with a fresh program, but the flash
    // is carried along, as no refused request may change it.
    const std::vector<Case> cases{
        {"new bit rate before device selection", inquiry, kNewRate115200, {0xBF, 0x80}},
        {"state transition before the new rate", inquiry, {0x40}, {0xC0, 0x80}},
        {"programming before the state transition", command, Program(0xFFFC0000), {0xD0, 0x80}},
        {"user area selection before the state transition", command, {0x43}, {0xC3, 0x80}},
        {"CRC before the state transition", command, {0x9F}, {0x80, 0x80}},
        {"restart before the state transition", command, {0x9D}, {0x80, 0x80}},
        {"ID code without being asked", command, IdPacket(kIdCode1), {0xE0, 0x80}},
        {"block erasure without erasure selection", progErase, Erase(0xFFFC0000), {0xD9, 0x80}},
        {"programming without user area selection", progErase, Program(0xFFFC0000), {0xD0, 0x80}},
        {"end of programming without selection", progErase, kProgramEnd, {0xD0, 0x80}},
        {"device selection a second time", progErase, kDeviceSelection, {0x90, 0x80}},
        {"unknown command", progErase, {0x77}, {0xF7, 0x80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = flash;
        Make();
        c.reach(*this);
        EXPECT_EQ(Send(c.request), c.reply);
        EXPECT_EQ(flash, before);
        EXPECT_FALSE(boot->RestartRequested());
    }
}

TEST_F(BootProgramTest, SelectingOneModeEndsTheOther)
{
    Make();
    ReachProgErase();
    EXPECT_EQ(Send({0x48}), Bytes{0x06});
    EXPECT_EQ(Send({0x43}), Bytes{0x06});
    // Selecting the user area has closed erasure, so this gets the same reply as a block erasure
    // without any selection.
    EXPECT_EQ(Send(Erase(0xFFFC0000)), (Bytes{0xD9, 0x80}));
    EXPECT_EQ(Send(kProgramEnd), Bytes{0x06});
    EXPECT_EQ(Send(Program(0xFFFC0000)), (Bytes{0xD0, 0x80})) << "the end packet closed programming";
}

TEST_F(BootProgramTest, IdCodeProtection)
{
    BootFaults faults;
    faults.idCodeRequired = true;
    faults.acceptedIdCode = kIdCode2;
    Make(faults);
    ReachCommand();
    // 0x16 in place of 0x06 asks for the ID code and leaves the transition pending.
    EXPECT_EQ(Send({0x40}), Bytes{0x16});
    EXPECT_EQ(Send({0x43}), (Bytes{0xC3, 0x80})) << "locked: no programming/erasure state yet";
    EXPECT_EQ(Send(IdPacket(kIdCode1)), (Bytes{0xE0, boot_error::kIdCode}));
    // A wrong code does not block a later right one, and the right one completes the transition
    // itself: no second 0x40 is sent.
    EXPECT_EQ(Send(IdPacket(kIdCode2)), Bytes{0x06});
    EXPECT_TRUE(boot->InProgErase());
    EXPECT_EQ(Send({0x43}), Bytes{0x06});
    EXPECT_EQ(boot->IdCodesTried(), (std::vector<int>{kIdCodeOther, kIdCodeAccepted}));
    EXPECT_EQ(boot->Counts().idCode, 2);

    // A fresh start is locked again; the accepted code alone opens it at once.
    boot->Reset();
    ReachCommand();
    EXPECT_EQ(Send({0x40}), Bytes{0x16});
    EXPECT_EQ(Send(IdPacket(kIdCode2)), Bytes{0x06});
    // Reset starts the session over but keeps the list of codes tried, so the new attempt is added
    // to the two earlier ones.
    EXPECT_EQ(boot->IdCodesTried(), (std::vector<int>{kIdCodeOther, kIdCodeAccepted, kIdCodeAccepted}));
}

TEST_F(BootProgramTest, InjectedFaults)
{
    struct Case {
        const char* name;
        std::function<void(BootFaults&)> set;
        std::function<void(BootProgramTest&)> reach;
        Bytes request;
        Bytes reply;
    };
    const auto inquiry = [](BootProgramTest& t) { t.ReachInquiry(); };
    const auto erasure = [](BootProgramTest& t) {
        t.ReachProgErase();
        ASSERT_EQ(t.Send({0x48}), Bytes{0x06});
    };
    // Erases the first block before programming is selected, so that a refusal there comes from
    // the injected fault and not from old data.
    const auto programming = [](BootProgramTest& t) {
        t.ReachProgErase();
        ASSERT_EQ(t.Send({0x48}), Bytes{0x06});
        ASSERT_EQ(t.Send(Erase(0xFFFC0000)), Bytes{0x06});
        ASSERT_EQ(t.Send({0x43}), Bytes{0x06});
    };
    // refuseEraseBlock is an index of 2 KiB blocks counted from 0: index 2 is 0xFFFC0000 + 2 *
    // 0x800 = 0xFFFC1000. refuseProgramAddress is a full address.
    const std::vector<Case> cases{
        {"device selection refused",
         [](BootFaults& f) { f.refuseDeviceSelection = true; },
         inquiry,
         kDeviceSelection,
         {0x90, boot_error::kDevice}},
        {"another device code",
         [](BootFaults&) {},
         inquiry,
         SizedBootPacket(0x10, Bytes{'8', 'a', '0', '3'}),
         {0x90, boot_error::kDevice}},
        {"third block erasure refused",
         [](BootFaults& f) { f.refuseEraseBlock = 2; },
         erasure,
         Erase(0xFFFC1000),
         {0xD9, boot_error::kErase}},
        {"programming at 0xFFFC0100 refused",
         [](BootFaults& f) { f.refuseProgramAddress = 0xFFFC0100; },
         programming,
         Program(0xFFFC0100),
         {0xD0, boot_error::kProgram}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BootFaults faults;
        c.set(faults);
        Make(faults);
        c.reach(*this);
        // Taken after `reach`, because getting to the programming state already erases a block.
        const Bytes before = flash;
        EXPECT_EQ(Send(c.request), c.reply);
        EXPECT_EQ(flash, before) << "a refused command changes nothing";
        EXPECT_EQ(boot->Counts().errorReplies, 1);
    }
}

TEST_F(BootProgramTest, RefusedEraseBlockLeavesTheOthersWorking)
{
    BootFaults faults;
    faults.refuseEraseBlock = 2;
    Make(faults);
    ReachProgErase();
    ASSERT_EQ(Send({0x48}), Bytes{0x06});
    EXPECT_EQ(Send(Erase(0xFFFC0000)), Bytes{0x06});
    EXPECT_EQ(Send(Erase(0xFFFC0800)), Bytes{0x06});
    EXPECT_EQ(Send(Erase(0xFFFC1000)), (Bytes{0xD9, boot_error::kErase}));
    EXPECT_EQ(Send(kEraseEnd), Bytes{0x06});
    // The first 0x1000 bytes are the two blocks erased before the refusal; the 0x800 after them
    // belong to the refused block and must still hold old data.
    EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + 0x1000, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_FALSE(std::all_of(flash.begin() + 0x1000, flash.begin() + 0x1800, [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(BootProgramTest, WrongCrcIsOffByOne)
{
    BootFaults faults;
    faults.wrongCrc = true;
    Make(faults);
    ReachProgErase();
    // The addition is cut back to 16 bits, so a CRC of 0xFFFF would become 0.
    const uint16_t crc = zel::ImageCrc(flash.data(), 0x3C000) + 1;
    EXPECT_EQ(Send({0x9F}), (Bytes{0x9F, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}));
}

TEST_F(BootProgramTest, AddressesOutsideTheRules)
{
    struct Case {
        const char* name;
        bool erase;  // else programming
        uint32_t address;
    };
    // 0xFFFC0400 and 0xFFFC0080 lie inside the user area but off the grids of 0x800 and 0x100
    // bytes. 0xFFFBF800 and 0xFFFBFF00 are on their grids but one block below the start, so range
    // and alignment are tested apart.
    const std::vector<Case> cases{
        {"erase inside a block", true, 0xFFFC0400},         {"erase below the user area", true, 0xFFFBF800},
        {"erase at address 0", true, 0x00000000},           {"program off the 256-byte grid", false, 0xFFFC0080},
        {"program below the user area", false, 0xFFFBFF00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On erased flash a programming request cannot be refused for old data, so only the
        // address is left as a reason.
        flash.assign(kFlashSize, 0xFF);
        Make();
        ReachProgErase();
        ASSERT_EQ(Send({static_cast<uint8_t>(c.erase ? 0x48 : 0x43)}), Bytes{0x06});
        const Bytes request = c.erase ? Erase(c.address) : Program(c.address);
        EXPECT_EQ(Send(request), (Bytes{static_cast<uint8_t>(request[0] | 0x80), boot_error::kAddress}));
        EXPECT_EQ(flash, Bytes(kFlashSize, 0xFF));
    }
    // The topmost block of either kind is inside the window.
    flash.assign(kFlashSize, 0x00);
    Make();
    ReachProgErase();
    ASSERT_EQ(Send({0x48}), Bytes{0x06});
    // This block ends at 2^32, one past the highest address, so an end computed in 32 bits would
    // wrap to 0. The flash was all zeros, so the programming below succeeds only if this erasure
    // took effect.
    EXPECT_EQ(Send(Erase(0xFFFFF800)), Bytes{0x06});
    ASSERT_EQ(Send({0x43}), Bytes{0x06});
    EXPECT_EQ(Send(Program(0xFFFFFF00, Block(9))), Bytes{0x06});
    EXPECT_EQ(Bytes(flash.end() - 256, flash.end()), Block(9));
}

TEST_F(BootProgramTest, ProgrammingNeedsErasedBytes)
{
    flash.assign(kFlashSize, 0xFF);
    flash[0x1FF] = 0xFE;  // last byte of the block at 0xFFFC0100 holds a cleared bit
    Make();
    ReachProgErase();
    ASSERT_EQ(Send({0x43}), Bytes{0x06});
    // Even data that would change no bit is refused: what counts is whether the target is blank,
    // not what is to be written.
    EXPECT_EQ(Send(Program(0xFFFC0100, Bytes(256, 0xFF))), (Bytes{0xD0, boot_error::kProgram}));
    EXPECT_TRUE(std::all_of(flash.begin() + 0x100, flash.begin() + 0x1FF, [](uint8_t b) { return b == 0xFF; }))
        << "a refused block is not written in part";
    EXPECT_EQ(Send(Program(0xFFFC0000)), Bytes{0x06}) << "the erased neighbour takes data";
    EXPECT_EQ(Send(Program(0xFFFC0000)), (Bytes{0xD0, boot_error::kProgram})) << "no second write over data";
}

TEST_F(BootProgramTest, ChecksumErrorsAreRefusedAndChangeNothing)
{
    Make();
    ReachInquiry();
    Bytes bad = kDeviceSelection;
    bad.back() ^= 0x01;
    EXPECT_EQ(Send(bad), (Bytes{0x90, boot_error::kChecksum}));
    EXPECT_EQ(Send(kDeviceSelection), Bytes{0x46}) << "the refusal keeps the state";
    ASSERT_EQ(Send(kNewRate115200), Bytes{0x06});
    ASSERT_EQ(Send({0x06}), Bytes{0x06});
    ASSERT_EQ(Send({0x40}), Bytes{0x06});
    ASSERT_EQ(Send({0x48}), Bytes{0x06});
    ASSERT_EQ(Send(Erase(0xFFFC0000)), Bytes{0x06});
    ASSERT_EQ(Send({0x43}), Bytes{0x06});

    Bytes program = Program(0xFFFC0000);
    // Index 100 is data byte 95, behind the code and four address bytes. The length follows from
    // those first five bytes, so the program still takes all 262 and only then finds the sum
    // wrong.
    program[100] ^= 0x40;  // a corrupted data byte
    EXPECT_EQ(Send(program), (Bytes{0xD0, boot_error::kChecksum}));
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 256), Bytes(256, 0xFF));
    EXPECT_EQ(Send(Program(0xFFFC0000)), Bytes{0x06}) << "the next packet is framed correctly";
    EXPECT_EQ(boot->Counts().checksumErrors, 2);
}

TEST_F(BootProgramTest, BlankCheckOnErasedFlash)
{
    flash.assign(kFlashSize, 0xFF);
    Make();
    ReachProgErase();
    // Each check reads the flash as it is at that moment, so the byte changed directly between the
    // two calls turns the reply into an error.
    EXPECT_EQ(Send({0x4D}), Bytes{0x06});
    flash[kFlashSize - 1] = 0x00;  // the top 16 KiB count for the blank check too
    EXPECT_EQ(Send({0x4D}), (Bytes{0xCD, boot_error::kNotBlank}));
}

TEST_F(BootProgramTest, RestartEndsListeningUntilReset)
{
    Make();
    ReachProgErase();
    Bytes restartAndMore{0x9D, 0x9F, 0x4D};
    EXPECT_EQ(Send(restartAndMore), Bytes{0x9D});
    EXPECT_TRUE(boot->RestartRequested());
    EXPECT_EQ(Send({0x9F}), Bytes{});
    // The two bytes behind 0x9D in the same call and the one sent afterwards.
    EXPECT_EQ(boot->Counts().ignoredBytes, 3);

    // Goes back to bit rate matching at 19200, so the whole walk is needed to reach programming
    // and erasure again.
    boot->Reset();
    EXPECT_FALSE(boot->RestartRequested());
    EXPECT_EQ(boot->ListenBaud(), 19200u);
    EXPECT_FALSE(boot->InProgErase());
    ReachProgErase();
}

TEST(BootProgramFlash, MustBeTheWholeUserArea)
{
    // A single byte short is enough for the constructor to throw.
    std::vector<uint8_t> small(kFlashSize - 1, 0xFF);
    EXPECT_THROW(BootProgram(small, {}), std::invalid_argument);
}

}  // namespace
