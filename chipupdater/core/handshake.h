#pragma once
// The answer of the unlock exchange: the reader sends a two-byte challenge, the program
// answers with a CRC over the access code and the challenge from a seed both sides know.
#include <array>
#include <cstdint>

namespace zel::chip {

inline constexpr std::size_t kProgramModeCodeLength = 9;

// HandshakeCrc(seed, the nine code digits followed by challenge1 and challenge2).
// challenge1 and challenge2 are the reply's third and fourth data bytes.
uint16_t HandshakeAnswer(uint16_t seed, const std::array<uint8_t, kProgramModeCodeLength>& code, uint8_t challenge1,
                         uint8_t challenge2);

}  // namespace zel::chip
