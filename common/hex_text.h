#pragma once
// Bytes as text: two upper-case hexadecimal digits each, as every byte dump of the programs,
// the stand-in and the tools writes them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel {

// Appends the byte as two upper-case hexadecimal digits.
void AppendHexByte(std::string& text, uint8_t byte);

// prefix, then "XX " per byte; bytes [maskFirst, maskFirst + maskCount) are written "** "
// so that an access code never reaches a log.
std::string HexDump(std::string_view prefix, const uint8_t* data, std::size_t count, std::size_t maskFirst = 0,
                    std::size_t maskCount = 0);

}  // namespace zel
