/*
 * Sorts the incoming bytes into reader and chip frames with a three-state machine. Feed stores
 * each byte of a frame in FReplyFrame, works out the end position once the length has arrived, and
 * checks the frame at that end. An accepted frame sets FReplyStatus, which stays set until Reset,
 * so Reset has to come before each new exchange.
 */
#include "chipupdater/core/chip_receiver.h"

#include "chipupdater/core/chip_frames.h"
#include "common/crc16.h"
#include "common/frame_checksum.h"

namespace zel::chip {

namespace {
constexpr int32_t kLengthPosition = 4;  // the byte that completes the length field
}

RxEvent ChipReceiver::Feed(uint8_t b)
{
    const int32_t i = FFrameIndex;
    switch (static_cast<ParseState>(FParseState)) {
        case ParseState::Hunting:
            if (b != kStx && b != kChipStart) return RxEvent::None;
            FParseState = static_cast<int32_t>(b == kStx ? ParseState::ReaderFrame : ParseState::ChipFrame);
            FFrameIndex = 0;
            // Provisional ends for an empty payload; the byte at position 4 replaces them with the
            // real one.
            FFrameLast = b == kStx ? 6 : 7;
            FReplyFrame[FFrameIndex++] = b;
            return RxEvent::None;

        case ParseState::ReaderFrame:
            if (i == kLengthPosition) {
                FReplyFrame[FFrameIndex++] = b;
                // Length 2 puts ETX at 6, the sum at 7 and CR at 8. A one-byte length ends at 261
                // at most, so this family needs no check against kFrameSize.
                FFrameLast = FReplyFrame[3] + 6;  // where the CR stands
                return RxEvent::None;
            }
            // A CR value before the expected end is payload and is stored like other bytes. The CR
            // may also come one position late; a frame still open after that is abandoned.
            if (i >= FFrameLast && b == kCr) {
                FReplyFrame[i] = b;
                FParseState = static_cast<int32_t>(ParseState::Hunting);
                // ETX and sum are located backwards from the CR just received. The state is
                // already Hunting, so a bad frame leaves the receiver ready for the next start
                // byte.
                if (FReplyFrame[i - 2] != kEtx || FReplyFrame[i - 1] != FrameChecksum(FReplyFrame))
                    return RxEvent::ReaderSumError;
                if (FReplyFrame[2] != kStatusAccepted) return RxEvent::ReaderRefused;
                FReplyStatus = kReaderReplyAccepted;
                FAckReceived = 1;
                return RxEvent::ReaderAccepted;
            }
            if (i > FFrameLast) {
                FParseState = static_cast<int32_t>(ParseState::Hunting);
                return RxEvent::Abandoned;
            }
            FReplyFrame[FFrameIndex++] = b;
            return RxEvent::None;

        case ParseState::ChipFrame:
            if (i == kLengthPosition) {
                FReplyFrame[FFrameIndex++] = b;
                // The length is high byte first: 0x01 0x00 gives 256 + 7 = 263. The longest that
                // fits is 1032, ending at index 1039.
                FFrameLast = FReplyFrame[3] * 256 + FReplyFrame[4] + 7;
                // A frame longer than the buffer cannot be held: it is given up at once and the
                // receiver hunts again (its payload bytes are then skipped as noise).
                if (FFrameLast >= kFrameSize) {
                    FParseState = static_cast<int32_t>(ParseState::Hunting);
                    return RxEvent::Abandoned;
                }
                return RxEvent::None;
            }
            if (i == FFrameLast) {
                FReplyFrame[i] = b;
                FParseState = static_cast<int32_t>(ParseState::Hunting);
                if (FReplyFrame[i - 2] != kChipEndMark) return RxEvent::ChipNoEndMark;
                const uint16_t sent = static_cast<uint16_t>(FReplyFrame[i - 1] << 8 | FReplyFrame[i]);
                // The CRC covers position 1 up to and including the end mark; the start byte and
                // the CRC itself are left out. For an empty payload i is 7, so five bytes are
                // summed.
                if (ChipFrameCrc(FReplyFrame + 1, static_cast<std::size_t>(i - 2)) != sent)
                    return RxEvent::ChipCrcError;
                FFrameIndex = 0;
                FReplyStatus = kChipReplyValid;
                return RxEvent::ChipValid;
            }
            if (i > FFrameLast) {
                FParseState = static_cast<int32_t>(ParseState::Hunting);
                return RxEvent::Abandoned;
            }
            FReplyFrame[FFrameIndex++] = b;
            return RxEvent::None;
    }
    // A state value no path sets: start hunting again.
    FParseState = static_cast<int32_t>(ParseState::Hunting);
    return RxEvent::None;
}

void ChipReceiver::Reset()
{
    // The bytes in FReplyFrame are kept, which is why AckInFrame tests FReplyStatus before it
    // looks at position 2.
    FFrameIndex = 0;
    FReplyStatus = kNoReply;
    FAckReceived = 0;
    FParseState = static_cast<int32_t>(ParseState::Hunting);
}

bool ChipReceiver::AckInFrame() const
{
    return FReplyStatus != kNoReply && FReplyFrame[2] == kStatusAccepted;
}

}  // namespace zel::chip
