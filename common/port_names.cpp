/*
 * Converts between port numbers and their names, throwing on text that holds no usable number.
 */
#include "common/port_names.h"

#include <charconv>
#include <stdexcept>

namespace zel {

std::string PortNameOf(int n)
{
    return "COM" + std::to_string(n);
}

int PortNumberOf(const std::string& text)
{
    const std::string digits = text.size() > 3 ? text.substr(3) : std::string{};
    // Surrounding blanks are tolerated, as the platform's integer conversion does.
    const auto first = digits.find_first_not_of(' ');
    const auto last = digits.find_last_not_of(' ');
    if (first == std::string::npos) throw std::invalid_argument("'" + text + "' is not a port name");
    const char* begin = digits.data() + first;
    const char* end = digits.data() + last + 1;
    // std::from_chars takes a minus sign but no plus, so a plus is stepped over here.
    if (*begin == '+') ++begin;
    int value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // For "COM12x" parsing stops at the x, short of end; ec reports missing digits or a value
    // beyond int.
    if (ec != std::errc{} || ptr != end) throw std::invalid_argument("'" + text + "' is not a port name");
    return value;
}

}  // namespace zel
