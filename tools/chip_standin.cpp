/*
 * Builds a chip memory image from a seed and turns such an image into Intel HEX text. The random
 * fill comes first and the fixed words and version text are laid over it, so the reverse order
 * would wipe them out. The start address record uses the same constant that is stored at offset 4,
 * which keeps the two in agreement.
 */
#include "tools/chip_standin.h"

#include <algorithm>
#include <array>

#include "sim/model/standin_layout.h"
#include "tools/fixed_random.h"
#include "tools/record_text.h"

namespace zel::tools {

namespace {

// Below 0x10000, so every offset fits a record's 16-bit address. It makes 3927 full records plus 8
// bytes, which go into a short last record at 0xF570.
constexpr uint32_t kImageLength = 0xF578;
constexpr uint32_t kRecordBytes = 16;
constexpr uint32_t kStackTop = 0x20001000u;
constexpr uint32_t kEntry = 0x00000C01u;  // odd: the chip's core runs compact code

constexpr uint8_t kData = 0x00;
constexpr uint8_t kEndOfFile = 0x01;
constexpr uint8_t kExtendedLinear = 0x04;
constexpr uint8_t kStartLinear = 0x05;

void PutWord(std::vector<uint8_t>& memory, uint32_t offset, uint32_t value)
{
    for (unsigned i = 0; i < 4; ++i) memory[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Most significant byte first, the reverse of PutWord: 0x00000C01 gives 00 00 0C 01.
std::array<uint8_t, 4> BigEndian(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

}  // namespace

std::vector<uint8_t> MakeChipStandin(uint64_t seed)
{
    std::vector<uint8_t> memory(kImageLength);
    FixedRandom random{seed};
    std::generate(memory.begin(), memory.end(), [&] { return random.Byte(); });
    PutWord(memory, 0, kStackTop);
    PutWord(memory, 4, kEntry);
    std::copy(standin::kChipVersionText.begin(), standin::kChipVersionText.end(),
              memory.begin() + standin::kChipVersionAddress);
    return memory;
}

std::string ChipIntelHexText(const std::vector<uint8_t>& memory)
{
    const std::array<uint8_t, 2> upperZero{0x00, 0x00};
    std::string text = IntelHexLine(kExtendedLinear, 0, upperZero);
    for (uint32_t offset = 0; offset < memory.size(); offset += kRecordBytes) {
        const auto length = std::min<std::size_t>(kRecordBytes, memory.size() - offset);
        text += IntelHexLine(kData, static_cast<uint16_t>(offset), {&memory[offset], length});
    }
    text += IntelHexLine(kStartLinear, 0, BigEndian(kEntry));
    text += IntelHexLine(kEndOfFile, 0, {});
    return text;
}

}  // namespace zel::tools
