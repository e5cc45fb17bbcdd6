// Boot-mode packets against byte strings worked out by hand, and the judging of replies.
#include "updater/core/boot_packets.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <stdexcept>

namespace zel::boot {
namespace {

// Pins the exact bytes of each boot-mode packet and the way replies are read. Packets are compared
// with literal byte strings and also summed, so a builder and its checksum are checked
// independently of each other. Malformed arguments must throw before a packet exists. On the reply
// side, the judging functions take the bytes received so far and tell an incomplete answer from a
// refusal, or return no value when a reply can't be used.
uint8_t Sum(const Packet& packet)
{
    return static_cast<uint8_t>(std::accumulate(packet.begin(), packet.end(), 0u));
}

struct PacketCase {
    const char* name;
    Packet built;
    Packet expected;
};

// Gives 'A' to 'P', sixteen different bytes, so a swapped or dropped position shows up in the
// comparison.
std::array<uint8_t, kIdCodeLength> LetterIdCode()
{
    std::array<uint8_t, kIdCodeLength> code{};
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>('A' + i);
    return code;
}

TEST(BootPackets, BuildKnownByteStrings)
{
    const auto id = LetterIdCode();
    // Where a size byte follows the command, it counts the bytes up to the checksum: 07 for the
    // bit-rate packet, 04 for an erase address, 10 for the ID code. The end-of-programming packet
    // has none. Multi-byte fields go high byte first, so 1152 = 0x0480 becomes 04 80.
    const PacketCase cases[] = {
        {"device selection of 8a02", SelectDevicePacket("8a02"), {0x10, 0x04, 0x38, 0x61, 0x30, 0x32, 0xF1}},
        {"new bit rate 115200, ratios 2 and 1",
         NewBitRatePacket(1152, 0, 2, 1),
         {0x3F, 0x07, 0x04, 0x80, 0x00, 0x00, 0x02, 0x02, 0x01, 0x31}},
        {"new bit rate with a frequency field",
         NewBitRatePacket(0x0180, 0x0960, 4, 2),
         {0x3F, 0x07, 0x01, 0x80, 0x09, 0x60, 0x02, 0x04, 0x02, 0xC8}},
        {"erase the first block", EraseBlockPacket(0xFFFC0000u), {0x59, 0x04, 0xFF, 0xFC, 0x00, 0x00, 0xA8}},
        {"end of erasure", EraseBlockPacket(kEndAddress), {0x59, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xA7}},
        {"end of programming", ProgramEndPacket(), {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}},
        {"ID code",
         IdCodePacket(id),
         {0x60, 0x10, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 0x08}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built, c.expected);
        EXPECT_EQ(Sum(c.built), 0) << "all bytes of a packet, checksum included, sum to 0";
    }
}

// Only the low eight bits of the sum count: the selection bytes add up to 0x10F, and 0x100 - 0x0F
// = 0xF1. A sum of 0x100 must give 0x00, and with a length of 0 the null pointer is never read.
TEST(BootPackets, ChecksumIsTwosComplementOfTheSum)
{
    const uint8_t selection[] = {0x10, 0x04, 0x38, 0x61, 0x30, 0x32};
    EXPECT_EQ(BootChecksum(selection, sizeof selection), 0xF1);
    const uint8_t zeroSum[] = {0x80, 0x80};
    EXPECT_EQ(BootChecksum(zeroSum, sizeof zeroSum), 0x00);
    EXPECT_EQ(BootChecksum(nullptr, 0), 0x00);
    const uint8_t one[] = {0x01};
    EXPECT_EQ(BootChecksum(one, 1), 0xFF);
}

TEST(BootPackets, ProgramPacketCarriesAddressDataAndChecksumWithoutSizeByte)
{
    std::array<uint8_t, kProgramDataSize> data{};
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    const Packet packet = ProgramPacket(0xFFFC0100u, data);

    // ASSERT, because the checks below read past the five header bytes and would run off a shorter
    // packet. 262 is the command, four address bytes, 256 data bytes and the checksum.
    ASSERT_EQ(packet.size(), kProgramPacketSize);
    EXPECT_EQ(packet.size(), 262u);
    EXPECT_EQ((Packet{packet.begin(), packet.begin() + 5}), (Packet{0x50, 0xFF, 0xFC, 0x01, 0x00}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), packet.begin() + 5));
    EXPECT_EQ(packet.back(), 0x34);  // 0x50+0xFF+0xFC+0x01 + sum(0..255) = 0xCC
    EXPECT_EQ(ProgramEndPacket().size(), kProgramEndPacketSize);
    EXPECT_EQ(ProgramEndPacket().size(), 6u);
}

TEST(BootPackets, MalformedArgumentsAreRejected)
{
    // One byte short of a full block; it must be refused, not padded. The device code likewise has
    // to be exactly four characters.
    const std::array<uint8_t, 255> shortBlock{};
    EXPECT_THROW(ProgramPacket(0xFFFC0000u, shortBlock), std::invalid_argument);
    EXPECT_THROW(SelectDevicePacket("8a0"), std::invalid_argument);
    EXPECT_THROW(SelectDevicePacket("8a021"), std::invalid_argument);
}

TEST(BootReplies, AcknowledgementOrErrorReply)
{
    using S = AckReply::State;
    struct Case {
        const char* name;
        std::vector<uint8_t> received;
        uint8_t expected;
        S state;
        std::optional<uint8_t> errorCode;
    };
    // The first byte alone decides acceptance, and whatever follows an acknowledgement is ignored.
    // Any other first byte waits for a second, which becomes the error code. No value counts as an
    // acknowledgement in itself: 06 is a refusal when 46 is expected.
    const Case cases[] = {
        {"nothing yet", {}, 0x06, S::NeedMore, std::nullopt},
        {"ack", {0x06}, 0x06, S::Accepted, std::nullopt},
        {"ack followed by noise", {0x06, 0xC3}, 0x06, S::Accepted, std::nullopt},
        {"device selection ack", {0x46}, 0x46, S::Accepted, std::nullopt},
        {"restart ack", {0x9D}, 0x9D, S::Accepted, std::nullopt},
        {"wrong byte, code not yet here", {0xC3}, 0x06, S::NeedMore, std::nullopt},
        {"error reply", {0xC3, 0x2A}, 0x06, S::Refused, 0x2A},
        {"0x06 where 0x46 is expected", {0x06, 0x11}, 0x46, S::Refused, 0x11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AckReply reply = JudgeAck(c.received, c.expected);
        EXPECT_EQ(reply.state, c.state);
        EXPECT_EQ(reply.errorCode, c.errorCode);
    }
}

TEST(BootReplies, StateTransitionAcceptsProgrammingStateAndIdRequest)
{
    const std::pair<uint8_t, bool> cases[] = {{0x06, true},  {0x16, true},  {0x00, false},
                                              {0x26, false}, {0x15, false}, {0xC0, false}};
    // The whole byte must match: 0x26 shares its low digit with both accepted values and is still
    // refused. The cast to int prints a number instead of a raw character.
    for (auto [reply, accepted] : cases) EXPECT_EQ(TransitionAccepted(reply), accepted) << int(reply);
}

TEST(BootReplies, CrcReply)
{
    // A usable reply is 9F followed by the value, high byte first; bytes after the third are
    // ignored. A CRC of 0x0000 is a real value and must stay distinct from nullopt, which stands
    // for a short reply or a wrong first byte.
    const std::pair<std::vector<uint8_t>, std::optional<uint16_t>> cases[] = {
        {{0x9F, 0x12, 0x34}, 0x1234}, {{0x9F, 0x00, 0x00}, 0x0000},       {{0x9F, 0xFF, 0x01, 0x77}, 0xFF01},
        {{0x9F, 0x12}, std::nullopt}, {{0x9E, 0x12, 0x34}, std::nullopt}, {{}, std::nullopt},
    };
    for (const auto& [received, value] : cases) EXPECT_EQ(CrcReplyValue(received), value);
}

TEST(BootReplies, LogLinesWriteUpperCaseHex)
{
    // Codes are padded to two digits and CRC values to four.
    EXPECT_EQ(ErrorCodeLine(0x2A), "エラーコード: 2A");
    EXPECT_EQ(ErrorCodeLine(0x05), "エラーコード: 05");
    EXPECT_EQ(CrcDataLine(0x1234), "CRC Data: 0x1234");
    EXPECT_EQ(CrcDataLine(0x00AB), "CRC Data: 0x00AB");
}

}  // namespace
}  // namespace zel::boot
