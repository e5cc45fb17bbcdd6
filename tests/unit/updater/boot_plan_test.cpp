// The walk over the user area: block counts and addresses with and without the kept top,
// skipped blocks, the gauge and the lines that name blocks and rates.
#include "updater/core/boot_plan.h"

#include <gtest/gtest.h>

#include <array>

namespace zel::boot {
namespace {

// Checks the arithmetic that turns a memory range into erase and programming steps, and the
// progress and log text built from those steps. Both walks start at the same address but use
// different block sizes, and they must end on the same byte, or the updater would program memory
// it had not erased.
constexpr uint32_t kStart = 0xFFFC0000u;
constexpr uint32_t kEnd = 0xFFFFFFFFu;
constexpr uint32_t kTop = 0xFFFFC000u;

TEST(BootPlan, GeometryWithAndWithoutTheKeptTop)
{
    struct Case {
        bool keepTop;
        uint32_t eraseBlocks, lastEraseBlock, programBlocks, lastProgramBlock;
    };
    // The area is 0x40000 bytes: 128 erase blocks of 0x800 or 1024 programming blocks of 0x100.
    // Keeping the top 0x4000 bytes takes away 8 and 64 of them.
    const Case cases[] = {
        {true, 120, 0xFFFFB800u, 960, 0xFFFFBF00u},
        {false, 128, 0xFFFFF800u, 1024, 0xFFFFFF00u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keepTop ? "keepTop" : "whole area");
        const uint32_t erase = EraseBlockCount(kStart, kEnd, c.keepTop);
        const uint32_t program = ProgramBlockCount(kStart, kEnd, c.keepTop);
        // ASSERT, since a count of 0 would make the count - 1 below wrap around.
        ASSERT_EQ(erase, c.eraseBlocks);
        ASSERT_EQ(program, c.programBlocks);
        EXPECT_EQ(EraseBlockAddress(kStart, 0), kStart);
        EXPECT_EQ(EraseBlockAddress(kStart, 1), 0xFFFC0800u);
        EXPECT_EQ(EraseBlockAddress(kStart, erase - 1), c.lastEraseBlock);
        EXPECT_EQ(ProgramBlockAddress(kStart, 1), 0xFFFC0100u);
        EXPECT_EQ(ProgramBlockAddress(kStart, program - 1), c.lastProgramBlock);
        // The last byte each walk touches: just below the kept top, or the end of the area.
        const uint32_t lastByte = c.keepTop ? kTop - 1 : kEnd;
        // Compares last bytes, as the address after the area's end would wrap to 0 in 32 bits.
        EXPECT_EQ(EraseBlockAddress(kStart, erase - 1) + (kEraseBlockSize - 1), lastByte);
        EXPECT_EQ(ProgramBlockAddress(kStart, program - 1) + (kProgramBlockSize - 1), lastByte);
    }
}

TEST(BootPlan, OnlyBlocksWithAByteOtherThan0xFFHoldData)
{
    std::array<uint8_t, 256> block;
    block.fill(0xFF);
    EXPECT_FALSE(BlockHasData(block.data(), block.size()));
    EXPECT_FALSE(BlockHasData(block.data(), 0));

    block[255] = 0xFE;
    EXPECT_TRUE(BlockHasData(block.data(), block.size()));
    EXPECT_FALSE(BlockHasData(block.data(), 255)) << "only the counted bytes matter";

    block.fill(0xFF);
    block[0] = 0x00;
    EXPECT_TRUE(BlockHasData(block.data(), block.size()));
}

TEST(BootPlan, GaugeTruncatesThePercentage)
{
    struct Case {
        uint32_t index, count;
        int gauge;
    };
    // The index is zero-based and counts as done: (index + 1) * 100 / count. So 95 of 1024 gives
    // 9600 / 1024 = 9, and 100 appears only at the last block.
    const Case cases[] = {
        {0, 960, 0},   {0, 1024, 0},   {95, 1024, 9},   {9, 1024, 0},     {10, 1024, 1},
        {95, 960, 10}, {958, 960, 99}, {959, 960, 100}, {1022, 1024, 99}, {1023, 1024, 100},
    };
    for (const auto& c : cases) EXPECT_EQ(GaugeValue(c.index, c.count), c.gauge) << c.index << "/" << c.count;
}

TEST(BootPlan, RateFieldAndSpeedLine)
{
    // The rate is divided by 100 and the remainder dropped, then cut to 16 bits: 7000000 gives
    // 70000, which wraps to 4464.
    const std::pair<int32_t, uint16_t> fields[] = {
        {115200, 1152}, {19200, 192}, {38400, 384}, {115299, 1152}, {7000000, 70000 - 65536}};
    for (auto [bps, field] : fields) EXPECT_EQ(NewBitRateField(bps), field) << bps;
    EXPECT_EQ(SpeedLine(1152), "SPEED :115200");
    EXPECT_EQ(SpeedLine(96), "SPEED :9600");
}

TEST(BootPlan, EraseFailureLineNamesTheLoopIndexTwice)
{
    // Both numbers are the block's index, first in decimal, then as eight hex digits (119 = 0x77);
    // the second is not a flash address.
    EXPECT_EQ(EraseFailureLine(2), "2Erase 失敗 : 0x00000002");
    EXPECT_EQ(EraseFailureLine(5), "5Erase 失敗 : 0x00000005");
    EXPECT_EQ(EraseFailureLine(119), "119Erase 失敗 : 0x00000077");
}

}  // namespace
}  // namespace zel::boot
