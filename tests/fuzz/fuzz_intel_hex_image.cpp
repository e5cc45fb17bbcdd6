#include <cstdlib>

#include "tests/fuzz/fuzz_lines.h"
#include "updater/core/intel_hex.h"

// Whatever the text, the image keeps its size and a failed load reports itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zel::image::ImageWindow window{0xFFFC0000u, 0xFFFFFFFFu};
    std::vector<uint8_t> image(window.Size(), 0xFF);
    const auto result = zel::image::DecodeIntelHex(FuzzLines(data, size), window, image);
    if (image.size() != window.Size())
        std::abort();
    if (result.outOfRange && result.result != 0)
        std::abort();
    return 0;
}
