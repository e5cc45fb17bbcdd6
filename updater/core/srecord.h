#pragma once
// Motorola S-record text into the firmware image. Fields are taken at fixed character
// positions; characters beyond the end of a line read as an empty field (0).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "updater/core/image_window.h"

namespace zel::image {

// Hexadecimal text to integer, last character first; a character that is no hex digit
// counts as 0 but keeps its place ("1g" is 16). Empty text gives 0.
uint32_t HexToInt(std::string_view text);

// Fills image (window.Size() bytes) from S2 and S3 records; every other line is skipped.
// A checksum error fails the load but reading goes on; a record outside the window
// (or running past its end) stops it with outOfRange unless it lies in the silent range.
// A failed load leaves the image all 0xFF.
// A record that is cut short or holds a character that is no hexadecimal digit fails the
// load like a checksum error. The first fault is named in the result, with its line.
LoadResult DecodeSRecords(const std::vector<std::string>& lines, const ImageWindow& window,
                          std::vector<uint8_t>& image);

// Why a record at address cannot be stored: outside the window, or running past its end.
std::string WindowProblem(uint32_t address, const ImageWindow& window);

}  // namespace zel::image
