#pragma once
// One line of Motorola S-record or Intel HEX text, upper-case hexadecimal, CR LF ended.
#include <cstdint>
#include <span>
#include <string>

namespace zel::tools {

// S0 and S9/S5 use 2 address bytes, S3/S7 use 4.
std::string SRecordLine(char type, uint32_t address, unsigned addressBytes, std::span<const uint8_t> data);

std::string IntelHexLine(uint8_t recordType, uint16_t offset, std::span<const uint8_t> data);

}  // namespace zel::tools
