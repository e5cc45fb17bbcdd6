#include "sim/model/secret_bytes.h"

#include <algorithm>
#include <cstddef>

#include "common/frame_checksum.h"
#include "sim/model/boot_packet_rules.h"
#include "sim/model/wire_frames.h"

namespace zel::sim {

bool IsAccessCodeByte(std::span<const uint8_t> frameHead)
{
    // STX, 0x00, letter, L, then L data bytes: the command code and the digits.
    constexpr std::size_t kCodeAt = 4;
    constexpr std::size_t kFirstDigitAt = kCodeAt + 1;
    const std::size_t at = frameHead.size();
    if (at < kFirstDigitAt || frameHead[0] != kStx || frameHead[2] != kLetterN ||
        frameHead[kCodeAt] != kCodeProgramMode)
        return false;
    const std::size_t dataEnd = kCodeAt + frameHead[3];
    return at < std::min(kFirstDigitAt + kAccessCodeLength, dataEnd);
}

bool IsIdCodeByte(std::span<const uint8_t> packetHead)
{
    // Code 0x60, size, the code bytes, checksum.
    constexpr std::size_t kFirstCodeAt = 2;
    const std::size_t at = packetHead.size();
    if (at < kFirstCodeAt || packetHead[0] != boot_cmd::kIdCode) return false;
    const std::size_t checksumAt = kFirstCodeAt + packetHead[1];
    return at <= checksumAt;
}

}  // namespace zel::sim
