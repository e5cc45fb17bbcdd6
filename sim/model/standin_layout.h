#pragma once
// Where the stand-in firmware images keep their identity, and the memory windows they
// fill. The image generator writes these texts; the reader stand-in reads them back from
// what was written, so a wrong write shows as a wrong version.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zel::standin {

// RX231 user flash: 256 KiB at the top of the address space.
inline constexpr uint32_t kRxFlashStart = 0xFFFC0000u;
inline constexpr uint32_t kRxFlashEnd = 0xFFFFFFFFu;  // inclusive
inline constexpr uint32_t kRxFlashSize = kRxFlashEnd - kRxFlashStart + 1u;

// The top 16 KiB (vectors) lies outside the area the flash CRC covers.
inline constexpr uint32_t kRxTopBlockStart = 0xFFFFC000u;
inline constexpr uint32_t kRxCrcAreaStart = kRxFlashStart;
inline constexpr uint32_t kRxCrcAreaEnd = 0xFFFFBFFFu;  // inclusive
inline constexpr uint32_t kRxCrcAreaSize = kRxCrcAreaEnd - kRxCrcAreaStart + 1u;

// RF chip memory: 64 KiB from address 0.
inline constexpr uint32_t kChipMemorySize = 0x10000u;

// Version texts are 9 ASCII bytes. The first four characters of the ROM and chip texts
// are equal on purpose: the updater judges success by them.
inline constexpr std::size_t kVersionTextLength = 9;

inline constexpr uint32_t kRomVersionAddress = 0xFFFC0100u;  // inside the CRC area
inline constexpr std::string_view kRomVersionText = "2.10R231 ";
inline constexpr uint32_t kChipVersionAddress = 0x0100u;
inline constexpr std::string_view kChipVersionText = "2.10CHIP ";

// What a reader reports before it is updated.
inline constexpr std::string_view kOldRomVersionText = "2.05R231 ";
inline constexpr std::string_view kOldChipVersionText = "2.05CHIP ";

// The supported model, as the reader reports it (9 characters).
inline constexpr std::string_view kModelText = "KDX48    ";

static_assert(kRomVersionText.size() == kVersionTextLength);
static_assert(kChipVersionText.size() == kVersionTextLength);
static_assert(kOldRomVersionText.size() == kVersionTextLength);
static_assert(kOldChipVersionText.size() == kVersionTextLength);
static_assert(kModelText.size() == kVersionTextLength);
static_assert(kRomVersionText.substr(0, 4) == kChipVersionText.substr(0, 4));
static_assert(kRomVersionAddress >= kRxCrcAreaStart && kRomVersionAddress + kVersionTextLength - 1 <= kRxCrcAreaEnd);
static_assert(kChipVersionAddress + kVersionTextLength <= kChipMemorySize);

}  // namespace zel::standin
