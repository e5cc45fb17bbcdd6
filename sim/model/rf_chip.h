#pragma once
// The reader's RF chip: 64 KiB of program memory, locked until the unlock exchange
// succeeds, written by begin, block, burst and end chip frames.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/model/reader_config.h"
#include "sim/model/wire_frames.h"

namespace zel::sim {

class RfChip {
public:
    RfChip(const InstallationValues& installation, uint32_t challengeSeed);

    // A new challenge for the unlock exchange; the next answer is checked against it.
    std::array<uint8_t, 2> NewChallenge();
    // The answer to the last challenge: HandshakeCrc over the access code and the challenge,
    // from the seed of mode 0 or mode 1. Returns the mode it matched; the chip is unlocked then.
    // Each challenge is good for one answer.
    std::optional<int> Answer(uint16_t answer);

    struct Outcome {
        const char* command;         // the kind of chip frame, for the counts
        std::optional<Bytes> reply;  // nothing: the chip does not answer
    };
    // An intact chip frame. Frames arriving while the chip is locked, or writing beyond its
    // memory, are not answered.
    Outcome Handle(const Bytes& frame);

    void Lock() { unlocked_ = false; }
    bool Unlocked() const { return unlocked_; }
    // True once any block or burst was written since the start.
    bool Written() const { return written_; }
    const std::vector<uint8_t>& Memory() const { return memory_; }
    std::vector<uint8_t>& Memory() { return memory_; }
    // The 9 characters at the version address.
    std::string VersionText() const;

private:
    Outcome Write(const char* command, uint32_t address, const uint8_t* data, std::size_t count, uint8_t type,
                  uint8_t code);

    InstallationValues installation_;
    std::vector<uint8_t> memory_;
    uint32_t random_;
    std::optional<std::array<uint8_t, 2>> challenge_;
    bool unlocked_ = false;
    bool written_ = false;
};

}  // namespace zel::sim
