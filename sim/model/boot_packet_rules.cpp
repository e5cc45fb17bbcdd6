/*
 * Works out where a boot command packet ends, builds packets and checks their sums. A receiver
 * calls BootPacketLength as bytes arrive until the length is known and reached, then tests the
 * sum; the builders append the checksum that makes this test succeed.
 */
#include "sim/model/boot_packet_rules.h"

namespace zel::sim {

bool IsSizedCommand(uint8_t code)
{
    return code == boot_cmd::kDeviceSelect || code == boot_cmd::kNewBitRate || code == boot_cmd::kEraseBlock ||
           code == boot_cmd::kIdCode;
}

std::optional<std::size_t> BootPacketLength(std::span<const uint8_t> head)
{
    if (head.empty()) return std::nullopt;
    const uint8_t code = head[0];
    if (IsSizedCommand(code)) {
        if (head.size() < 2) return std::nullopt;
        // Code and size byte, the data, then the checksum: a size byte of 4 gives 7 bytes in all.
        return std::size_t{2} + head[1] + 1;
    }
    if (code == boot_cmd::kProgram) {
        // No size byte: only the address tells the end packet from a data packet.
        if (head.size() < 5) return std::nullopt;
        // A data packet is 1 + 4 + 256 + 1 = 262 bytes long.
        return ReadBe32(&head[1]) == kEndAddress ? 6 : 1 + 4 + kProgramDataSize + 1;
    }
    return 1;
}

uint8_t BootChecksum(std::span<const uint8_t> bytes)
{
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    // For 0x10, 0x04 the sum is 0x14 and the checksum 0xEC; together they make 0x100, whose low
    // byte is 0.
    return static_cast<uint8_t>(~sum + 1);
}

bool BootSumIsZero(std::span<const uint8_t> packet)
{
    unsigned sum = 0;
    for (uint8_t b : packet) sum += b;
    return (sum & 0xFF) == 0;
}

uint8_t BootErrorByte(uint8_t code)
{
    return (code & 0x80) ? 0x80 : static_cast<uint8_t>(code | 0x80);
}

uint16_t ReadBe16(const uint8_t* bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

uint32_t ReadBe32(const uint8_t* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

std::vector<uint8_t> SizedBootPacket(uint8_t code, std::span<const uint8_t> data)
{
    // The size field is one byte, so data may hold at most 255 bytes.
    std::vector<uint8_t> packet{code, static_cast<uint8_t>(data.size())};
    packet.insert(packet.end(), data.begin(), data.end());
    packet.push_back(BootChecksum(packet));
    return packet;
}

std::vector<uint8_t> ProgramPacket(uint32_t address, std::span<const uint8_t> data)
{
    std::vector<uint8_t> packet{boot_cmd::kProgram, static_cast<uint8_t>(address >> 24),
                                static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address)};
    // The data length is not checked here: a receiver expects exactly kProgramDataSize bytes.
    if (address != kEndAddress) packet.insert(packet.end(), data.begin(), data.end());
    packet.push_back(BootChecksum(packet));
    return packet;
}

NewBitRateFields ParseNewBitRate(std::span<const uint8_t> packet)
{
    // packet: 0x3F, 7, rate (2), frequency (2), clock types, ratio 1, ratio 2, checksum
    return {ReadBe16(&packet[2]), ReadBe16(&packet[4]), packet[6], packet[7], packet[8]};
}

}  // namespace zel::sim
