/*
 * Turns image records into block and burst sends. Add queues records in normal mode and hands each
 * full batch to SendBatch, which compares it with the expected address run; Finish must follow the
 * last Add, or a partly filled batch is lost.
 */
#include "chipupdater/core/write_plan.h"

namespace zel {
namespace {

constexpr uint32_t kRunLimit = 0x10000;

ChipSend Block(const HexRecord& record, uint32_t replyTimeout)
{
    return {ChipSend::Kind::Block, record.address,
            std::vector<uint8_t>(record.data.begin(), record.data.begin() + record.count), replyTimeout};
}

}  // namespace

std::vector<ChipSend> ChipWritePlanner::Add(const HexRecord& record)
{
    if (!FSeenFirst) {
        FSeenFirst = true;
        FNextAddress = record.address;
    }
    if (!FNormalMode) return {Block(record, kRewriteBlockReplyTimeout)};
    FBatch.push_back(record);
    if (FBatch.size() < kChipBatchRecords) return {};
    return SendBatch();
}

std::vector<ChipSend> ChipWritePlanner::SendBatch()
{
    std::size_t matched = 0;
    // Tested once per batch: a batch starting at 0xFF80 can still be a burst, and the next one,
    // expected at 0x10000, goes out as blocks.
    if (FNextAddress < kRunLimit) {
        for (const HexRecord& r : FBatch) {
            // Records at 0x1000, 0x1010, 0x1020 and 0x1040 match three times and leave
            // FNextAddress at 0x1030.
            if (r.address != FNextAddress) break;
            FNextAddress += 16;
            ++matched;
        }
    }
    std::vector<ChipSend> sends;
    if (matched == kChipBatchRecords) {
        ChipSend burst{ChipSend::Kind::Burst, FBatch.front().address, {}, kBurstReplyTimeout};
        // Takes each record's whole data, where Block stops at record.count.
        for (const HexRecord& r : FBatch) burst.data.insert(burst.data.end(), r.data.begin(), r.data.end());
        sends.push_back(std::move(burst));
    } else {
        for (const HexRecord& r : FBatch) sends.push_back(Block(r, kBlockReplyTimeout));
    }
    FBatch.clear();
    return sends;
}

std::vector<ChipSend> ChipWritePlanner::Finish()
{
    std::vector<ChipSend> sends;
    // Fewer than eight records remain here, too few for a burst; in rewrite mode there are none.
    for (const HexRecord& r : FBatch) sends.push_back(Block(r, kBlockReplyTimeout));
    FBatch.clear();
    return sends;
}

std::vector<ChipSend> PlanChipWrite(const std::vector<HexRecord>& records, bool normalMode)
{
    ChipWritePlanner planner(normalMode);
    std::vector<ChipSend> plan;
    for (const HexRecord& r : records) {
        for (ChipSend& s : planner.Add(r)) plan.push_back(std::move(s));
    }
    for (ChipSend& s : planner.Finish()) plan.push_back(std::move(s));
    return plan;
}

}  // namespace zel
