/*
 * Builds one text line from raw bytes by table lookup, high nibble first, with stars in place of
 * the masked range.
 */
#include "updater/core/hex_dump.h"

namespace zel {

std::string HexDump(std::string_view prefix, const uint8_t* data, std::size_t count,
                    std::size_t maskFirst, std::size_t maskCount)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(prefix);
    text.reserve(prefix.size() + count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        // The order matters: i - maskFirst cannot wrap after the first test, and the sum maskFirst
        // + maskCount, which could overflow, is never formed.
        if (i >= maskFirst && i - maskFirst < maskCount) {
            text += "** ";
            continue;
        }
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
        text += ' ';
    }
    return text;
}

}  // namespace zel
