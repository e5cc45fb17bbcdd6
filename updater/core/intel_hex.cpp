#include "updater/core/intel_hex.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "updater/core/srecord.h"

namespace zel::image {
namespace {

struct HexRecord {
    uint8_t type = 0;
    uint16_t offset = 0;
    std::vector<uint8_t> data;
};

// ":LLAAAATT<data>CC"; empty when the line is cut short or its checksum is wrong.
std::optional<HexRecord> ParseHexLine(std::string_view line)
{
    auto byteAt = [&](std::size_t index) {
        return static_cast<uint8_t>(HexToInt(line.substr(1 + 2 * index, 2)));
    };
    if (line.size() < 11) return std::nullopt;
    const uint8_t length = byteAt(0);
    if (line.size() < 11 + 2 * std::size_t{length}) return std::nullopt;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 5u + length; ++i) sum += byteAt(i);
    if ((sum & 0xFF) != 0) return std::nullopt;
    HexRecord r;
    r.offset = static_cast<uint16_t>((byteAt(1) << 8) | byteAt(2));
    r.type = byteAt(3);
    for (std::size_t i = 0; i < length; ++i) r.data.push_back(byteAt(4 + i));
    return r;
}

}  // namespace

LoadResult DecodeIntelHex(const std::vector<std::string>& lines, const ImageWindow& window,
                          std::vector<uint8_t>& image)
{
    LoadResult out;
    std::fill(image.begin(), image.end(), 0xFF);
    uint32_t segmentBase = 0;
    for (const std::string& text : lines) {
        std::string_view line(text);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (line.empty() || line.front() != ':') continue;
        const std::optional<HexRecord> r = ParseHexLine(line);
        if (!r) {
            out.result = 0;
            continue;
        }
        if (r->type == 0x02 && r->data.size() == 2) {
            segmentBase = static_cast<uint32_t>((r->data[0] << 8) | r->data[1]) << 4;
            continue;
        }
        if (r->type != 0x00) continue;
        if (r->data.size() > kMaxHexDataBytes) {
            out.result = 0;
            continue;
        }
        const uint32_t address = segmentBase + r->offset;
        const auto length = static_cast<uint32_t>(r->data.size());
        if (window.Holds(address, length) && address - window.start + length <= image.size()) {
            std::copy(r->data.begin(), r->data.end(), image.begin() + (address - window.start));
            out.storedBytes += length;
        } else if (!window.Contains(address) && InSilentRange(address)) {
            continue;
        } else {
            out.result = 0;
            out.outOfRange = true;
            break;
        }
    }
    if (out.result == 0) std::fill(image.begin(), image.end(), 0x00);
    return out;
}

}  // namespace zel::image
