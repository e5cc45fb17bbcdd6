#pragma once
// Framing of the boot-mode command packets, shared by the boot program stand-in and the
// tests that drive it. Multi-byte fields are big-endian.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zel::sim {

namespace boot_cmd {
constexpr uint8_t kMatchZero = 0x00;
constexpr uint8_t kMatch55 = 0x55;
constexpr uint8_t kMatchAnswer = 0xE6;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kIdCodeRequest = 0x16;  // state transition: the device wants an ID code
constexpr uint8_t kDeviceSelect = 0x10;
constexpr uint8_t kDeviceAck = 0x46;
constexpr uint8_t kNewBitRate = 0x3F;
constexpr uint8_t kTransit = 0x40;
constexpr uint8_t kSelectUserArea = 0x43;
constexpr uint8_t kSelectErasure = 0x48;
constexpr uint8_t kBlankCheck = 0x4D;
constexpr uint8_t kProgram = 0x50;
constexpr uint8_t kEraseBlock = 0x59;
constexpr uint8_t kIdCode = 0x60;
constexpr uint8_t kRestart = 0x9D;
constexpr uint8_t kCrc = 0x9F;
}  // namespace boot_cmd

// Address that ends an erasure (0x59) or a programming (0x50) sequence.
constexpr uint32_t kEndAddress = 0xFFFFFFFFu;
constexpr std::size_t kProgramDataSize = 256;

// Whether the code opens a sized packet: code, size, size data bytes, checksum.
bool IsSizedCommand(uint8_t code);

// Total length of the packet whose first head.size() bytes have arrived (head holds at
// least the code). Empty while the bytes that decide it (size byte, programming address)
// are still missing. One-byte commands, known or not, are 1 byte long.
std::optional<std::size_t> BootPacketLength(std::span<const uint8_t> head);

// Two's complement of the 8-bit sum of the bytes: the last byte of every multi-byte packet.
uint8_t BootChecksum(std::span<const uint8_t> bytes);
// All bytes of the packet, checksum included, sum to 0 modulo 256.
bool BootSumIsZero(std::span<const uint8_t> packet);

// The error byte that refuses a command: the code with bit 7 set, or 0x80 for codes that
// already have it (0x9D, 0x9F, ...), so that a refusal never looks like their acknowledgement.
uint8_t BootErrorByte(uint8_t code);

uint16_t ReadBe16(const uint8_t* bytes);
uint32_t ReadBe32(const uint8_t* bytes);

// Packet builders: the sized form with its size byte and checksum, and the programming
// form (0x50, address, 256 data bytes or none for kEndAddress, checksum).
std::vector<uint8_t> SizedBootPacket(uint8_t code, std::span<const uint8_t> data);
std::vector<uint8_t> ProgramPacket(uint32_t address, std::span<const uint8_t> data);

// Fields of the new-bit-rate packet (0x3F, 7, ...).
struct NewBitRateFields {
    uint16_t rate;       // bit/s / 100
    uint16_t frequency;  // input frequency / 0.01 MHz
    uint8_t clockTypes;
    uint8_t ratio1;
    uint8_t ratio2;
};
// The caller has checked that the packet is 10 bytes long (size byte 7).
NewBitRateFields ParseNewBitRate(std::span<const uint8_t> packet);

}  // namespace zel::sim
