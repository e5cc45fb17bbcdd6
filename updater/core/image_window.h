#pragma once
// The address window of the firmware image: image byte k holds address start + k.
#include <cstdint>
#include <string>

namespace zel::image {

struct ImageWindow {
    uint32_t start = 0;
    uint32_t end = 0;  // last address, inclusive

    uint32_t Size() const { return end - start + 1; }
    bool Contains(uint32_t address) const { return address >= start && address <= end; }
    // True when all length bytes from address lie inside the window.
    bool Holds(uint32_t address, uint32_t length) const { return Contains(address) && length <= end - address + 1; }
};

// How a load went. outOfRange: a record lay outside the window (and not in the silent
// range); the loader stopped there and the user must be told.
// problem names the first fault in plain words, its line counted from 1 (0: none, or no line).
struct LoadResult {
    int result = 1;  // 1 success, 0 failure
    uint32_t storedBytes = 0;
    bool outOfRange = false;
    int problemLine = 0;
    std::string problem;
};

// Records outside the window whose address bits 8 to 19 are all ones are skipped silently.
constexpr bool InSilentRange(uint32_t address)
{
    return (address & 0xFFF00u) == 0xFFF00u;
}

}  // namespace zel::image
