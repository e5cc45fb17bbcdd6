#include "common/display_width.h"

#include <utility>

namespace zel {

namespace {

// The East Asian Wide (W) and Fullwidth (F) blocks that text of these programs can hold.
constexpr std::pair<char32_t, char32_t> kWide[] = {
    {0x1100, 0x115F},    // Hangul Jamo initials
    {0x2E80, 0x303E},    // CJK radicals, Kangxi, CJK symbols and punctuation (、。「」 and the ideographic space)
    {0x3041, 0x33FF},    // hiragana, katakana, bopomofo, Hangul compatibility, kanbun, CJK compatibility
    {0x3400, 0x4DBF},    // CJK extension A
    {0x4E00, 0x9FFF},    // CJK unified ideographs
    {0xA000, 0xA4CF},    // Yi
    {0xAC00, 0xD7A3},    // Hangul syllables
    {0xF900, 0xFAFF},    // CJK compatibility ideographs
    {0xFE30, 0xFE4F},    // CJK compatibility forms
    {0xFF00, 0xFF60},    // fullwidth forms (Ａ, ！, （）)
    {0xFFE0, 0xFFE6},    // fullwidth signs
    {0x1F300, 0x1F64F},  // pictographs and emoticons
    {0x1F900, 0x1F9FF},  // supplemental pictographs
    {0x20000, 0x2FFFD},  // CJK extensions B to F
    {0x30000, 0x3FFFD},  // CJK extension G
};

// The length in bytes of the UTF-8 sequence at text[at] and its code point; 1 and the byte
// itself for a byte that does not start a valid sequence.
std::pair<std::size_t, char32_t> Decode(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) return {1, lead};
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return {1, lead};
    }
    if (at + length > text.size()) return {1, lead};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {1, lead};
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    return {length, code};
}

}  // namespace

int CodePointWidth(char32_t codePoint)
{
    for (const auto& [first, last] : kWide)
        if (codePoint >= first && codePoint <= last) return 2;
    return 1;
}

int DisplayWidth(std::string_view utf8)
{
    int width = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto [length, code] = Decode(utf8, at);
        width += CodePointWidth(code);
        at += length;
    }
    return width;
}

std::string PadToWidth(std::string_view utf8, int width)
{
    std::string text(utf8);
    const int have = DisplayWidth(utf8);
    if (have < width) text.append(static_cast<std::size_t>(width - have), ' ');
    return text;
}

std::vector<std::string> WrapToWidth(std::string_view utf8, int width)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < utf8.size()) {
        // Walk as far as the line may go, remembering the last blank passed.
        std::size_t at = start;
        int used = 0;
        std::size_t lastBlank = std::string_view::npos;
        while (at < utf8.size()) {
            const auto [length, code] = Decode(utf8, at);
            const int w = CodePointWidth(code);
            if (used + w > width && at > start) break;
            if (code == U' ') lastBlank = at;
            used += w;
            at += length;
        }
        std::size_t end = at;
        std::size_t next = at;
        if (at < utf8.size() && utf8[at] != ' ' && lastBlank != std::string_view::npos && lastBlank > start) {
            end = lastBlank;
            next = lastBlank;
        }
        while (end > start && utf8[end - 1] == ' ') --end;
        lines.emplace_back(utf8.substr(start, end - start));
        while (next < utf8.size() && utf8[next] == ' ') ++next;
        start = next;
    }
    return lines;
}

}  // namespace zel
