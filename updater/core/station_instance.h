#pragma once
// The name a line keeps its records, tally and journal entries under ($ZEL_LINE_INSTANCE, the
// service's instance). It goes into event lines, records and journal fields as it is, so a
// control character in it (a newline, an escape) could forge an event line or a field: such a
// name is refused before the line starts.
#include <optional>
#include <string>
#include <string_view>

namespace zel {

inline constexpr const char* kDefaultStationInstance = "default";

// The instance name from the variable's text (UTF-8): blanks at either end trimmed, empty
// (or unset) → "default". nullopt, with why in problem, when it holds a control character
// (C0, DEL, C1) or is not UTF-8.
std::optional<std::string> StationInstanceOf(std::string_view raw, std::string* problem);

}  // namespace zel
