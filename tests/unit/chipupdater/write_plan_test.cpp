// Which chip frames the write sequence sends for a list of data records.
#include <gtest/gtest.h>

#include <vector>

#include "chipupdater/core/write_plan.h"

namespace {

using Kind = zel::ChipSend::Kind;

zel::HexRecord Record(uint32_t address)
{
    zel::HexRecord r;
    r.address = address;
    r.count = 16;
    for (int k = 0; k < 16; ++k) r.data[k] = static_cast<uint8_t>(address / 16 + k);
    return r;
}

std::vector<zel::HexRecord> Consecutive(uint32_t from, int count)
{
    std::vector<zel::HexRecord> records;
    for (int i = 0; i < count; ++i) records.push_back(Record(from + 16 * i));
    return records;
}

// "B" for a burst, "b" for a block, with the address.
std::vector<std::pair<char, uint32_t>> Shape(const std::vector<zel::ChipSend>& plan)
{
    std::vector<std::pair<char, uint32_t>> shape;
    for (const zel::ChipSend& s : plan) shape.emplace_back(s.kind == Kind::Burst ? 'B' : 'b', s.address);
    return shape;
}

TEST(ChipWritePlan, WholeConsecutiveImageGoesOutInBursts)
{
    const std::vector<zel::HexRecord> records = Consecutive(0, 3928);
    const std::vector<zel::ChipSend> plan = zel::PlanChipWrite(records, true);
    ASSERT_EQ(plan.size(), 491u);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        ASSERT_EQ(plan[i].kind, Kind::Burst) << i;
        ASSERT_EQ(plan[i].address, 0x80 * i) << i;
        ASSERT_EQ(plan[i].data.size(), 128u) << i;
        ASSERT_EQ(plan[i].replyTimeout, 500u) << i;
    }
    EXPECT_EQ(plan.back().address, 0xF500u);
    // The burst carries its 8 records' data in order.
    std::vector<uint8_t> expected;
    for (int i = 0; i < 8; ++i) expected.insert(expected.end(), records[8 + i].data.begin(), records[8 + i].data.end());
    EXPECT_EQ(plan[1].data, expected);
}

TEST(ChipWritePlan, RewriteModeSendsEveryRecordAsItsOwnBlock)
{
    zel::ChipWritePlanner planner(false);
    for (const zel::HexRecord& r : Consecutive(0, 20)) {
        const std::vector<zel::ChipSend> due = planner.Add(r);
        ASSERT_EQ(due.size(), 1u);
        EXPECT_EQ(due[0].kind, Kind::Block);
        EXPECT_EQ(due[0].address, r.address);
        EXPECT_EQ(due[0].data, std::vector<uint8_t>(r.data.begin(), r.data.end()));
        EXPECT_EQ(due[0].replyTimeout, 500u);
    }
    EXPECT_TRUE(planner.Finish().empty());
}

TEST(ChipWritePlan, GapTurnsItsBatchAndEveryLaterOneIntoBlocks)
{
    // Batch 1 consecutive from 0; batch 2 jumps by 16 after its third record; batch 3 is
    // consecutive in itself but the run is not picked up again.
    std::vector<zel::HexRecord> records = Consecutive(0, 8);
    for (const zel::HexRecord& r : Consecutive(0x80, 3)) records.push_back(r);
    for (const zel::HexRecord& r : Consecutive(0xC0, 5)) records.push_back(r);
    for (const zel::HexRecord& r : Consecutive(0x200, 8)) records.push_back(r);
    const std::vector<zel::ChipSend> plan = zel::PlanChipWrite(records, true);
    ASSERT_EQ(plan.size(), 1u + 8u + 8u);
    EXPECT_EQ(plan[0].kind, Kind::Burst);
    for (std::size_t i = 1; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i].kind, Kind::Block) << i;
        EXPECT_EQ(plan[i].replyTimeout, 200u) << i;
        EXPECT_EQ(plan[i].data.size(), 16u) << i;
    }
    EXPECT_EQ(plan[4].address, 0xC0u);
    EXPECT_EQ(plan[9].address, 0x200u);
}

TEST(ChipWritePlan, RemainderAndRunStartAndEndOfTheAddressRange)
{
    using Shape_t = std::vector<std::pair<char, uint32_t>>;
    // 10 records: one burst, then the last two as blocks once the image has ended.
    zel::ChipWritePlanner planner(true);
    for (const zel::HexRecord& r : Consecutive(0, 10)) {
        const auto due = planner.Add(r);
        EXPECT_EQ(due.empty(), r.address != 0x70) << r.address;
    }
    const std::vector<zel::ChipSend> rest = planner.Finish();
    EXPECT_EQ(Shape(rest), (Shape_t{{'b', 0x80}, {'b', 0x90}}));
    EXPECT_EQ(rest[0].replyTimeout, 200u);

    // The run starts at the first record, wherever that is.
    EXPECT_EQ(Shape(zel::PlanChipWrite(Consecutive(0x1000, 8), true)), (Shape_t{{'B', 0x1000}}));

    // A run that would pass 0xFFFF: the batch starting at 0x10000 is sent as blocks.
    const std::vector<zel::ChipSend> top = zel::PlanChipWrite(Consecutive(0xFF80, 16), true);
    ASSERT_EQ(top.size(), 9u);
    EXPECT_EQ(top[0].kind, Kind::Burst);
    EXPECT_EQ(top[1].kind, Kind::Block);
    EXPECT_EQ(top[1].address, 0x10000u);
}

}  // namespace
