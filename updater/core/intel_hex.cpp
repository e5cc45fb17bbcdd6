/*
 * Decodes Intel HEX lines into an image that is first filled with 0xFF, the value left wherever no
 * record stores a byte. ParseHexLine checks a line's length, digits and checksum before
 * DecodeIntelHex looks at its type; a type 02 record then moves the base address for the data
 * records after it. A faulty record fails the load but reading goes on, whereas data outside the
 * window ends it. NoteProblem keeps the first fault, and a failed load discards what was already
 * copied.
 */
#include "updater/core/intel_hex.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "updater/core/srecord.h"

namespace zel::image {
namespace {

struct HexRecord {
    uint8_t type = 0;
    uint16_t offset = 0;
    std::vector<uint8_t> data;
};

struct Parsed {
    HexRecord record;
    std::string fault;  // empty for a sound record
};

std::string Hex2(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

// ":LLAAAATT<data>CC"; a line cut short, a character that is no hex digit or a wrong
// checksum is a fault.
Parsed ParseHexLine(std::string_view line)
{
    Parsed p;
    // Index counts bytes after the colon, two characters each: byte 3, the type, is at characters
    // 7 and 8.
    auto byteAt = [&](std::size_t index) { return static_cast<uint8_t>(HexToInt(line.substr(1 + 2 * index, 2))); };
    // Eleven characters are the colon and the five bytes present even without data: length, two of
    // offset, type and checksum.
    if (line.size() < 11) {
        p.fault = "record cut short (" + std::to_string(line.size()) + " characters)";
        return p;
    }
    const uint8_t length = byteAt(0);
    // A length of 0x10 needs 11 + 32 = 43 characters. Text beyond that is neither checked nor
    // used.
    const std::size_t needed = 11 + 2 * std::size_t{length};
    if (line.size() < needed) {
        p.fault = "record cut short: its length " + Hex2(length) + " needs " + std::to_string(needed) +
                  " characters, the line has " + std::to_string(line.size());
        return p;
    }
    for (std::size_t i = 1; i < needed; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(line[i]))) {
            p.fault = "character " + std::to_string(i + 1) + " ('" + std::string(1, line[i]) +
                      "') is not a hexadecimal digit";
            return p;
        }
    }
    // The checksum byte is part of the sum, which must end in 00: ":00000001FF" adds up to 0x100
    // and passes.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 5u + length; ++i) sum += byteAt(i);
    if ((sum & 0xFF) != 0) {
        p.fault = "checksum " + Hex2(byteAt(4u + length)) + " does not match the record";
        return p;
    }
    p.record.offset = static_cast<uint16_t>((byteAt(1) << 8) | byteAt(2));
    p.record.type = byteAt(3);
    for (std::size_t i = 0; i < length; ++i) p.record.data.push_back(byteAt(4 + i));
    return p;
}

void NoteProblem(LoadResult& out, std::size_t index, std::string text)
{
    if (!out.problem.empty()) return;
    out.problemLine = static_cast<int>(index + 1);
    out.problem = std::move(text);
}

}  // namespace

LoadResult DecodeIntelHex(const std::vector<std::string>& lines, const ImageWindow& window, std::vector<uint8_t>& image)
{
    LoadResult out;
    std::fill(image.begin(), image.end(), 0xFF);
    uint32_t segmentBase = 0;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::string_view line(lines[index]);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        // Other lines are no fault here. A text without a single record thus succeeds with
        // storedBytes 0, which MissingDataProblem then reports.
        if (line.empty() || line.front() != ':') continue;
        const Parsed p = ParseHexLine(line);
        if (!p.fault.empty()) {
            out.result = 0;
            NoteProblem(out, index, p.fault);
            continue;
        }
        const HexRecord& r = p.record;
        // The base is the big-endian value times 16: data 10 00 gives 0x10000, and offset 0x0123
        // then means address 0x10123. A type 02 record of another size is skipped by the type test
        // below.
        if (r.type == 0x02 && r.data.size() == 2) {
            segmentBase = static_cast<uint32_t>((r.data[0] << 8) | r.data[1]) << 4;
            continue;
        }
        if (r.type != 0x00) continue;
        if (r.data.size() > kMaxHexDataBytes) {
            out.result = 0;
            NoteProblem(out, index,
                        "data record of " + std::to_string(r.data.size()) + " bytes (at most " +
                            std::to_string(kMaxHexDataBytes) + ")");
            continue;
        }
        const uint32_t address = segmentBase + r.offset;
        const auto length = static_cast<uint32_t>(r.data.size());
        // Holds comes first so that address - window.start cannot wrap; the second test protects
        // the copy when image is smaller than the window.
        if (window.Holds(address, length) && address - window.start + length <= image.size()) {
            std::copy(r.data.begin(), r.data.end(), image.begin() + (address - window.start));
            // Bytes are counted per record, so an address written twice counts twice and keeps the
            // later value.
            out.storedBytes += length;
        } else if (!window.Contains(address) && InSilentRange(address)) {
            // Just records that start outside the window can be skipped. One that starts inside
            // and runs past the end is a failure.
            continue;
        } else {
            out.result = 0;
            out.outOfRange = true;
            NoteProblem(out, index, WindowProblem(address, window));
            break;
        }
    }
    if (out.result == 0) std::fill(image.begin(), image.end(), 0x00);
    return out;
}

}  // namespace zel::image
