#pragma once
// The packets of the RX boot-mode serial protocol and the judging of the device's replies.
// Pure byte rules: the link object sends what these build and waits on what they judge.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::boot {

using Packet = std::vector<uint8_t>;

// Command codes the updater sends.
inline constexpr uint8_t kCmdSelectDevice = 0x10;
inline constexpr uint8_t kCmdNewBitRate = 0x3F;
inline constexpr uint8_t kCmdTransitToProgErase = 0x40;
inline constexpr uint8_t kCmdSelectUserArea = 0x43;
inline constexpr uint8_t kCmdSelectErasure = 0x48;
inline constexpr uint8_t kCmdBlankCheckUserArea = 0x4D;
inline constexpr uint8_t kCmdProgram = 0x50;
inline constexpr uint8_t kCmdEraseBlock = 0x59;
inline constexpr uint8_t kCmdCheckIdCode = 0x60;
inline constexpr uint8_t kCmdRestart = 0x9D;
inline constexpr uint8_t kCmdReadCrc = 0x9F;

// Bit-rate matching: ten zero bytes, then 0x55, which the device answers with 0xE6.
inline constexpr uint8_t kMatchZero = 0x00;
inline constexpr int kMatchZeroCount = 10;
inline constexpr uint8_t kMatchRequest = 0x55;
inline constexpr uint8_t kMatchAnswer = 0xE6;

// Replies.
inline constexpr uint8_t kAck = 0x06;  // also the bit-rate confirmation byte
inline constexpr uint8_t kDeviceSelectAck = 0x46;
inline constexpr uint8_t kIdCodeRequired = 0x16;  // state transition: an ID code must follow
inline constexpr uint8_t kRestartAck = 0x9D;
inline constexpr uint8_t kCrcReplyCode = 0x9F;
inline constexpr std::size_t kCrcReplyLength = 3;

// What each boot-mode exchange waits for and how long: the byte that accepts it (0 where the
// reply is judged otherwise), and its time-out.
struct BootCommandTraits {
    uint8_t code;
    uint8_t ack;
    uint32_t timeoutMs;
};

namespace command {
inline constexpr uint32_t kReplyTimeoutMs = 4000;
inline constexpr BootCommandTraits kMatchZeros{kMatchZero, 0, 100};  // any byte answers the zeros
inline constexpr BootCommandTraits kMatch{kMatchRequest, kMatchAnswer, kReplyTimeoutMs};
inline constexpr BootCommandTraits kSelectDevice{kCmdSelectDevice, kDeviceSelectAck, kReplyTimeoutMs};
inline constexpr BootCommandTraits kNewBitRate{kCmdNewBitRate, kAck, kReplyTimeoutMs};
inline constexpr BootCommandTraits kConfirmNewRate{kAck, kAck, kReplyTimeoutMs};
inline constexpr BootCommandTraits kTransit{kCmdTransitToProgErase, 0, kReplyTimeoutMs};  // 0x06 or 0x16
inline constexpr BootCommandTraits kCheckIdCode{kCmdCheckIdCode, kAck, kReplyTimeoutMs};
inline constexpr BootCommandTraits kBlankCheck{kCmdBlankCheckUserArea, kAck, kReplyTimeoutMs};
inline constexpr BootCommandTraits kSelectErasure{kCmdSelectErasure, kAck, kReplyTimeoutMs};
inline constexpr BootCommandTraits kEraseBlock{kCmdEraseBlock, kAck, kReplyTimeoutMs};
inline constexpr BootCommandTraits kSelectUserArea{kCmdSelectUserArea, kAck, kReplyTimeoutMs};
inline constexpr BootCommandTraits kProgram{kCmdProgram, kAck, kReplyTimeoutMs};
inline constexpr BootCommandTraits kReadCrc{kCmdReadCrc, kCrcReplyCode, kReplyTimeoutMs};  // 3 bytes
inline constexpr BootCommandTraits kRestart{kCmdRestart, kRestartAck, kReplyTimeoutMs};
}  // namespace command

// The erase and programming commands end their series with this address.
inline constexpr uint32_t kEndAddress = 0xFFFFFFFFu;
inline constexpr std::size_t kProgramDataSize = 256;
inline constexpr std::size_t kProgramPacketSize = 1 + 4 + kProgramDataSize + 1;  // 262
inline constexpr std::size_t kProgramEndPacketSize = 1 + 4 + 1;                  // 6

// ID code packet: code, size, 16 code bytes, checksum. The code bytes and the checksum
// (which is derived from them) are what a dump of the packet must hide.
inline constexpr std::size_t kIdCodeLength = 16;
inline constexpr std::size_t kIdCodeOffset = 2;
inline constexpr std::size_t kIdCodeMaskLength = kIdCodeLength + 1;

// Two's complement of the 8-bit sum: all bytes of a packet, checksum included, sum to 0.
uint8_t BootChecksum(const uint8_t* data, std::size_t count);

// code, size, data, checksum.
Packet SizedPacket(uint8_t code, std::span<const uint8_t> data);

// 0x10 with the 4 ASCII characters of the device code. Throws std::invalid_argument
// when the code is not 4 characters long (a programming error, not a device refusal).
Packet SelectDevicePacket(std::string_view deviceCode);

// 0x3F: rate in units of 100 bit/s, input frequency in units of 0.01 MHz, two clock
// types with their multiplication ratios.
Packet NewBitRatePacket(uint16_t rate, uint16_t frequency, uint8_t ratio1, uint8_t ratio2);

// 0x59 with a block start address; kEndAddress ends the erasure.
Packet EraseBlockPacket(uint32_t address);

// 0x60 with the 16 bytes of an ID code.
Packet IdCodePacket(std::span<const uint8_t, kIdCodeLength> idCode);

// 0x50, address, 256 data bytes, checksum (262 bytes). Throws std::invalid_argument when
// data is not 256 bytes long.
Packet ProgramPacket(uint32_t address, std::span<const uint8_t> data);

// 0x50, 0xFFFFFFFF, checksum (6 bytes): ends programming.
Packet ProgramEndPacket();

// A one-byte acknowledgement, or a wrong byte followed by the device's error code.
struct AckReply {
    enum class State { NeedMore, Accepted, Refused };
    State state = State::NeedMore;
    std::optional<uint8_t> errorCode;  // set when Refused
};

// Judges the bytes received so far after an acknowledged command. A single wrong byte
// needs one more byte (its error code); a caller whose wait then runs out treats the
// command as refused without an error code.
AckReply JudgeAck(std::span<const uint8_t> received, uint8_t expected);

// The state transition is reached (0x06) or asks for an ID code (0x16).
bool TransitionAccepted(uint8_t reply);

// 0x9F, CRC high, CRC low: the CRC; nullopt for a short reply or another first byte.
std::optional<uint16_t> CrcReplyValue(std::span<const uint8_t> received);

// "エラーコード: 2A"
std::string ErrorCodeLine(uint8_t code);

// "CRC Data: 0x1234"
std::string CrcDataLine(uint16_t crc);

}  // namespace zel::boot
