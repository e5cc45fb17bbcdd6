/*
 * Splits dotted version texts into numbers and orders two of them; a malformed text on either side
 * gives no order at all.
 */
#include "updater/core/version_order.h"

#include <algorithm>

namespace zel {

std::optional<std::vector<uint32_t>> ParseVersionText(std::string_view text)
{
    std::vector<uint32_t> parts;
    for (;;) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        // The empty check also rejects a trailing dot: "1." leaves an empty text for the next
        // round. The digit limit keeps number within 32 bits, at most 999999999.
        if (part.empty() || part.size() > kMaxVersionPartDigits || parts.size() == kMaxVersionParts)
            return std::nullopt;
        uint32_t number = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + static_cast<uint32_t>(c - '0');
        }
        parts.push_back(number);
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

std::optional<std::strong_ordering> CompareVersionTexts(std::string_view left, std::string_view right)
{
    const auto a = ParseVersionText(left);
    const auto b = ParseVersionText(right);
    if (!a || !b) return std::nullopt;
    const std::size_t count = std::max(a->size(), b->size());
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t x = i < a->size() ? (*a)[i] : 0;
        const uint32_t y = i < b->size() ? (*b)[i] : 0;
        if (x != y) return x <=> y;
    }
    return std::strong_ordering::equal;
}

}  // namespace zel
