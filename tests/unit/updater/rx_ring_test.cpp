// The receive ring: counting, order across the end of the buffer, flush, and no silent
// overwrite of unread bytes.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "updater/core/rx_ring.h"

namespace {

using zel::RxRing;
constexpr int32_t kSize = RxRing::kRxRingSize;

std::vector<uint8_t> Sequence(int count, uint8_t first)
{
    std::vector<uint8_t> bytes(static_cast<std::size_t>(count));
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

std::vector<uint8_t> TakeAll(RxRing& ring)
{
    std::vector<uint8_t> out;
    while (ring.RingCount() > 0) out.push_back(ring.RingTake());
    return out;
}

TEST(RxRing, BytesStoredAcrossTheEndComeBackInArrivalOrder)
{
    RxRing ring;
    ring.FRxWrite = kSize - 4;
    ring.FRxRead = kSize - 4;
    const std::vector<uint8_t> bytes = Sequence(10, 0x40);

    EXPECT_EQ(ring.RingStore(bytes.data(), 10), 10);
    EXPECT_EQ(ring.FRxWrite, 6);
    EXPECT_EQ(ring.RingCount(), 10);  // write index now below read index
    // A look ahead across the end takes nothing.
    EXPECT_EQ(ring.RingPeek(6), Sequence(6, 0x40));
    EXPECT_EQ(ring.RingPeek(99), bytes);
    EXPECT_EQ(ring.RingCount(), 10);
    EXPECT_EQ(TakeAll(ring), bytes);
    EXPECT_TRUE(ring.RingPeek(3).empty());
    EXPECT_EQ(ring.FRxRead, 6);
}

TEST(RxRing, CountFollowsBothIndexOrders)
{
    struct Case {
        int32_t write, read, count;
    };
    const Case cases[] = {{0, 0, 0}, {17, 0, 17}, {5, kSize - 3, 8}, {kSize - 1, 0, kSize - 1}, {100, 100, 0}};
    for (const Case& c : cases) {
        RxRing ring;
        ring.FRxWrite = c.write;
        ring.FRxRead = c.read;
        EXPECT_EQ(ring.RingCount(), c.count) << "write " << c.write << " read " << c.read;
    }
}

TEST(RxRing, FlushDiscardsUnreadBytesAndRestartsAtZero)
{
    RxRing ring;
    ring.FRxWrite = kSize - 2;
    ring.FRxRead = kSize - 2;
    const std::vector<uint8_t> stale = Sequence(5, 1);
    ring.RingStore(stale.data(), 5);

    ring.RingFlush();
    EXPECT_EQ(ring.RingCount(), 0);
    EXPECT_EQ(ring.FRxWrite, 0);
    EXPECT_EQ(ring.FRxRead, 0);

    // The next reply lies at the fixed positions from index 0 on.
    const std::vector<uint8_t> reply = {0x06, 0x30, 0x31};
    ring.RingStore(reply.data(), 3);
    EXPECT_EQ(ring.FRxBuffer[0], 0x06);
    EXPECT_EQ(ring.FRxBuffer[2], 0x31);
}

TEST(RxRing, BytesThatDoNotFitAreDroppedNotOverwritten)
{
    RxRing ring;
    const std::vector<uint8_t> first = Sequence(kSize - 10, 0);
    ASSERT_EQ(ring.RingStore(first.data(), kSize - 10), kSize - 10);

    const std::vector<uint8_t> more(20, 0xEE);
    EXPECT_EQ(ring.RingStore(more.data(), 20), 9);  // one slot stays free
    EXPECT_EQ(ring.RingCount(), kSize - 1);
    // The oldest unread byte is still the first one stored.
    EXPECT_EQ(ring.RingTake(), first[0]);
    EXPECT_EQ(ring.RingTake(), first[1]);
}

}  // namespace
