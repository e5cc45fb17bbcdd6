#pragma once
// The byte lines of the log: each byte as two upper-case hexadecimal digits and a blank.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel {

// prefix, then "XX " per byte; bytes [maskFirst, maskFirst + maskCount) are written "** "
// so that an access code never reaches a log.
std::string HexDump(std::string_view prefix, const uint8_t* data, std::size_t count,
                    std::size_t maskFirst = 0, std::size_t maskCount = 0);

}  // namespace zel
