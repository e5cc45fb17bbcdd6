#pragma once
// The stand-in RF chip firmware and the Intel HEX text the chip updater carries.
#include <cstdint>
#include <string>
#include <vector>

namespace zel::tools {

// Chip memory from address 0, as long as the carried image covers (0x0000-0xF577).
std::vector<uint8_t> MakeChipStandin(uint64_t seed);

// Extended linear address, 16-byte data records (the last one shorter), start linear
// address 0x00000C01, end of file; CR LF ended.
std::string ChipIntelHexText(const std::vector<uint8_t>& memory);

}  // namespace zel::tools
