#pragma once
// Intel HEX text into the firmware image: data records (type 00) of at most 128 bytes and
// extended segment address records (type 02); every other record is skipped. The window
// rule is the S-record loader's. A failed load leaves the image all 0x00.
#include <cstdint>
#include <string>
#include <vector>

#include "updater/core/image_window.h"

namespace zel::image {

inline constexpr std::size_t kMaxHexDataBytes = 128;

LoadResult DecodeIntelHex(const std::vector<std::string>& lines, const ImageWindow& window,
                          std::vector<uint8_t>& image);

}  // namespace zel::image
