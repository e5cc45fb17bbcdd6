/*
 * Moves received bytes through a fixed circular array: RingStore advances only the write index and
 * RingTake only the read index. Equal indices mean an empty ring, so RingStore keeps one slot
 * unused.
 */
#include "updater/core/rx_ring.h"

namespace zel {

int32_t RxRing::RingCount() const
{
    if (FRxWrite >= FRxRead) return FRxWrite - FRxRead;
    // Wrapped case: read at 16380 and write at 4 give 16384 - 16380 + 4 = 8 unread bytes.
    return kRxRingSize - FRxRead + FRxWrite;
}

uint8_t RxRing::RingTake()
{
    const uint8_t b = FRxBuffer[static_cast<std::size_t>(FRxRead)];
    if (++FRxRead >= kRxRingSize) FRxRead = 0;
    return b;
}

std::vector<uint8_t> RxRing::RingPeek(int32_t max) const
{
    std::vector<uint8_t> bytes;
    const int32_t count = RingCount() < max ? RingCount() : max;
    for (int32_t k = 0; k < count; ++k)
        bytes.push_back(FRxBuffer[static_cast<std::size_t>((FRxRead + k) % kRxRingSize)]);
    return bytes;
}

int32_t RxRing::RingStore(const uint8_t* data, int32_t count)
{
    const int32_t room = kRxRingSize - 1 - RingCount();
    const int32_t n = count < room ? count : room;
    for (int32_t i = 0; i < n; ++i) {
        FRxBuffer[static_cast<std::size_t>(FRxWrite)] = data[i];
        if (++FRxWrite >= kRxRingSize) FRxWrite = 0;
    }
    return n > 0 ? n : 0;
}

void RxRing::RingFlush()
{
    FRxWrite = 0;
    FRxRead = 0;
}

}  // namespace zel
