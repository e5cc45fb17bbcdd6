#pragma once
// The receiver that recognises the reader's replies on the chip link, fed one byte at a
// time. Two frame families arrive on the same line: reader frames (0x02 ... ETX, sum, CR)
// and chip frames (0xBB ... 0x7E, CRC). It keeps its state between bytes, so a reply may
// come in any number of pieces; only Reset() (at every send) and the port opening clear it.
#include <cstdint>

namespace zel::chip {

enum class ParseState : int32_t { Hunting = 0, ReaderFrame = 1, ChipFrame = 2 };

// FReplyStatus values.
inline constexpr int32_t kNoReply = 0;
inline constexpr int32_t kReaderReplyAccepted = 2;
inline constexpr int32_t kChipReplyValid = 13;

// What one byte completed or ended.
enum class RxEvent {
    None,            // stored, dropped while hunting, or started a frame
    ReaderAccepted,  // a correctly summed reader frame with status "0": a reply
    ReaderRefused,   // a correctly summed reader frame with another status: ignored
    ReaderSumError,  // CR reached but ETX or checksum wrong: log "SUM EEROR" and show it
    ChipValid,       // a chip frame with 0x7E and a matching CRC: a reply
    ChipCrcError,    // a chip frame with 0x7E and a wrong CRC: log "NG : CRC"
    ChipNoEndMark,   // a chip frame without 0x7E before its CRC: dropped silently
    Abandoned,       // the frame ran past its end, or past the frame buffer
};

struct ChipReceiver {
    static constexpr int32_t kFrameSize = 1040;

    int32_t FParseState = 0;               // a ParseState value
    uint8_t FReplyFrame[kFrameSize] = {};  // the frame being received / the last reply
    int32_t FFrameIndex = 0;               // position of the next byte in FReplyFrame
    int32_t FFrameLast = 0;                // position at which the frame ends
    int32_t FReplyStatus = kNoReply;
    int32_t FAckReceived = 0;  // 1: an accepted reader frame since the last send

    RxEvent Feed(uint8_t b);
    // Before every send: a partly received frame is dropped and no reply counts yet.
    void Reset();
    // FReplyStatus != 0 and position 2 of FReplyFrame is "0".
    bool AckInFrame() const;
};

}  // namespace zel::chip
