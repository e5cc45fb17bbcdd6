#pragma once
// How the reader's firmware cuts its input into frames: it hunts for STX (a reader frame)
// or 0xBB (a chip frame) and collects the announced number of bytes. The block frame
// carries no length; the reader takes it as 16 data bytes, the block size of the chip.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/model/wire_frames.h"

namespace zel::sim {

inline constexpr std::size_t kChipBlockDataSize = 16;
inline constexpr std::size_t kChipBlockFrameLength = 2 + 2 + kChipBlockDataSize + 3;  // 23
inline constexpr std::size_t kChipMaxPayload = 1024;

struct ReceivedFrame {
    enum class Kind { Reader, Chip };
    Kind kind = Kind::Reader;
    Bytes bytes;
    bool intact = false;  // end marker, checksum or CRC, and CR where there is one, all right
};

class LineReceiver {
public:
    std::optional<ReceivedFrame> Push(uint8_t byte);
    void Reset();
    // The frame received so far; empty while hunting for a frame start.
    const Bytes& Partial() const { return frame_; }
    // Bytes dropped while hunting for a frame start, and frames given up for a bad length.
    std::size_t DroppedBytes() const { return dropped_; }

private:
    std::optional<std::size_t> ExpectedLength() const;
    ReceivedFrame Complete();

    enum class State { Hunting, Reader, Chip };
    State state_ = State::Hunting;
    Bytes frame_;
    std::size_t dropped_ = 0;
};

}  // namespace zel::sim
