#pragma once
// Reader frames: STX 0x02, 0x00, letter/status, L, L data bytes, ETX 0x03, checksum, CR 0x0D.
#include <cstddef>
#include <cstdint>

namespace zel {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kStatusAccepted = 0x30;  // "0"

// Total length of a reader frame with L data bytes.
constexpr std::size_t FrameLength(uint8_t dataLength)
{
    return std::size_t{dataLength} + 7;
}

// 8-bit sum of the L + 5 bytes from STX through ETX; L is read from offset 3 of the frame.
// The caller guarantees that at least L + 5 bytes are readable.
uint8_t FrameChecksum(const uint8_t* frame);

}  // namespace zel
