#pragma once
// How long an update still takes, worked out from its plan: every step costs the bytes it
// puts on the line both ways at that line's rate (10 bits a byte) plus the fixed pauses it
// holds. The figure is the floor a paced line reaches, so a person can plan by it.
#include <cstdint>
#include <vector>

#include "updater/core/update_rules.h"

namespace zel {

struct PlannedStep {
    UpdateStep step = UpdateStep::Idle;
    uint64_t lineBytes = 0;      // both directions
    uint32_t bitsPerSecond = 0;  // the line's rate during the step
    uint32_t pauseMs = 0;        // the pauses the step holds
};
using UpdatePlan = std::vector<PlannedStep>;

// What the plan of one update is made from.
struct UpdatePlanInput {
    uint32_t bootBitsPerSecond = 115200;  // erasure, programming, CRC (--bps)
    uint32_t eraseBlocks = 0;             // erase blocks of the walk
    uint32_t programBlocks = 0;           // 256-byte blocks with data (only these are sent)
    bool programMode = true;              // normal mode: program mode first; rewrite mode: none
    uint32_t resetWaitMs = 1500;          // ResWaitTime: after program mode and after the restart
    bool chipWrite = true;                // a chip updater runs
    bool chipBurstMode = true;            // normal mode writes the chip in bursts, rewrite mode in blocks
};

// The steps of the update in their order, each with its cost.
UpdatePlan PlanUpdate(const UpdatePlanInput& input);

// The seconds one planned step costs.
double StepSeconds(const PlannedStep& step);

// Where the update is: its step, how much of it is done (0..100, or -1 when the step reports
// no figure) and how long it has been running. A step with a figure counts by it; one without
// counts as done as far as its time allows, never further than all of it.
struct UpdatePosition {
    UpdateStep step = UpdateStep::Idle;
    int percent = -1;
    uint32_t msInStep = 0;
};

// Seconds the update still takes from position; the whole plan before it started (a step the
// plan does not hold), 0 once past its last step.
double SecondsLeft(const UpdatePlan& plan, const UpdatePosition& position);
// The same as a whole-update percentage (0..100), by time.
int WholePercent(const UpdatePlan& plan, const UpdatePosition& position);
// Whole seconds to show: rounded up, so that "0" appears only when nothing is left.
int ShownSeconds(double secondsLeft);

}  // namespace zel
