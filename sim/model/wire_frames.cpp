/*
 * Builds complete frames as byte vectors, ready to be sent. The check value goes in after the
 * bytes it covers, so the order of the appends matters.
 */
#include "sim/model/wire_frames.h"

#include "common/crc16.h"
#include "common/frame_checksum.h"

namespace zel::sim {
namespace {

void AppendCrc(Bytes& frame)
{
    // Starts at index 1 because the start byte is not part of the CRC.
    const uint16_t crc = ChipFrameCrc(frame.data() + 1, frame.size() - 1);
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
}

}  // namespace

Bytes BuildReaderFrame(uint8_t letterOrStatus, const Bytes& data)
{
    // The length field is one byte, so data must not exceed 255 bytes.
    Bytes frame = {kStx, 0x00, letterOrStatus, static_cast<uint8_t>(data.size())};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(kEtx);
    frame.push_back(FrameChecksum(frame.data()));
    frame.push_back(kCr);
    return frame;
}

Bytes BuildChipFrame(uint8_t type, uint8_t code, const Bytes& payload)
{
    // A payload of 300 bytes gives the length bytes 0x01 0x2C.
    Bytes frame = {kChipStart, type, code, static_cast<uint8_t>(payload.size() >> 8),
                   static_cast<uint8_t>(payload.size() & 0xFF)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(kChipEnd);
    AppendCrc(frame);
    return frame;
}

Bytes BuildChipBlockFrame(uint16_t address, const Bytes& data)
{
    Bytes frame = {kChipStart, kChipTypeBlock, static_cast<uint8_t>(address >> 8),
                   static_cast<uint8_t>(address & 0xFF)};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(kChipEnd);
    AppendCrc(frame);
    return frame;
}

}  // namespace zel::sim
