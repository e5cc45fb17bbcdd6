#include "updater/core/srecord.h"

#include <algorithm>

namespace zel::image {
namespace {

// Characters [position, position + length) counted from 1, clipped to the line.
std::string_view Field(std::string_view line, std::size_t position, std::size_t length)
{
    if (position == 0 || position > line.size()) return {};
    return line.substr(position - 1, length);
}

uint8_t ByteAt(std::string_view line, std::size_t position)
{
    return static_cast<uint8_t>(HexToInt(Field(line, position, 2)));
}

struct Record {
    uint32_t address = 0;
    std::vector<uint8_t> data;
    bool checksumOk = false;
};

// S2 carries a 3-byte address, S3 a 4-byte one; the count covers address, data and checksum.
Record ParseRecord(std::string_view line, int addressBytes)
{
    Record r;
    const uint8_t count = ByteAt(line, 3);
    unsigned sum = count;
    for (int i = 0; i < addressBytes; ++i) {
        const uint8_t b = ByteAt(line, 5 + 2 * static_cast<std::size_t>(i));
        r.address = (r.address << 8) | b;
        sum += b;
    }
    const int dataLength = count - addressBytes - 1;
    if (dataLength < 0) return r;  // too short to hold its own address: a bad record
    const std::size_t dataPos = 5 + 2 * static_cast<std::size_t>(addressBytes);
    r.data.reserve(static_cast<std::size_t>(dataLength));
    for (int i = 0; i < dataLength; ++i) {
        const uint8_t b = ByteAt(line, dataPos + 2 * static_cast<std::size_t>(i));
        r.data.push_back(b);
        sum += b;
    }
    sum += ByteAt(line, dataPos + 2 * static_cast<std::size_t>(dataLength));
    r.checksumOk = ((sum + 1) & 0xFF) == 0;
    return r;
}

}  // namespace

uint32_t HexToInt(std::string_view text)
{
    uint32_t value = 0;
    uint32_t place = 1;
    for (auto it = text.rbegin(); it != text.rend(); ++it, place *= 16) {
        const char c = *it;
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
        value += digit * place;
    }
    return value;
}

LoadResult DecodeSRecords(const std::vector<std::string>& lines, const ImageWindow& window,
                          std::vector<uint8_t>& image)
{
    LoadResult out;
    std::fill(image.begin(), image.end(), 0xFF);
    for (const std::string& text : lines) {
        const std::string_view line(text);
        const std::string_view type = Field(line, 1, 2);
        const int addressBytes = type == "S2" ? 3 : type == "S3" ? 4 : 0;
        if (addressBytes == 0) continue;
        const Record r = ParseRecord(line, addressBytes);
        if (!r.checksumOk) {
            out.result = 0;
            continue;
        }
        const auto length = static_cast<uint32_t>(r.data.size());
        if (window.Holds(r.address, length) && r.address - window.start + length <= image.size()) {
            std::copy(r.data.begin(), r.data.end(), image.begin() + (r.address - window.start));
            out.storedBytes += length;
        } else if (!window.Contains(r.address) && InSilentRange(r.address)) {
            continue;
        } else {
            out.result = 0;
            out.outOfRange = true;
            break;
        }
    }
    if (out.result == 0) std::fill(image.begin(), image.end(), 0xFF);
    return out;
}

}  // namespace zel::image
