#pragma once
// The chip updater without its window. A caller that has no window to show (an updater run
// headless) asks for it through the environment, so the command line stays what it always
// was: ZEL_CHIP_HEADLESS=1 beside "-COM n" or "-BOOT -COM n". Header only: the updater may
// include it to set the variable without linking anything of the chip updater.
#include <cstddef>
#include <string_view>

namespace zel {

inline constexpr char kChipHeadlessVariable[] = "ZEL_CHIP_HEADLESS";
inline constexpr char kChipHeadlessOn[] = "1";

// Whether the variable's value (null when it is not set) asks for the run without a window:
// "1", blanks around it allowed, as ZEL_UNATTENDED and ZEL_STATUS_LINES are read.
constexpr bool ChipHeadlessRequested(const char* value)
{
    if (value == nullptr) return false;
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    std::string_view text(value);
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return false;
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    return text == kChipHeadlessOn;
}

}  // namespace zel
