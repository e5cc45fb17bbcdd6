#pragma once
// How the write sequence turns the image's data records into chip frames. Normal mode
// collects records in batches of 8: a batch whose addresses continue the run from the
// image's first record goes out as one 128-byte burst, any other batch (and what is left
// at the end) as 16-byte blocks. Once a gap breaks the run it is never picked up again,
// so every later batch goes out as blocks too. Rewrite mode sends each record as a block
// at once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "chipupdater/core/chip_image.h"

namespace zel {

struct ChipSend {
    enum class Kind { Block, Burst };
    Kind kind = Kind::Block;
    uint32_t address = 0;
    std::vector<uint8_t> data;  // 16 bytes for a block, 128 for a burst
    uint32_t replyTimeout = 0;  // ms the reader gets to answer this frame
};

inline constexpr std::size_t kChipBatchRecords = 8;
inline constexpr uint32_t kBurstReplyTimeout = 500;
inline constexpr uint32_t kRewriteBlockReplyTimeout = 500;
inline constexpr uint32_t kBlockReplyTimeout = 200;
// The time-out restored after every image line.
inline constexpr uint32_t kLineReplyTimeout = 3000;
// Each block or burst is sent at most this many times.
inline constexpr int kChipSendAttempts = 11;

class ChipWritePlanner {
public:
    explicit ChipWritePlanner(bool normalMode) : FNormalMode(normalMode) {}

    // The frames due once this record has been read (none while a batch fills).
    std::vector<ChipSend> Add(const HexRecord& record);
    // The frames still due after the image's last line.
    std::vector<ChipSend> Finish();

    // The address the next record of the run must have.
    uint32_t NextAddress() const { return FNextAddress; }

private:
    std::vector<ChipSend> SendBatch();

    bool FNormalMode;
    bool FSeenFirst = false;
    uint32_t FNextAddress = 0;
    std::vector<HexRecord> FBatch;
};

// The whole plan for a list of records, as the sequence would send it.
std::vector<ChipSend> PlanChipWrite(const std::vector<HexRecord>& records, bool normalMode);

}  // namespace zel
