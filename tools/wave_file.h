#pragma once
// A mono 16-bit PCM WAVE file in memory.
#include <cstdint>
#include <span>
#include <string>

namespace zel::tools {

std::string MonoPcmWave(uint32_t sampleRate, std::span<const int16_t> samples);

}  // namespace zel::tools
