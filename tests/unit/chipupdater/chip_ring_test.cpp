/*
 * Checks how the receive ring stores blocks, wraps at its end and hands bytes back. RingStore
 * advances FRxWrite and RingTake advances FRxRead, and equal positions mean nothing is unread. The
 * tests set these positions directly to start close to the end. The writer doesn't check the
 * reader, so a caller has to drain the ring before a full ring's worth of bytes arrives.
 */
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "chipupdater/core/chip_ring.h"

namespace {

using zel::chip::ChipRxRing;

std::vector<uint8_t> Ramp(std::size_t count, uint8_t first)
{
    std::vector<uint8_t> data(count);
    // The uint8_t values wrap from 255 to 0, so a long ramp repeats every 256 bytes.
    std::iota(data.begin(), data.end(), first);
    return data;
}

std::vector<uint8_t> TakeAll(ChipRxRing& ring)
{
    std::vector<uint8_t> out;
    // The unread count is read once, before the first take lowers it.
    for (int32_t n = ring.RingUnread(); n > 0; --n) out.push_back(ring.RingTake());
    return out;
}

TEST(ChipRxRing, StoresAcrossTheEndAndReadsInOrder)
{
    auto ring = std::make_unique<ChipRxRing>();
    ring->FRxWrite = ring->FRxRead = ChipRxRing::kRingSize - 4;
    const std::vector<uint8_t> data = Ramp(10, 1);
    // 4 of the 10 bytes fit before the end; the other 6 go to the start, which leaves the write
    // position at 6.
    EXPECT_EQ(ring->RingFirstPart(10), 4);
    ring->RingStore(data.data(), 10);
    EXPECT_EQ(ring->FRxWrite, 6);
    EXPECT_EQ(ring->RingUnread(), 10);
    EXPECT_EQ(TakeAll(*ring), data);
    EXPECT_EQ(ring->FRxRead, 6);
}

TEST(ChipRxRing, WritePositionWrapsToZeroAtTheEnd)
{
    struct Case {
        const char* name;
        int32_t start;
        int32_t count;
        int32_t write;
    };
    // The expected position is (start + count) modulo the ring size: 100 + kRingSize - 99 is one
    // past the end, so 1.
    const Case cases[] = {
        {"a whole ring from 0", 0, ChipRxRing::kRingSize, 0},
        {"up to the end exactly", 100, ChipRxRing::kRingSize - 100, 0},
        {"one short of the end", 100, ChipRxRing::kRingSize - 101, ChipRxRing::kRingSize - 1},
        {"one past the end", 100, ChipRxRing::kRingSize - 99, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ring = std::make_unique<ChipRxRing>();
        ring->FRxWrite = c.start;
        const std::vector<uint8_t> data(static_cast<std::size_t>(c.count), 0x55);
        ring->RingStore(data.data(), c.count);
        EXPECT_EQ(ring->FRxWrite, c.write);
    }
}

TEST(ChipRxRing, WriterOverrunsUnreadBytesWithoutLookingAtTheReader)
{
    auto ring = std::make_unique<ChipRxRing>();
    const std::vector<uint8_t> first = Ramp(ChipRxRing::kRingSize - 10, 0);
    ring->RingStore(first.data(), static_cast<int32_t>(first.size()));
    // The first 10 of these, A0 to A9, fill the ring; AA to B3 overwrite its start.
    const std::vector<uint8_t> more = Ramp(20, 0xA0);
    ring->RingStore(more.data(), 20);
    // The writer is now 10 bytes past the start: the reader sees those 10 and has lost the
    // rest of what it did not read (a ring's worth arrived ahead of it).
    EXPECT_EQ(ring->FRxWrite, 10);
    EXPECT_EQ(ring->RingUnread(), 10);
    EXPECT_EQ(TakeAll(*ring), std::vector<uint8_t>(more.begin() + 10, more.end()));
}

}  // namespace
