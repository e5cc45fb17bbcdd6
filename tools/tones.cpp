/*
 * Builds each sound by adding sine partials: a tone function lists them, Mixdown passes them to
 * Render one at a time, and Render adds each into a shared 32-bit buffer, which Mixdown clamps to
 * 16 bits at the end. Times stay in seconds until Samples turns them into sample counts.
 */
#include "tools/tones.h"

#include <algorithm>
#include <span>

namespace zel::tools {

namespace {

struct Partial {
    uint32_t milliHertz;
    double startSeconds;
    double lengthSeconds;
    int32_t amplitude;        // peak, in sample units
    uint32_t decayPerSample;  // Q16 factor; 65536 holds the level
};

constexpr uint32_t kRampSamples = 66;  // 3 ms in and out, so no partial clicks
constexpr uint32_t kOne = 1u << 16;

uint32_t Samples(double seconds)
{
    return static_cast<uint32_t>(seconds * kToneSampleRate + 0.5);
}

// Bhaskara's rational approximation of one sine period over a 32-bit phase; within 0.2 %
// of the true sine and free of any library's rounding.
int64_t Sine(uint32_t phase)
{
    constexpr int64_t kHalf = 1 << 16;
    // Dropping the top bit leaves the place within the half wave. At phase 0x40000000 p is 32768
    // and u is 2^30, which makes s exactly 32767.
    const int64_t p = (phase >> 15) & 0xFFFF;
    const int64_t u = p * (kHalf - p);
    const int64_t s = 16 * u * 32767 / (5 * kHalf * kHalf - 4 * u);
    return (phase & 0x80000000u) != 0 ? -s : s;
}

void Render(std::vector<int32_t>& mix, const Partial& partial)
{
    // The start must lie within the mix, or the unsigned subtraction below wraps.
    const uint32_t start = Samples(partial.startSeconds);
    const uint32_t length =
        std::min<uint32_t>(Samples(partial.lengthSeconds), static_cast<uint32_t>(mix.size()) - start);
    // A full turn is 2^32, so phase wraps by itself; 1046500 mHz advances about 4.7 % of a turn
    // per sample.
    const uint32_t step =
        static_cast<uint32_t>((uint64_t{partial.milliHertz} << 32) / (uint64_t{kToneSampleRate} * 1000));
    uint32_t phase = 0;
    uint64_t level = kOne;
    for (uint32_t i = 0; i < length; ++i, phase += step) {
        // Zero at both end samples. A zero length never enters the loop, so length - 1 cannot wrap
        // here.
        const int64_t ramp = std::min({i, length - 1 - i, kRampSamples});
        // The shift binds last and takes the Q16 scale of level out of the whole product.
        const int64_t value = Sine(phase) * partial.amplitude / 32767 * static_cast<int64_t>(level) >> 16;
        mix[start + i] += static_cast<int32_t>(value * ramp / kRampSamples);
        level = level * partial.decayPerSample >> 16;
    }
}

std::vector<int16_t> Mixdown(double seconds, std::span<const Partial> partials)
{
    std::vector<int32_t> mix(Samples(seconds), 0);
    for (const Partial& partial : partials) Render(mix, partial);
    std::vector<int16_t> samples(mix.size());
    std::transform(mix.begin(), mix.end(), samples.begin(),
                   [](int32_t v) { return static_cast<int16_t>(std::clamp(v, -32767, 32767)); });
    return samples;
}

}  // namespace

std::vector<int16_t> RingTone()
{
    constexpr uint32_t kBell = 65511;                    // falls to 1/e in about 0.12 s
    constexpr uint32_t kHigh = 1318510, kLow = 1046500;  // E6, then C6
    // Higher multiples fade sooner: kBell - 40 loses 65/65536 per sample, reaching 1/e in about
    // 0.05 s.
    const Partial partials[] = {
        {kHigh, 0.00, 0.45, 15000, kBell},         {kHigh * 2, 0.00, 0.45, 4000, kBell - 20},
        {kHigh * 3, 0.00, 0.45, 1500, kBell - 40}, {kLow, 0.16, 0.29, 15000, kBell},
        {kLow * 2, 0.16, 0.29, 4000, kBell - 20},  {kLow * 3, 0.16, 0.29, 1500, kBell - 40},
    };
    return Mixdown(0.45, partials);
}

std::vector<int16_t> AlarmTone()
{
    constexpr uint32_t kHold = kOne;
    constexpr uint32_t kHigh = 1479980, kLow = 1108730;  // F#6 and C#6
    std::vector<Partial> beeps;
    // Beeps of 0.09 s start every 0.11 s, leaving 20 ms of silence between them.
    for (int n = 0; n < 4; ++n) {
        const uint32_t pitch = n % 2 == 0 ? kHigh : kLow;
        const double start = n * 0.11;
        beeps.push_back({pitch, start, 0.09, 17000, kHold});
        beeps.push_back({pitch * 3, start, 0.09, 4000, kHold});
    }
    return Mixdown(0.45, beeps);
}

}  // namespace zel::tools
