#include <cstdlib>
#include <string_view>

#include "chipupdater/core/chip_image.h"

// Any text: every line is judged without reading past it, and the reader walks to the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zel::HexLineReader reader(text);
    std::string_view line;
    std::size_t lastPosition = 0;
    while (reader.Next(line)) {
        const zel::HexLine decoded = zel::DecodeHexLine(line);
        if (decoded.kind == zel::HexLineKind::Record && decoded.record.count > decoded.record.data.size()) std::abort();
        if (reader.Position() <= lastPosition) std::abort();
        lastPosition = reader.Position();
    }
    if (reader.Position() != size) std::abort();
    return 0;
}
