/*
 * Trims, decodes and screens an instance name before it is accepted. The decoded code points serve
 * only for inspection; the name returned is the trimmed input bytes. A tab at either end is
 * trimmed, while one inside the name is refused.
 */
#include "updater/core/station_instance.h"

#include <cstdint>

namespace zel {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The code points of well-formed UTF-8, or false.
bool Decode(std::string_view text, std::u32string* out)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            // Reached by a stray continuation byte, by 0xF5 and above, and by 0xC0 or 0xC1, which
            // could only begin overlong two-byte forms; the overlong test below therefore needs no
            // two-byte case.
            return false;
        }
        if (i + static_cast<std::size_t>(extra) >= text.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out->push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

}  // namespace

std::optional<std::string> StationInstanceOf(std::string_view raw, std::string* problem)
{
    while (!raw.empty() && IsBlank(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && IsBlank(raw.back())) raw.remove_suffix(1);
    if (raw.empty()) return std::string(kDefaultStationInstance);
    std::u32string points;
    if (!Decode(raw, &points)) {
        if (problem) *problem = "it is not UTF-8 text";
        return std::nullopt;
    }
    // Code points are tested, not bytes, because bytes 0x80 to 0x9F also occur inside ordinary
    // characters.
    for (char32_t cp : points) {
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            if (problem) *problem = "it holds a control character (a line break, a tab or the like)";
            return std::nullopt;
        }
    }
    return std::string(raw);
}

}  // namespace zel
