#pragma once
// Program versions as dot-separated numbers ("1.0.0.1"), ordered part by part from the
// left, a missing part counting as 0: "1.2" equals "1.2.0.0" and lies below "1.10".
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zel {

// Bounds that keep every part a plain number and a version a short text.
inline constexpr std::size_t kMaxVersionParts = 8;
inline constexpr std::size_t kMaxVersionPartDigits = 9;

// The numbers of a version text: 1 to kMaxVersionParts parts of 1 to kMaxVersionPartDigits
// ASCII digits each, separated by single dots; nullopt for anything else.
std::optional<std::vector<uint32_t>> ParseVersionText(std::string_view text);

// nullopt when either text is not a version.
std::optional<std::strong_ordering> CompareVersionTexts(std::string_view left, std::string_view right);

}  // namespace zel
