#pragma once
// Whether a supported reader answers on a port: the one rule every caller asks by (the first
// detection, 「R/Wを探す」, a probe and the line's presence). The detection frame is sent once
// per attempt; each reply is judged as the reader's status reply; an attempt whose reply does
// not come or does not accept is followed by the next. How many attempts and how long each
// reply may take are the caller's, each named with its reason; the transport (the link, or a
// port of the line's own) only sends and waits.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "updater/core/reader_frames.h"

// What a port said when it was asked.
enum class TPortAnswer {
    Answered,   // a reader answered the detection frame
    Silent,     // the port opened, nothing (acceptable) answered
    Busy,       // another program holds the port: not touched
    NotOpened,  // the port did not open otherwise
    HungUp,     // the device went away while it was asked
    NoDevice,   // no device stands behind the port's name
};

namespace zel::reader {

struct DetectionPlan {
    int attempts = 2;
    uint32_t replyTimeoutMs = kDousaModeSet.timeoutMs;
};

// The described detection: the mode-set frame twice, each reply waited for as long as the
// command table gives it (4000 ms). The first detection, 「R/Wを探す」 and a probe ask so.
inline constexpr DetectionPlan kDescribedDetection{2, kDousaModeSet.timeoutMs};

class Detection {
public:
    explicit Detection(DetectionPlan plan) : FPlan(plan) {}

    // The frame of the next attempt.
    Bytes NextFrame();
    int Attempt() const { return FAttempt; }  // 1 for the first, once NextFrame was taken
    uint32_t ReplyTimeoutMs() const { return FPlan.replyTimeoutMs; }
    // A reply is complete at this many bytes.
    static constexpr std::size_t ReplyBytes() { return kDousaModeSet.replyBytes; }

    // The reply of the current attempt (what came before its time, complete or not; empty when
    // nothing did): Answered when it accepts; nothing yet while another attempt remains
    // (send NextFrame()); Silent after the last.
    std::optional<TPortAnswer> Judge(std::span<const uint8_t> reply) const;

private:
    DetectionPlan FPlan;
    int FAttempt = 0;
};

}  // namespace zel::reader
