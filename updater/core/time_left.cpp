#include "updater/core/time_left.h"

#include <algorithm>
#include <cmath>

namespace zel {

namespace {

constexpr uint32_t kReaderRate = 115200;  // reader frames, versions and the chip line
constexpr uint32_t kMatchRate = 19200;    // bit-rate matching and device selection

// Bytes of the exchanges of each step, as the sequence sends them, replies included.
constexpr uint64_t kProgramModeBytes = 16 + 8;  // the program-mode frame and its answer
constexpr uint64_t kBootSetupBytes = 64;        // matching, device and clock selection, new rate
constexpr uint64_t kIdCheckBytes = 2 * (19 + 2);
constexpr uint64_t kBlankCheckBytes = 2 + 2;
constexpr uint64_t kEraseBlockBytes = 7 + 1;  // erase packet and its acknowledgement
constexpr uint64_t kProgramBlockBytes = 262 + 1;
constexpr uint64_t kProgramEndBytes = 6 + 1;
constexpr uint64_t kCrcBytes = 2 + 3;
constexpr uint64_t kVersionBytes = 2 * (12 + 20);  // two version requests and their answers
// The carried chip image: 62,840 data bytes from 0x0000, sent as 128-byte bursts (138-byte
// frames) in normal mode, as 16-byte blocks (23-byte frames) in rewrite mode; every frame is
// answered by a short frame of the reader.
constexpr uint64_t kChipImageBytes = 0xF578;
constexpr uint64_t kChipReplyBytes = 10;
constexpr uint64_t kChipUnlockBytes = 4 * (16 + 16);
// The pauses the programs hold.
constexpr uint32_t kMatchStartMs = 100;
constexpr uint32_t kNewBitRateMs = 100;
constexpr uint32_t kReopenSettleMs = 500;
constexpr uint32_t kBeforeReaderRestartMs = 200;
constexpr uint32_t kChipUpdaterPausesMs = 100 + 300 + 500 + 1500;

uint64_t ChipWriteBytes(bool burstMode)
{
    const uint64_t payload = burstMode ? 128 : 16;
    const uint64_t frame = burstMode ? 138 : 23;
    const uint64_t frames = (kChipImageBytes + payload - 1) / payload;
    return kChipUnlockBytes + frames * (frame + kChipReplyBytes);
}

}  // namespace

UpdatePlan PlanUpdate(const UpdatePlanInput& in)
{
    UpdatePlan plan;
    if (in.programMode) plan.push_back({UpdateStep::ProgramMode, kProgramModeBytes, kReaderRate, in.resetWaitMs});
    plan.push_back({UpdateStep::BootSetup, kBootSetupBytes, kMatchRate, kMatchStartMs + kNewBitRateMs});
    plan.push_back({UpdateStep::IdCheck, kIdCheckBytes, in.bootBitsPerSecond, 0});
    plan.push_back({UpdateStep::Erase, kBlankCheckBytes + (uint64_t{in.eraseBlocks} + 1) * kEraseBlockBytes,
                    in.bootBitsPerSecond, 0});
    plan.push_back({UpdateStep::Program, uint64_t{in.programBlocks} * kProgramBlockBytes + kProgramEndBytes,
                    in.bootBitsPerSecond, 0});
    plan.push_back({UpdateStep::Verify, kCrcBytes, in.bootBitsPerSecond, 0});
    plan.push_back({UpdateStep::Restart, kVersionBytes / 2, kReaderRate, in.resetWaitMs + kReopenSettleMs});
    if (in.chipWrite)
        plan.push_back({UpdateStep::ChipWrite, ChipWriteBytes(in.chipBurstMode), kReaderRate,
                        kChipUpdaterPausesMs + kBeforeReaderRestartMs});
    plan.push_back({UpdateStep::ChipVersion, kVersionBytes / 2, kReaderRate, 0});
    return plan;
}

double StepSeconds(const PlannedStep& step)
{
    const double wire = step.bitsPerSecond == 0 ? 0.0 : static_cast<double>(step.lineBytes) * 10.0 / step.bitsPerSecond;
    return wire + step.pauseMs / 1000.0;
}

double SecondsLeft(const UpdatePlan& plan, const UpdatePosition& position)
{
    const auto at =
        std::find_if(plan.begin(), plan.end(), [&](const PlannedStep& s) { return s.step == position.step; });
    double left = 0.0;
    if (at == plan.end()) {
        // Not started yet, or a step after the plan's last one.
        if (position.step != UpdateStep::Idle && position.step != UpdateStep::Detecting) return 0.0;
        for (const PlannedStep& s : plan) left += StepSeconds(s);
        return left;
    }
    const double own = StepSeconds(*at);
    // The step's own figure where it has one, else its time, never beyond the step.
    const double done = position.percent >= 0 ? own * std::clamp(position.percent, 0, 100) / 100.0
                                              : std::min(own, position.msInStep / 1000.0);
    left = own - done;
    for (auto next = at + 1; next != plan.end(); ++next) left += StepSeconds(*next);
    return left;
}

int WholePercent(const UpdatePlan& plan, const UpdatePosition& position)
{
    double total = 0.0;
    for (const PlannedStep& s : plan) total += StepSeconds(s);
    if (total <= 0.0) return 0;
    const double done = total - SecondsLeft(plan, position);
    return std::clamp(static_cast<int>(std::floor(done * 100.0 / total)), 0, 100);
}

int ShownSeconds(double secondsLeft)
{
    if (secondsLeft <= 0.0) return 0;
    return static_cast<int>(std::ceil(secondsLeft - 1e-9));
}

}  // namespace zel
