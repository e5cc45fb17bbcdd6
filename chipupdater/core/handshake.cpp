/*
 * Lays the code at positions 0 to 8 and the challenge bytes at 9 and 10, then runs HandshakeCrc
 * over all eleven; a different order would change the answer.
 */
#include "chipupdater/core/handshake.h"

#include <algorithm>

#include "common/crc16.h"

namespace zel::chip {

uint16_t HandshakeAnswer(uint16_t seed, const std::array<uint8_t, kProgramModeCodeLength>& code, uint8_t challenge1,
                         uint8_t challenge2)
{
    std::array<uint8_t, kProgramModeCodeLength + 2> buffer{};
    std::copy(code.begin(), code.end(), buffer.begin());
    buffer[kProgramModeCodeLength] = challenge1;
    buffer[kProgramModeCodeLength + 1] = challenge2;
    return HandshakeCrc(seed, buffer.data(), buffer.size());
}

}  // namespace zel::chip
