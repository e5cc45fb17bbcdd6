/*
 * Counts the attempts and judges replies against that count, so NextFrame must run before the
 * Judge call for its reply.
 */
#include "updater/core/reader_detection.h"

namespace zel::reader {

Bytes Detection::NextFrame()
{
    ++FAttempt;
    return DousaModeSetFrame(0, 0, 8, 0);
}

std::optional<TPortAnswer> Detection::Judge(std::span<const uint8_t> reply) const
{
    if (IsAccepted(reply)) return TPortAnswer::Answered;
    if (FAttempt < FPlan.attempts) return std::nullopt;
    return TPortAnswer::Silent;
}

}  // namespace zel::reader
