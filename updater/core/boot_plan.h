#pragma once
// How the boot-mode programmer walks the user area: erase and programming blocks, the
// top 16 KiB that a normal update leaves alone, the gauge, the order of the ID codes
// and the log lines that name blocks and rates.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace zel::boot {

inline constexpr uint32_t kEraseBlockSize = 0x800;
inline constexpr uint32_t kProgramBlockSize = 256;
// The top of the user area (vectors and the boot-time settings) that a normal update keeps.
inline constexpr uint32_t kKeptTopSize = 0x4000;

// Erase blocks from imageStart: (imageEnd - imageStart) / 0x800 + 1, less the top 16 KiB
// with keepTop (128 or 120 for the RX231 user area).
uint32_t EraseBlockCount(uint32_t imageStart, uint32_t imageEnd, bool keepTop);

// 256-byte programming blocks from imageStart (1024, or 960 with keepTop).
uint32_t ProgramBlockCount(uint32_t imageStart, uint32_t imageEnd, bool keepTop);

constexpr uint32_t EraseBlockAddress(uint32_t imageStart, uint32_t index)
{
    return imageStart + index * kEraseBlockSize;
}
constexpr uint32_t ProgramBlockAddress(uint32_t imageStart, uint32_t index)
{
    return imageStart + index * kProgramBlockSize;
}

// True when any of the count bytes differs from 0xFF (an erased flash byte): only such
// blocks are sent.
bool BlockHasData(const uint8_t* block, std::size_t count);

// Gauge after block index of count: (index + 1) * 100 / count, truncated.
int GaugeValue(uint32_t index, uint32_t count);

// Which ID code is tried first and second: true stands for IdCode1. The normal update
// tries IdCode1 first, rewrite mode IdCode2.
std::pair<bool, bool> IdCodeOrder(bool code1First);

// The rate field of the new-bit-rate packet: BPSspeed in units of 100 bit/s, low 16 bits.
uint16_t NewBitRateField(int32_t bpsSpeed);

// "SPEED :115200" for the rate field 1152.
std::string SpeedLine(uint16_t rateField);

// "2Erase 失敗 : 0x00000002" for the block with loop index 2.
std::string EraseFailureLine(uint32_t index);

}  // namespace zel::boot
