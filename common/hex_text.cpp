/*
 * Turns bytes into spaced hexadecimal text, with a chosen range masked.
 */
#include "common/hex_text.h"

namespace zel {

void AppendHexByte(std::string& text, uint8_t byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
}

std::string HexDump(std::string_view prefix, const uint8_t* data, std::size_t count, std::size_t maskFirst,
                    std::size_t maskCount)
{
    std::string text(prefix);
    text.reserve(prefix.size() + count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        // Once i >= maskFirst holds, the subtraction cannot wrap, whereas maskFirst + maskCount
        // could overflow for a very large maskCount.
        if (i >= maskFirst && i - maskFirst < maskCount) {
            text += "** ";
            continue;
        }
        AppendHexByte(text, data[i]);
        text += ' ';
    }
    return text;
}

}  // namespace zel
