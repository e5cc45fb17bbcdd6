/*
 * Cuts a byte stream into frames, one byte at a time. Push hunts for a start byte, which fixes the
 * frame kind, then collects until ExpectedLength is known and reached. Complete then checks the
 * trailer and goes back to hunting; a damaged frame is still handed out, with intact left false.
 */
#include "sim/model/line_receiver.h"

#include "common/crc16.h"
#include "common/frame_checksum.h"

namespace zel::sim {

void LineReceiver::Reset()
{
    state_ = State::Hunting;
    frame_.clear();
}

std::optional<ReceivedFrame> LineReceiver::Push(uint8_t byte)
{
    if (state_ == State::Hunting) {
        if (byte == kStx)
            state_ = State::Reader;
        else if (byte == kChipStart)
            state_ = State::Chip;
        else {
            ++dropped_;
            return std::nullopt;
        }
        frame_.assign(1, byte);
        return std::nullopt;
    }
    frame_.push_back(byte);
    // Both length bytes are in at five bytes, so an oversized length is caught once, here. Block
    // frames are exempt because they carry data in that place.
    if (state_ == State::Chip && frame_.size() == 5 && frame_[1] != kChipTypeBlock) {
        const std::size_t payload = (std::size_t{frame_[3]} << 8) | frame_[4];
        if (payload > kChipMaxPayload) {
            dropped_ += frame_.size();
            Reset();
            return std::nullopt;
        }
    }
    const std::optional<std::size_t> expected = ExpectedLength();
    if (!expected || frame_.size() < *expected) return std::nullopt;
    return Complete();
}

std::optional<std::size_t> LineReceiver::ExpectedLength() const
{
    if (state_ == State::Reader)
        return frame_.size() >= 4 ? std::optional<std::size_t>(FrameLength(frame_[3])) : std::nullopt;
    if (frame_.size() >= 2 && frame_[1] == kChipTypeBlock) return kChipBlockFrameLength;
    // The 8 are five bytes up to the length, the end marker and two CRC bytes: a payload of 2
    // makes a frame of 10.
    if (frame_.size() >= 5) return ((std::size_t{frame_[3]} << 8) | frame_[4]) + 8;
    return std::nullopt;
}

ReceivedFrame LineReceiver::Complete()
{
    ReceivedFrame done;
    done.bytes = std::move(frame_);
    const Bytes& f = done.bytes;
    const std::size_t n = f.size();
    if (state_ == State::Reader) {
        done.kind = ReceivedFrame::Kind::Reader;
        done.intact = f[n - 3] == kEtx && f[n - 2] == FrameChecksum(f.data()) && f[n - 1] == kCr;
    } else {
        done.kind = ReceivedFrame::Kind::Chip;
        // The CRC leaves out the start byte but takes in the end marker: for n = 23 it covers
        // indexes 1 to 20.
        const uint16_t crc = ChipFrameCrc(f.data() + 1, n - 3);
        done.intact = f[n - 3] == kChipEnd && f[n - 2] == (crc >> 8) && f[n - 1] == (crc & 0xFF);
    }
    // Must come after the checks, which still read state_.
    Reset();
    return done;
}

}  // namespace zel::sim
