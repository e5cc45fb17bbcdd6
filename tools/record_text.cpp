/*
 * Formats single record lines, summing each byte as it is appended so that the checksum covers
 * exactly what was written. The two formats differ in what the count includes and in how the sum
 * is complemented.
 */
#include "tools/record_text.h"

#include "common/hex_text.h"

namespace zel::tools {

std::string SRecordLine(char type, uint32_t address, unsigned addressBytes, std::span<const uint8_t> data)
{
    // Counts address, data and checksum bytes: 4 + 16 + 1 gives 0x15.
    const auto count = static_cast<uint8_t>(addressBytes + data.size() + 1);
    std::string line{'S', type};
    zel::AppendHexByte(line, count);
    unsigned sum = count;
    for (unsigned i = addressBytes; i-- > 0;) {
        const auto b = static_cast<uint8_t>(address >> (8 * i));
        zel::AppendHexByte(line, b);
        sum += b;
    }
    for (uint8_t b : data) {
        zel::AppendHexByte(line, b);
        sum += b;
    }
    zel::AppendHexByte(line, static_cast<uint8_t>(~sum));
    return line + "\r\n";
}

std::string IntelHexLine(uint8_t recordType, uint16_t offset, std::span<const uint8_t> data)
{
    const auto count = static_cast<uint8_t>(data.size());
    std::string line{':'};
    unsigned sum = 0;
    for (uint8_t b : {count, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset), recordType}) {
        zel::AppendHexByte(line, b);
        sum += b;
    }
    for (uint8_t b : data) {
        zel::AppendHexByte(line, b);
        sum += b;
    }
    // Makes all bytes of the line add up to 0 modulo 256: an end record sums to 1, giving FF.
    zel::AppendHexByte(line, static_cast<uint8_t>(-sum));
    return line + "\r\n";
}

}  // namespace zel::tools
