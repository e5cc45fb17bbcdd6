#pragma once
// The two sounds of the updater, synthesised with integer arithmetic only so that every
// machine produces the same samples.
#include <cstdint>
#include <vector>

namespace zel::tools {

inline constexpr uint32_t kToneSampleRate = 22050;

// A two-note bell chime that marks a successful update.
std::vector<int16_t> RingTone();

// Four alternating high beeps that mark a failed update.
std::vector<int16_t> AlarmTone();

}  // namespace zel::tools
