#pragma once
// Small helpers for the reader stand-in's tests: bytes from hex text, a configured reader.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "sim/model/reader_config.h"

namespace zel::sim::test {

// "02 00 4F" -> {0x02, 0x00, 0x4F}; text in double quotes inside the string is taken as ASCII:
// "02 \"AB\" 03" -> {0x02, 'A', 'B', 0x03}.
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
            bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
            i += 2;
        }
    }
    return bytes;
}

inline InstallationValues TestInstallation()
{
    InstallationValues v;
    v.programModeCode = "314159265";
    v.idCode1 = "ABCDEFGHIJKLMNOP";
    v.idCode2 = "0123456789abcdef";
    v.handshakeSeed0 = 0x1D0F;
    v.handshakeSeed1 = 0xA5C3;
    return v;
}

inline ReaderConfig TestConfig()
{
    ReaderConfig config;
    config.installation = TestInstallation();
    return config;
}

}  // namespace zel::sim::test
