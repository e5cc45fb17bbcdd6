/*
 * Turns S-record lines into a flat image in which bytes that no record covers stay 0xFF.
 * DecodeSRecords picks the address width from the record type, ParseRecord checks and decodes the
 * line, and the address then decides whether the data is copied, skipped or refused. A malformed
 * record fails the load but lets later lines be read, while an address fault ends the loop.
 */
#include "updater/core/srecord.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zel::image {
namespace {

// Characters [position, position + length) counted from 1, clipped to the line.
std::string_view Field(std::string_view line, std::size_t position, std::size_t length)
{
    // Position 0 is refused because position - 1 would wrap to a huge index, and a start past the
    // end because substr could throw.
    if (position == 0 || position > line.size()) return {};
    return line.substr(position - 1, length);
}

uint8_t ByteAt(std::string_view line, std::size_t position)
{
    return static_cast<uint8_t>(HexToInt(Field(line, position, 2)));
}

std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

struct Record {
    uint32_t address = 0;
    std::vector<uint8_t> data;
    std::string fault;  // empty for a sound record
};

// Position (from 1) of the first character in [first, last] that is no hexadecimal digit; 0 if none.
std::size_t FirstNonHex(std::string_view line, std::size_t first, std::size_t last)
{
    for (std::size_t p = first; p <= last && p <= line.size(); ++p)
        if (!std::isxdigit(static_cast<unsigned char>(line[p - 1]))) return p;
    return 0;
}

// S2 carries a 3-byte address, S3 a 4-byte one; the count covers address, data and checksum.
// A record that is cut short or holds a character that is no hex digit is refused: reading
// missing or foreign characters as 0 could still add up to a matching checksum.
Record ParseRecord(std::string_view line, int addressBytes)
{
    Record r;
    // The size test also picks the message: "S2" has no bad character but is too short, and
    // line[bad - 1] is read only when both count digits are there.
    if (const std::size_t bad = FirstNonHex(line, 3, 4); bad != 0 || line.size() < 4) {
        r.fault = line.size() < 4 ? "record cut short before its count"
                                  : "'" + std::string(1, line[bad - 1]) + "' in the count is not a hexadecimal digit";
        return r;
    }
    const uint8_t count = ByteAt(line, 3);
    // Four characters for type and count, then two per counted byte: count 0x05 needs 4 + 10 = 14.
    // Characters after that are ignored.
    const std::size_t needed = 4 + 2 * std::size_t{count};
    if (line.size() < needed) {
        r.fault = "record cut short: its count " + Hex(count, 2) + " needs " + std::to_string(needed) +
                  " characters, the line has " + std::to_string(line.size());
        return r;
    }
    if (const std::size_t bad = FirstNonHex(line, 5, needed); bad != 0) {
        r.fault = "character " + std::to_string(bad) + " ('" + std::string(1, line[bad - 1]) +
                  "') is not a hexadecimal digit";
        return r;
    }
    // An S2 record with count 0x05 carries 5 - 3 - 1 = 1 data byte; count 0x03 gives -1 and is
    // refused.
    const int dataLength = count - addressBytes - 1;
    if (dataLength < 0) {
        r.fault = "count " + Hex(count, 2) + " is too small for the record's own address";
        return r;
    }
    unsigned sum = count;
    for (int i = 0; i < addressBytes; ++i) {
        const uint8_t b = ByteAt(line, 5 + 2 * static_cast<std::size_t>(i));
        r.address = (r.address << 8) | b;
        sum += b;
    }
    const std::size_t dataPos = 5 + 2 * static_cast<std::size_t>(addressBytes);
    r.data.reserve(static_cast<std::size_t>(dataLength));
    for (int i = 0; i < dataLength; ++i) {
        const uint8_t b = ByteAt(line, dataPos + 2 * static_cast<std::size_t>(i));
        r.data.push_back(b);
        sum += b;
    }
    const uint8_t checksum = ByteAt(line, dataPos + 2 * static_cast<std::size_t>(dataLength));
    // The checksum is the complement of the sum's low byte, so adding both and 1 clears that byte.
    // Count 05, address 001000 and data AA sum to 0xBF; checksum 0x40 makes 0xFF, plus 1 is 0x100.
    if (((sum + checksum + 1) & 0xFF) != 0)
        r.fault = "checksum " + Hex(checksum, 2) + " does not match the record (" + Hex(static_cast<uint8_t>(~sum), 2) +
                  " expected)";
    return r;
}

void NoteProblem(LoadResult& out, std::size_t index, std::string text)
{
    // A text already kept marks the first fault, so later ones change neither the text nor the
    // line.
    if (!out.problem.empty()) return;
    out.problemLine = static_cast<int>(index + 1);
    out.problem = std::move(text);
}

}  // namespace

uint32_t HexToInt(std::string_view text)
{
    uint32_t value = 0;
    uint32_t place = 1;
    // "1F" gives 15 * 1 + 1 * 16 = 31. After eight digits place wraps to 0, so only the last eight
    // count.
    for (auto it = text.rbegin(); it != text.rend(); ++it, place *= 16) {
        const char c = *it;
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        value += digit * place;
    }
    return value;
}

std::string WindowProblem(uint32_t address, const ImageWindow& window)
{
    // The start itself is inside the window, so the record's length is what does not fit.
    if (window.Contains(address)) return "record at " + Hex(address, 8) + " runs past the end of the image window";
    return "address " + Hex(address, 8) + " lies outside the image window " + Hex(window.start, 8) + "-" +
           Hex(window.end, 8);
}

LoadResult DecodeSRecords(const std::vector<std::string>& lines, const ImageWindow& window, std::vector<uint8_t>& image)
{
    LoadResult out;
    std::fill(image.begin(), image.end(), 0xFF);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line(lines[index]);
        const std::string_view type = Field(line, 1, 2);
        const int addressBytes = type == "S2" ? 3 : type == "S3" ? 4 : 0;
        if (addressBytes == 0) continue;
        const Record r = ParseRecord(line, addressBytes);
        if (!r.fault.empty()) {
            out.result = 0;
            NoteProblem(out, index, r.fault);
            continue;
        }
        const auto length = static_cast<uint32_t>(r.data.size());
        // The second test bounds the copy by the vector's real size, which may be smaller than the
        // window.
        if (window.Holds(r.address, length) && r.address - window.start + length <= image.size()) {
            std::copy(r.data.begin(), r.data.end(), image.begin() + (r.address - window.start));
            out.storedBytes += length;
        } else if (!window.Contains(r.address) && InSilentRange(r.address)) {
            // Dropped without failing the load. A record that starts inside the window and
            // overruns it does not come here, but is refused below.
            continue;
        } else {
            out.result = 0;
            out.outOfRange = true;
            NoteProblem(out, index, WindowProblem(r.address, window));
            break;
        }
    }
    // Records copied before the fault are wiped too, so no partly filled image remains;
    // storedBytes keeps what it had counted.
    if (out.result == 0) std::fill(image.begin(), image.end(), 0xFF);
    return out;
}

}  // namespace zel::image
