/*
 * Builds the byte frames sent to the reader and judges what comes back, holding no state between
 * calls. Each command function picks a letter and its data bytes and leaves the framing to
 * BuildFrame. A reply is tested by IsAccepted or turned into text by IdentityText, whose result
 * IsSupportedModelText can compare.
 */
#include "updater/core/reader_frames.h"

#include <algorithm>

#include "common/frame_checksum.h"

namespace zel::reader {

namespace {

constexpr uint8_t kLetterN = 0x4E;  // mode set, program mode, restart
constexpr uint8_t kLetterO = 0x4F;  // ROM version, model name
constexpr uint8_t kLetterU = 0x55;  // chip version

}  // namespace

Bytes BuildFrame(uint8_t letter, std::span<const uint8_t> data)
{
    // The length field is one byte, so data may hold at most 255 bytes.
    const auto length = static_cast<uint8_t>(data.size());
    Bytes frame(FrameLength(length));
    frame[0] = kStx;
    frame[1] = 0x00;
    frame[2] = letter;
    frame[3] = length;
    std::copy_n(data.begin(), length, frame.begin() + 4);
    frame[4 + length] = kEtx;
    // FrameChecksum gets only the frame's start, so header, data and ETX are filled in first.
    frame[5 + length] = FrameChecksum(frame.data());
    frame[6 + length] = kCr;
    return frame;
}

Bytes DousaModeSetFrame(uint8_t p1, uint8_t p2, uint8_t p3, uint16_t word)
{
    // The word goes high byte first: 0x1234 becomes 0x12, 0x34.
    const uint8_t data[] = {0x00, p1, p2, p3, 0x01, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)};
    return BuildFrame(kLetterN, data);
}

Bytes RomVersionFrame()
{
    const uint8_t data[] = {0x90, 0x00};
    return BuildFrame(kLetterO, data);
}

Bytes ChipVersionFrame()
{
    const uint8_t data[] = {0x90, 0x00};
    return BuildFrame(kLetterU, data);
}

Bytes ModelNameFrame()
{
    const uint8_t data[] = {0x93};
    return BuildFrame(kLetterO, data);
}

Bytes RestartFrame()
{
    const uint8_t data[] = {0x9D};
    return BuildFrame(kLetterN, data);
}

bool IsProgramModeCode(std::string_view code)
{
    return code.size() == kProgramCodeLength &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<Bytes> ProgramModeFrame(std::string_view code)
{
    if (!IsProgramModeCode(code)) return std::nullopt;
    // This byte lands at frame offset 4, so the code starts at offset 5, where kProgramCodeMask
    // expects it.
    Bytes data{0x9B};
    data.insert(data.end(), code.begin(), code.end());
    return BuildFrame(kLetterN, data);
}

bool IsAccepted(std::span<const uint8_t> reply)
{
    return reply.size() >= 3 && reply[2] == kStatusAccepted;
}

std::array<char, kIdentityLength + 1> IdentityText(std::span<const uint8_t> reply, std::size_t skip)
{
    // Zero-filled, so a short reply still leaves a terminated text.
    std::array<char, kIdentityLength + 1> text{};
    for (std::size_t i = 0; i < kIdentityLength && skip + i < reply.size(); ++i)
        text[i] = static_cast<char>(reply[skip + i]);
    return text;
}

bool IsSupportedModelText(std::span<const char, kIdentityLength + 1> model)
{
    const auto end = std::find(model.begin(), model.begin() + kIdentityLength, '\0');
    const std::string_view text(model.data(), static_cast<std::size_t>(end - model.begin()));
    // "KDX48" passes as a beginning, and so does an empty text; "KDX49" does not.
    return kSupportedModel.substr(0, text.size()) == text;
}

int PreselectedPortIndex(const std::vector<std::string>& entries, int port)
{
    if (entries.empty()) return -1;
    const std::string wanted = "COM" + std::to_string(port);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A substring match: port 1 also takes "COM10" when that entry comes first.
        if (entries[i].find(wanted) != std::string::npos) return static_cast<int>(i);
    }
    return 0;
}

int SpeedItemOfBaudRate(int baudRate)
{
    switch (baudRate) {
        case 9600:
            return 0;
        case 38400:
            return 2;
        case 57600:
            return 3;
        case 115200:
            return 4;
        default:
            return 1;
    }
}

// Not the inverse of SpeedItemOfBaudRate: 57600 gives item 3, which gives 115200 here.
int BaudRateOfSpeedItem(int item)
{
    switch (item) {
        case 0:
            return 9600;
        case 1:
            return 19200;
        case 2:
            return 38400;
        default:
            return 115200;
    }
}

}  // namespace zel::reader
