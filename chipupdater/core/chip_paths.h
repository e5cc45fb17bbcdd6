#pragma once
// Files the chip updater keeps beside itself, named after its own path.
#include <string>
#include <string_view>

namespace zel {

// The settings file: the program path with its file name's extension replaced by "ini",
// or ".ini" appended when the file name has no "." (dots in folder names do not count,
// as programs here usually have no extension).
std::string ChipIniFileNameOf(std::string_view programPath);

// The log file beside the program: its folder and "ZELCHIPFWUpdate.log".
std::string ChipLogFileNameOf(std::string_view programPath);

}  // namespace zel
