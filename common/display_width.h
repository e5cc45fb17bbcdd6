#pragma once
// How wide UTF-8 text stands on a terminal: East Asian wide and fullwidth characters (kanji,
// kana, fullwidth forms) take two columns, every other character one. What the station's
// summary needs to keep its columns straight and its lines within a terminal's width.
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// Columns of one code point: 2 for East Asian wide or fullwidth, else 1.
int CodePointWidth(char32_t codePoint);

// Columns of UTF-8 text. A byte that does not start a valid sequence counts as one column.
int DisplayWidth(std::string_view utf8);

// text followed by blanks up to width columns; text already as wide or wider is returned as is.
std::string PadToWidth(std::string_view utf8, int width);

// text cut into lines of at most width columns: at the last blank that fits where there is
// one, else between two characters (Japanese has no blanks). Blanks at a cut are dropped.
// A single character wider than width still makes a line of its own.
std::vector<std::string> WrapToWidth(std::string_view utf8, int width);

}  // namespace zel
