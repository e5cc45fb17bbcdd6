/*
 * Decodes the carried HEX text: HexLineReader cuts it into lines, and DecodeHexLine sorts a line
 * into record, skipped or malformed and fills in the record. The reader's position is what moves
 * between calls; decoding depends on nothing but its line.
 */
#include "chipupdater/core/chip_image.h"

#include <optional>

namespace zel {
namespace {

std::optional<uint8_t> HexDigit(char c)
{
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return std::nullopt;
}

// digits hexadecimal digits from character position first (counted from 1).
std::optional<uint32_t> Field(std::string_view line, std::size_t first, std::size_t digits)
{
    // Positions count from 1, so position 2 is index 1. The test comes before the digits are read,
    // so a line that ends inside the field gives nothing.
    if (first - 1 + digits > line.size()) return std::nullopt;
    uint32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const std::optional<uint8_t> d = HexDigit(line[first - 1 + i]);
        if (!d) return std::nullopt;
        value = value << 4 | *d;
    }
    return value;
}

constexpr uint32_t kDataRecord = 0x00;
constexpr uint32_t kMinKeptCount = 8;
constexpr uint32_t kKeptCount = 16;

}  // namespace

HexLine DecodeHexLine(std::string_view line)
{
    HexLine out;
    if (line.size() <= 4 || line.front() != ':') return out;
    const std::optional<uint32_t> count = Field(line, 2, 2);
    const std::optional<uint32_t> address = Field(line, 4, 4);
    const std::optional<uint32_t> type = Field(line, 8, 2);
    if (!count || !address || !type) {
        out.kind = HexLineKind::Malformed;
        return out;
    }
    // The end record :00000001FF has type 1 and is skipped here.
    if (*type != kDataRecord || *count < kMinKeptCount || *count > kKeptCount) return out;

    for (uint32_t k = 0; k < *count; ++k) {
        // Two characters per byte: byte 0 stands at positions 10 and 11, byte 15 at 40 and 41.
        const std::optional<uint32_t> byte = Field(line, 10 + 2 * k, 2);
        if (!byte) {
            out.kind = HexLineKind::Malformed;
            return out;
        }
        out.record.data[k] = static_cast<uint8_t>(*byte);
    }
    out.kind = HexLineKind::Record;
    out.record.address = *address;
    out.record.count = kKeptCount;
    return out;
}

bool HexLineReader::Next(std::string_view& line)
{
    if (FPos >= FText.size()) return false;
    const std::size_t lf = FText.find('\n', FPos);
    // Without a closing line feed the last line runs to the end of the text. end lies past FPos
    // either way, so repeated calls come to an end.
    const std::size_t end = lf == std::string_view::npos ? FText.size() : lf + 1;
    line = FText.substr(FPos, end - FPos);
    FPos = end;
    return true;
}

}  // namespace zel
