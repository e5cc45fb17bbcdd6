/*
 * Adds up a frame's bytes modulo 256; for L = 2 that is offsets 0 to 6.
 */
#include "common/frame_checksum.h"

namespace zel {

uint8_t FrameChecksum(const uint8_t* frame)
{
    const std::size_t count = std::size_t{frame[3]} + 5;
    uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
    return sum;
}

}  // namespace zel
