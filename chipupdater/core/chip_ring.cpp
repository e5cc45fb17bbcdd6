/*
 * Keeps received bytes in a circular buffer with one write and one read position. Bytes enter by
 * RingStore, or by a direct copy followed by RingAdvance, and leave through RingTake.
 */
#include "chipupdater/core/chip_ring.h"

#include <algorithm>

namespace zel::chip {

int32_t ChipRxRing::RingFirstPart(int32_t count) const
{
    return std::min(count, kRingSize - FRxWrite);
}

void ChipRxRing::RingAdvance(int32_t count)
{
    if (count <= 0) return;
    const int32_t first = RingFirstPart(count);
    // With FRxWrite at 16380 and count 10, four bytes fit before the end and the position becomes
    // 6.
    FRxWrite = first == count ? FRxWrite + count : count - first;
    if (FRxWrite >= kRingSize) FRxWrite = 0;
}

void ChipRxRing::RingStore(const uint8_t* data, int32_t count)
{
    if (count <= 0) return;
    const int32_t first = RingFirstPart(count);
    std::copy_n(data, first, FRxBuffer + FRxWrite);
    std::copy_n(data + first, count - first, FRxBuffer);
    RingAdvance(count);
}

int32_t ChipRxRing::RingUnread() const
{
    if (FRxWrite > FRxRead) return FRxWrite - FRxRead;
    if (FRxWrite < FRxRead) return kRingSize - FRxRead + FRxWrite;
    return 0;
}

uint8_t ChipRxRing::RingTake()
{
    // Does not test for an empty ring, so check RingUnread first.
    const uint8_t b = FRxBuffer[FRxRead];
    if (++FRxRead >= kRingSize) FRxRead = 0;
    return b;
}

void ChipRxRing::RingReset()
{
    FRxWrite = 0;
    FRxRead = 0;
}

}  // namespace zel::chip
