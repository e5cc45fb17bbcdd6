/*
 * Runs a 16-bit register over the data one byte at a time, using a table built at compile time
 * instead of eight shifts per byte. Crc16Reflected holds the loop that the reflected variants
 * share; they differ just in start value and final inversion. ChipFrameCrc has its own loop
 * because its input bits must be reversed first.
 */
#include "common/crc16.h"

namespace zel {
namespace {

constexpr std::array<uint16_t, 256> MakeTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        // For i = 1 the first shift gives 0x8408, the fifth 0x8C48 and the eighth 0x1189, which is
        // table[1].
        uint16_t value = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) ? static_cast<uint16_t>((value >> 1) ^ 0x8408u) : static_cast<uint16_t>(value >> 1);
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

constexpr uint8_t ReverseBits(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) r = static_cast<uint8_t>(r | (0x80u >> i));
    return r;
}

}  // namespace

const std::array<uint16_t, 256>& Crc16Table()
{
    return kTable;
}

uint16_t Crc16Reflected(uint16_t start, const uint8_t* data, std::size_t length)
{
    // With no final inversion, the returned register can be the start of the next block, as if
    // both were one.
    uint16_t crc = start;
    for (std::size_t i = 0; i < length; ++i) crc = static_cast<uint16_t>(kTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8));
    return crc;
}

uint16_t Crc16(const uint8_t* data, std::size_t length)
{
    return Crc16Reflected(0xFFFF, data, length);
}

uint16_t ImageCrc(const uint8_t* data, std::size_t length)
{
    return static_cast<uint16_t>(Crc16(data, length) ^ 0xFFFFu);
}

// The non-reflected CRC is the reflected one over bit-reversed input, its result's
// bits reversed again; reversing a 16-bit value is reversing and swapping its bytes.
uint16_t ChipFrameCrc(const uint8_t* data, std::size_t length)
{
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>(kTable[(crc ^ ReverseBits(data[i])) & 0xFFu] ^ (crc >> 8));
    // A register of 0x1234 gives low 0x2C and high 0x48, so the result is 0x2C48.
    const uint8_t low = ReverseBits(static_cast<uint8_t>(crc & 0xFFu));
    const uint8_t high = ReverseBits(static_cast<uint8_t>(crc >> 8));
    return static_cast<uint16_t>((low << 8) | high);
}

uint16_t HandshakeCrc(uint16_t seed, const uint8_t* data, std::size_t count)
{
    return static_cast<uint16_t>(Crc16Reflected(seed, data, count) ^ 0xFFFFu);
}

}  // namespace zel
