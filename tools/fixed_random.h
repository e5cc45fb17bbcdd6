#pragma once
// A fixed pseudo-random sequence (SplitMix64) so that the generated images are the same
// on every machine and every run.
#include <cstdint>

namespace zel::tools {

class FixedRandom {
public:
    explicit FixedRandom(uint64_t seed) : state_(seed) {}

    uint64_t Next()
    {
        state_ += 0x9E3779B97F4A7C15ull;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    uint8_t Byte() { return static_cast<uint8_t>(Next() >> 56); }

    // Uniform enough for picking layouts: 0 .. bound-1.
    uint32_t Below(uint32_t bound) { return static_cast<uint32_t>((Next() >> 32) % bound); }

private:
    uint64_t state_;
};

}  // namespace zel::tools
