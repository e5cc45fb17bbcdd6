#pragma once
// The chip link's receive ring. The writer does not look at the read position: bytes
// not yet parsed are overwritten when more than a ring's worth arrives ahead of the
// receiver (the receiver then sees the newest bytes).
#include <cstdint>

namespace zel::chip {

struct ChipRxRing {
    static constexpr int32_t kRingSize = 16384;

    uint8_t FRxBuffer[kRingSize] = {};
    int32_t FRxWrite = 0;  // next write position, 0..16383
    int32_t FRxRead = 0;   // next position the receiver reads, 0..16383

    // Where the next count bytes go: first part at FRxWrite (firstCount bytes), the rest
    // at the start of the ring. Store the bytes there, then call RingAdvance(count).
    // count is at most kRingSize.
    int32_t RingFirstPart(int32_t count) const;
    void RingAdvance(int32_t count);
    // Copies count (<= kRingSize) bytes in and advances.
    void RingStore(const uint8_t* data, int32_t count);

    // Unread bytes: FRxWrite - FRxRead when the writer is ahead, the wrapped distance when
    // it is behind, 0 when they meet.
    int32_t RingUnread() const;
    uint8_t RingTake();  // the byte at FRxRead; advances and wraps
    void RingReset();    // both positions to 0
};

}  // namespace zel::chip
