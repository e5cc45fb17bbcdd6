#pragma once
// The two frame families on the reader's line, as the reader builds them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel::sim {

using Bytes = std::vector<uint8_t>;

// Reader frame: STX, 0x00, letter (request) or status (reply), L, data, ETX, checksum, CR.
Bytes BuildReaderFrame(uint8_t letterOrStatus, const Bytes& data);

// Chip frame: 0xBB, type, code, N (2, high first), N payload bytes, 0x7E,
// CRC-16/CCITT-FALSE of everything from the type through the 0x7E, high byte first.
// Every chip reply has this form.
Bytes BuildChipFrame(uint8_t type, uint8_t code, const Bytes& payload);

// The block frame carries neither code nor length: 0xBB 'W', address (2), data, 0x7E, CRC.
Bytes BuildChipBlockFrame(uint16_t address, const Bytes& data);

// The program-mode command: letter "N", code 0x9B and the 9 digits of the access code.
inline constexpr uint8_t kLetterN = 0x4E;
inline constexpr uint8_t kCodeProgramMode = 0x9B;
inline constexpr std::size_t kAccessCodeLength = 9;

inline constexpr uint8_t kChipStart = 0xBB;
inline constexpr uint8_t kChipEnd = 0x7E;
inline constexpr uint8_t kChipTypeControl = 0x00;
inline constexpr uint8_t kChipTypeBlock = 0x57;  // "W"
inline constexpr uint8_t kChipTypeBurst = 0x58;  // "X"
inline constexpr uint8_t kChipCodeBegin = 0xB1;
inline constexpr uint8_t kChipCodeEnd = 0x08;

}  // namespace zel::sim
