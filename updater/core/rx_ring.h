#pragma once
// The link's receive ring: bytes from the port are stored at the write index and taken
// at the read index. The fields carry the link's own names because the link embeds this
// type and the boot replies are read at fixed positions of FRxBuffer after a flush.
#include <array>
#include <cstdint>
#include <vector>

namespace zel {

struct RxRing {
    static constexpr int32_t kRxRingSize = 16384;

    std::array<uint8_t, kRxRingSize> FRxBuffer{};
    int32_t FRxWrite = 0;  // where the next received byte goes
    int32_t FRxRead = 0;   // the next unread byte

    // Unread bytes; at most kRxRingSize - 1, because a full ring would look empty.
    int32_t RingCount() const;
    // The next unread byte. The caller has counted first: an empty ring is not checked.
    uint8_t RingTake();
    // Up to max unread bytes from the next one on, left in the ring: a reply judged before
    // it is complete.
    std::vector<uint8_t> RingPeek(int32_t max) const;
    // Stores as many of the bytes as fit without overwriting unread ones; returns that number.
    int32_t RingStore(const uint8_t* data, int32_t count);
    // Discards every unread byte and starts again at index 0.
    void RingFlush();
};

}  // namespace zel
