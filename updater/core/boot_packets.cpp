/*
 * Builds boot-mode packets as byte vectors and interprets the replies, without doing any input or
 * output. Short commands go through SizedPacket, which adds the size byte and checksum;
 * programming packets carry an address instead of a size and are put together separately.
 * Multi-byte numbers go out high byte first. The reply functions look at the bytes received so far
 * and keep nothing between calls, so a caller passes the whole reply each time.
 */
#include "updater/core/boot_packets.h"

#include <cstdio>
#include <stdexcept>

namespace zel::boot {
namespace {

void AppendBigEndian32(Packet& packet, uint32_t value)
{
    packet.push_back(static_cast<uint8_t>(value >> 24));
    packet.push_back(static_cast<uint8_t>(value >> 16));
    packet.push_back(static_cast<uint8_t>(value >> 8));
    packet.push_back(static_cast<uint8_t>(value));
}

void AppendBigEndian16(Packet& packet, uint16_t value)
{
    packet.push_back(static_cast<uint8_t>(value >> 8));
    packet.push_back(static_cast<uint8_t>(value));
}

// Must be the last append: the sum covers exactly the bytes present at this moment.
void CloseWithChecksum(Packet& packet)
{
    packet.push_back(BootChecksum(packet.data(), packet.size()));
}

std::string HexDigits(uint32_t value, int width)
{
    // Room for the 8 digits of a full 32-bit value and the terminator; width is a minimum and cuts
    // nothing.
    char text[12];
    std::snprintf(text, sizeof text, "%0*X", width, static_cast<unsigned>(value));
    return text;
}

}  // namespace

uint8_t BootChecksum(const uint8_t* data, std::size_t count)
{
    uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    // For 50 FF FF FF FF the sum wraps to 4C, its complement is B3, and adding 1 gives B4; 4C + B4
    // is 0 in 8 bits. The cast drops the upper bits that ~ sets after promotion to int.
    return static_cast<uint8_t>(~sum + 1);
}

Packet SizedPacket(uint8_t code, std::span<const uint8_t> data)
{
    Packet packet;
    packet.reserve(data.size() + 3);
    packet.push_back(code);
    // One byte holds the size, so data may be at most 255 bytes long.
    packet.push_back(static_cast<uint8_t>(data.size()));
    packet.insert(packet.end(), data.begin(), data.end());
    CloseWithChecksum(packet);
    return packet;
}

Packet SelectDevicePacket(std::string_view deviceCode)
{
    if (deviceCode.size() != 4) throw std::invalid_argument("device code must be 4 characters");
    const auto* bytes = reinterpret_cast<const uint8_t*>(deviceCode.data());
    return SizedPacket(kCmdSelectDevice, {bytes, deviceCode.size()});
}

// The data is 7 bytes long. A rate of 1152 (115200 bit/s) goes out as 04 80.
Packet NewBitRatePacket(uint16_t rate, uint16_t frequency, uint8_t ratio1, uint8_t ratio2)
{
    Packet data;
    AppendBigEndian16(data, rate);
    AppendBigEndian16(data, frequency);
    data.push_back(0x02);  // two clock types follow
    data.push_back(ratio1);
    data.push_back(ratio2);
    return SizedPacket(kCmdNewBitRate, data);
}

Packet EraseBlockPacket(uint32_t address)
{
    Packet data;
    AppendBigEndian32(data, address);
    return SizedPacket(kCmdEraseBlock, data);
}

Packet IdCodePacket(std::span<const uint8_t, kIdCodeLength> idCode)
{
    return SizedPacket(kCmdCheckIdCode, idCode);
}

Packet ProgramPacket(uint32_t address, std::span<const uint8_t> data)
{
    // 256 does not fit the size byte of SizedPacket, which is why this packet has none and its
    // length must be fixed.
    if (data.size() != kProgramDataSize) throw std::invalid_argument("programming data must be 256 bytes");
    Packet packet;
    packet.reserve(kProgramPacketSize);
    packet.push_back(kCmdProgram);
    AppendBigEndian32(packet, address);
    packet.insert(packet.end(), data.begin(), data.end());
    CloseWithChecksum(packet);
    return packet;
}

Packet ProgramEndPacket()
{
    // The braces make a vector holding the single byte 0x50, where parentheses would make 0x50
    // zero bytes.
    Packet packet{kCmdProgram};
    AppendBigEndian32(packet, kEndAddress);
    CloseWithChecksum(packet);
    return packet;
}

// With 06 expected: nothing received or a lone D0 gives NeedMore, 06 gives Accepted, and D0 11
// gives Refused with error code 11. Bytes after an accepting first byte are ignored.
AckReply JudgeAck(std::span<const uint8_t> received, uint8_t expected)
{
    if (received.empty()) return {};
    if (received[0] == expected) return {AckReply::State::Accepted, std::nullopt};
    if (received.size() < 2) return {};
    return {AckReply::State::Refused, received[1]};
}

bool TransitionAccepted(uint8_t reply)
{
    return reply == kAck || reply == kIdCodeRequired;
}

std::optional<uint16_t> CrcReplyValue(std::span<const uint8_t> received)
{
    // The length test comes first, so the indexes used here and below exist. 9F 12 34 gives
    // 0x1234.
    if (received.size() < kCrcReplyLength || received[0] != kCrcReplyCode) return std::nullopt;
    return static_cast<uint16_t>(received[1] << 8 | received[2]);
}

std::string ErrorCodeLine(uint8_t code)
{
    return "エラーコード: " + HexDigits(code, 2);
}

std::string CrcDataLine(uint16_t crc)
{
    return "CRC Data: 0x" + HexDigits(crc, 4);
}

}  // namespace zel::boot
