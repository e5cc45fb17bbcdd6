#pragma once
// The firmware image text as bytes: which decoder reads it, how it splits into lines, and
// whether what was decoded holds anything worth writing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/core/image_window.h"

namespace zel::image {

enum class ImageFormat { SRecord, IntelHex };

// By the file name's extension, compared without regard to case: .mot S-records, .hex
// Intel HEX; nothing for any other name.
std::optional<ImageFormat> ImageFormatOf(std::string_view fileName);

// Lines end at CR LF, LF or a lone CR; a last line without an end counts too. Nothing else
// is changed (a final 0x1A stays a line of its own, which no decoder takes for a record).
std::vector<std::string> SplitImageLines(std::string_view text);

// The largest image file read: far above any S-record or Intel HEX text of the 256 KiB
// user area, far below what could exhaust memory.
inline constexpr std::int64_t kMaxImageFileBytes = 16 * 1024 * 1024;

// After a successful decode: why the image still holds nothing to write, or nothing when it
// does. Nothing was stored, or the CRC-covered application area (window.start to crcEnd)
// is all 0xFF. lines is the decoded text, for a hint at what it looked like instead.
std::optional<std::string> MissingDataProblem(const LoadResult& result, const std::vector<uint8_t>& image,
                                              const ImageWindow& window, uint32_t crcEnd, ImageFormat format,
                                              const std::vector<std::string>& lines);

// "line 12: ..." or the bare text for a problem without a line.
std::string DescribeProblem(const LoadResult& result);

}  // namespace zel::image
