/*
 * Serialises samples into a complete WAVE file held in a string, header first and then the data,
 * with each number passing through PutLittle.
 */
#include "tools/wave_file.h"

namespace zel::tools {

namespace {

// RIFF fields are little-endian whatever the host.
void PutLittle(std::string& out, uint32_t value, unsigned bytes)
{
    for (unsigned i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

}  // namespace

std::string MonoPcmWave(uint32_t sampleRate, std::span<const int16_t> samples)
{
    constexpr uint32_t kFormatChunkSize = 16;
    constexpr uint32_t kPcm = 1, kChannels = 1, kBitsPerSample = 16;
    constexpr uint32_t kBlockAlign = kChannels * kBitsPerSample / 8;
    const auto dataSize = static_cast<uint32_t>(samples.size() * kBlockAlign);

    std::string out = "RIFF";
    // The size leaves out "RIFF" and this field itself, so it is 36 + dataSize: 100 samples give
    // 200 data bytes and 236 here.
    PutLittle(out, 4 + (8 + kFormatChunkSize) + (8 + dataSize), 4);
    out += "WAVEfmt ";
    PutLittle(out, kFormatChunkSize, 4);
    PutLittle(out, kPcm, 2);
    PutLittle(out, kChannels, 2);
    PutLittle(out, sampleRate, 4);
    PutLittle(out, sampleRate * kBlockAlign, 4);
    PutLittle(out, kBlockAlign, 2);
    PutLittle(out, kBitsPerSample, 2);
    out += "data";
    PutLittle(out, dataSize, 4);
    // Two's complement bits go out low byte first, so -2 becomes FE FF.
    for (int16_t sample : samples) PutLittle(out, static_cast<uint16_t>(sample), 2);
    return out;
}

}  // namespace zel::tools
