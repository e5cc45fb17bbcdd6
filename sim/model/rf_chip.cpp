/*
 * Keeps program memory behind a challenge and answer. NewChallenge stores two bytes, Answer uses
 * them up and on a match sets unlocked_, and Handle consults that flag before it acknowledges a
 * begin, block, burst or end frame. A refused frame still names its command, with an empty reply.
 */
#include "sim/model/rf_chip.h"

#include <algorithm>

#include "common/crc16.h"
#include "sim/model/line_receiver.h"
#include "sim/model/standin_layout.h"

namespace zel::sim {
namespace {

// Every chip reply carries one status byte; 0 means done.
Bytes Done(uint8_t type, uint8_t code)
{
    return BuildChipFrame(type, code, {0x00});
}

}  // namespace

RfChip::RfChip(const InstallationValues& installation, uint32_t challengeSeed)
    : installation_(installation), memory_(standin::kChipMemorySize, 0xFF), random_(challengeSeed)
{
}

std::array<uint8_t, 2> RfChip::NewChallenge()
{
    // A plain linear congruential sequence: unpredictable enough for a stand-in, and
    // repeatable from the seed.
    random_ = random_ * 1103515245u + 12345u;
    // The upper bytes are used because the low bits of such a sequence repeat quickly. Seed 1
    // steps to 0x41C67EA6 and gives C6 41.
    const std::array<uint8_t, 2> challenge = {static_cast<uint8_t>(random_ >> 16), static_cast<uint8_t>(random_ >> 24)};
    challenge_ = challenge;
    return challenge;
}

std::optional<int> RfChip::Answer(uint16_t answer)
{
    if (!challenge_ || installation_.programModeCode.size() != 9) return std::nullopt;
    Bytes buffer(installation_.programModeCode.begin(), installation_.programModeCode.end());
    buffer.push_back((*challenge_)[0]);
    buffer.push_back((*challenge_)[1]);
    // Dropped before the comparison, so a wrong answer uses the challenge up too.
    challenge_.reset();
    const std::optional<uint16_t> seeds[2] = {installation_.handshakeSeed0, installation_.handshakeSeed1};
    for (int mode = 0; mode < 2; ++mode) {
        // A seed that is not set is skipped; if both would match, mode 0 is reported.
        if (seeds[mode] && HandshakeCrc(*seeds[mode], buffer.data(), buffer.size()) == answer) {
            unlocked_ = true;
            return mode;
        }
    }
    return std::nullopt;
}

RfChip::Outcome RfChip::Handle(const Bytes& frame)
{
    const uint8_t type = frame[1];
    // A block frame has no code or length field: the address is at 2 and 3, and the data follows
    // at 4.
    if (type == kChipTypeBlock)
        return Write("WriteChipBlock", (uint32_t{frame[2]} << 8) | frame[3], frame.data() + 4, kChipBlockDataSize, type,
                     kChipCodeBegin);
    const uint8_t code = frame[2];
    const std::size_t n = (std::size_t{frame[3]} << 8) | frame[4];
    const uint8_t* payload = frame.data() + 5;
    // The length counts the two address bytes, so n = 6 writes 4 bytes; below 2, n - 2 would wrap
    // around.
    if (type == kChipTypeBurst && code == kChipCodeBegin && n >= 2)
        return Write("WriteChipBurst", (uint32_t{payload[0]} << 8) | payload[1], payload + 2, n - 2, type, code);
    if (type == kChipTypeControl && code == kChipCodeBegin) {
        if (!unlocked_) return {"BeginChipWrite", std::nullopt};
        // A write begins on an erased chip, so a write that stops early shows.
        std::fill(memory_.begin(), memory_.end(), uint8_t{0xFF});
        return {"BeginChipWrite", Done(type, code)};
    }
    if (type == kChipTypeControl && code == kChipCodeEnd)
        return {"EndChipWrite", unlocked_ ? std::optional<Bytes>(Done(type, code)) : std::nullopt};
    return {"UnknownChipFrame", std::nullopt};
}

RfChip::Outcome RfChip::Write(const char* command, uint32_t address, const uint8_t* data, std::size_t count,
                              uint8_t type, uint8_t code)
{
    // The whole write is refused if its end passes the memory; nothing is written in part.
    if (!unlocked_ || address + count > memory_.size()) return {command, std::nullopt};
    std::copy(data, data + count, memory_.begin() + address);
    written_ = true;
    return {command, Done(type, code)};
}

std::string RfChip::VersionText() const
{
    const auto at = memory_.begin() + standin::kChipVersionAddress;
    return std::string(at, at + standin::kVersionTextLength);
}

}  // namespace zel::sim
