/*
 * Does the arithmetic of an update: how many blocks to erase and program, which blocks hold data,
 * and the progress and text that go with them. Image ends are inclusive throughout.
 */
#include "updater/core/boot_plan.h"

#include <algorithm>
#include <cstdio>

namespace zel::boot {

uint32_t EraseBlockCount(uint32_t imageStart, uint32_t imageEnd, bool keepTop)
{
    // A block begun counts whole: an end offset of kEraseBlockSize - 1 gives 1 block,
    // kEraseBlockSize gives 2.
    const uint32_t all = (imageEnd - imageStart) / kEraseBlockSize + 1;
    const uint32_t kept = keepTop ? kKeptTopSize / kEraseBlockSize : 0;
    return all > kept ? all - kept : 0;
}

uint32_t ProgramBlockCount(uint32_t imageStart, uint32_t imageEnd, bool keepTop)
{
    // Computed in 64 bits: a window reaching 0xFFFFFFFF from 0 would not fit in 32.
    const uint64_t size = uint64_t{imageEnd} - imageStart + 1;
    const uint64_t kept = keepTop ? kKeptTopSize : 0;
    return size > kept ? static_cast<uint32_t>((size - kept) / kProgramBlockSize) : 0;
}

bool BlockHasData(const uint8_t* block, std::size_t count)
{
    // 0xFF counts as blank, and an empty range has no data.
    return std::any_of(block, block + count, [](uint8_t b) { return b != 0xFF; });
}

int GaugeValue(uint32_t index, uint32_t count)
{
    if (count == 0) return 100;
    // index starts at 0: with count 8, index 0 gives 12 and index 7 gives 100.
    return static_cast<int>((static_cast<double>(index) + 1.0) * 100.0 / count);
}

std::pair<bool, bool> IdCodeOrder(bool code1First)
{
    return {code1First, !code1First};
}

uint16_t NewBitRateField(int32_t bpsSpeed)
{
    // Whole hundreds only: 115200 becomes 1152, which SpeedLine turns back into 115200.
    return static_cast<uint16_t>(bpsSpeed / 100);
}

std::string SpeedLine(uint16_t rateField)
{
    return "SPEED :" + std::to_string(uint32_t{rateField} * 100);
}

std::string EraseFailureLine(uint32_t index)
{
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(index));
    return std::to_string(index) + "Erase 失敗 : 0x" + hex;
}

}  // namespace zel::boot
