#pragma once
// Both programs name serial ports "COM" followed by a number.
#include <string>

namespace zel {

// "COM" followed by the decimal n.
std::string PortNameOf(int n);

// The integer written from the fourth character on ("COM12" gives 12). Throws
// std::invalid_argument when no whole number stands there.
int PortNumberOf(const std::string& text);

}  // namespace zel
