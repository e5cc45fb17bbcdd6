#pragma once
// Bytes from hex text, as byte strings are written in tables: "02 00 4F" -> {0x02, 0x00, 0x4F}.
// Text in double quotes is taken as ASCII: "02 \"AB\" 03" -> {0x02, 'A', 'B', 0x03}.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

inline std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
        } else if (text[i] == '"') {
            const std::size_t end = text.find('"', i + 1);
            bytes.insert(bytes.end(), text.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         text.begin() + static_cast<std::ptrdiff_t>(end));
            i = end + 1;
        } else {
            const std::size_t end = std::min(text.find_first_of(" \"", i), text.size());
            bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, end - i), nullptr, 16)));
            i = end;
        }
    }
    return bytes;
}

}  // namespace zel::test
