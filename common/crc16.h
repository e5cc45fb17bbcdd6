#pragma once
// CRC-16 over the CCITT polynomial, all three forms on one table of the reflected
// polynomial 0x8408.
#include <array>
#include <cstddef>
#include <cstdint>

namespace zel {

// T[i]: i shifted right eight times, XORed with 0x8408 whenever a 1 is shifted out.
const std::array<uint16_t, 256>& Crc16Table();

// Reflected CRC register run over the bytes from the given start value; no final inversion.
uint16_t Crc16Reflected(uint16_t start, const uint8_t* data, std::size_t length);

// Register from 0xFFFF, no inversion (the image loader's utility).
uint16_t Crc16(const uint8_t* data, std::size_t length);

// CRC-16/X-25: the check value the RX boot program reports for its flash.
uint16_t ImageCrc(const uint8_t* data, std::size_t length);

// CRC-16/CCITT-FALSE: closes every chip frame, high byte first.
uint16_t ChipFrameCrc(const uint8_t* data, std::size_t length);

// Reflected CRC from the caller's seed, ones' complement of the register: the unlock answer.
uint16_t HandshakeCrc(uint16_t seed, const uint8_t* data, std::size_t count);

}  // namespace zel
