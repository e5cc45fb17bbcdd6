#pragma once
// Bytes from hex text, as byte strings are written in tables: "02 00 4F" -> {0x02, 0x00, 0x4F}.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace zel::test {

inline std::vector<uint8_t> Hex(const std::string& text)
{
    std::istringstream in(text);
    std::vector<uint8_t> bytes;
    std::string item;
    while (in >> item)
        bytes.push_back(static_cast<uint8_t>(std::stoul(item, nullptr, 16)));
    return bytes;
}

}  // namespace zel::test
