/*
 * Builds the byte frames for the reader and for its chip, and takes the version text out of a
 * reply. ReaderFrame and ChipFrame do the framing, while the named functions supply letter, type,
 * code and data; block and burst frames first put the address in front of the data. The builders
 * return a new vector and no state is kept.
 */
#include "chipupdater/core/chip_frames.h"

#include <algorithm>

#include "common/crc16.h"
#include "common/frame_checksum.h"

namespace zel::chip {

namespace {
void PutHighFirst(Frame& frame, uint16_t value)
{
    frame.push_back(static_cast<uint8_t>(value >> 8));
    frame.push_back(static_cast<uint8_t>(value & 0xFF));
}

Frame AddressInFront(uint16_t address, std::span<const uint8_t> data)
{
    Frame params;
    params.reserve(data.size() + 2);
    PutHighFirst(params, address);
    params.insert(params.end(), data.begin(), data.end());
    return params;
}
}  // namespace

Frame ReaderFrame(uint8_t letter, std::span<const uint8_t> data)
{
    const std::size_t count = std::min<std::size_t>(data.size(), 255);
    Frame frame(FrameLength(static_cast<uint8_t>(count)));
    frame[0] = kStx;
    frame[1] = 0x00;
    frame[2] = letter;
    frame[3] = static_cast<uint8_t>(count);
    std::copy_n(data.begin(), count, frame.begin() + 4);
    frame[4 + count] = kEtx;
    // FrameChecksum gets just the pointer, so the bytes before the checksum must be in place
    // first.
    frame[5 + count] = FrameChecksum(frame.data());
    frame[6 + count] = kCr;
    return frame;
}

Frame RequestChipVersionFrame()
{
    const uint8_t data[] = {0x90, 0x00};
    return ReaderFrame(0x55, data);
}

Frame RestartFrame(uint8_t letter)
{
    const uint8_t data[] = {0x9D};
    return ReaderFrame(letter, data);
}

Frame DousaModeSetFrame()
{
    const uint8_t data[7] = {};
    return ReaderFrame(0x4E, data);
}

Frame ReadParamFrame(uint8_t param)
{
    const uint8_t data[] = {kParamCode, param};
    return ReaderFrame(0x4F, data);
}

Frame TxSetParamDataFrame(uint8_t param, uint8_t d0, uint8_t d1)
{
    const uint8_t data[] = {kParamCode, param, d0, d1};
    return ReaderFrame(0x4E, data);
}

Frame ChipFrame(uint8_t type, uint8_t code, std::span<const uint8_t> params)
{
    Frame frame;
    frame.reserve(params.size() + 8);
    frame.push_back(kChipStart);
    frame.push_back(type);
    // A block frame has neither field, so code is ignored for it. In the other types N counts the
    // address too: a burst of 16 data bytes gives N = 18, sent as 00 12.
    if (type != kTypeBlock) {
        frame.push_back(code);
        PutHighFirst(frame, static_cast<uint16_t>(params.size()));
    }
    frame.insert(frame.end(), params.begin(), params.end());
    frame.push_back(kChipEndMark);
    // Both arguments are worked out before the CRC bytes are added, so the CRC covers the type
    // through the 0x7E and leaves out the start byte.
    PutHighFirst(frame, ChipFrameCrc(frame.data() + 1, frame.size() - 1));
    return frame;
}

Frame BeginChipWriteFrame()
{
    return ChipFrame(kTypeCommand, kCodeBegin, {});
}

Frame EndChipWriteFrame()
{
    return ChipFrame(kTypeCommand, kCodeEnd, {});
}

Frame WriteChipBlockFrame(uint16_t address, std::span<const uint8_t> data)
{
    return ChipFrame(kTypeBlock, 0, AddressInFront(address, data));
}

Frame WriteChipBurstFrame(uint16_t address, std::span<const uint8_t> data)
{
    return ChipFrame(kTypeBurst, kCodeBegin, AddressInFront(address, data));
}

std::string ChipVersionText(std::span<const uint8_t> reply)
{
    if (reply.size() < 4) return {};
    const std::size_t length = reply[3];
    // With L = 7 the text is positions 6 to 10, five characters. L below 3 leaves no characters,
    // and a reply shorter than L + 4 would be read past its end.
    if (length < 3 || reply.size() < length + 4) return {};
    return std::string(reply.begin() + 6, reply.begin() + 4 + static_cast<std::ptrdiff_t>(length));
}

}  // namespace zel::chip
