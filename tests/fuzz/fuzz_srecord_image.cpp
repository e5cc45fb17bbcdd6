#include <cstdlib>
#include <string_view>

#include "updater/core/image_text.h"
#include "updater/core/srecord.h"

// Whatever the text, the image keeps its size, a failed load reports itself with a cause and
// leaves the image erased, and only a load with data passes the data rule.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace image = zel::image;
    const image::ImageWindow window{0xFFFC0000u, 0xFFFFFFFFu};
    std::vector<uint8_t> bytes(window.Size(), 0x00);
    const std::vector<std::string> lines =
        image::SplitImageLines(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto result = image::DecodeSRecords(lines, window, bytes);
    if (bytes.size() != window.Size()) std::abort();
    if (result.outOfRange && result.result != 0) std::abort();
    if ((result.result == 0) != !result.problem.empty()) std::abort();
    if (result.problemLine < 0 || static_cast<std::size_t>(result.problemLine) > lines.size()) std::abort();
    if (result.result == 0) {
        for (uint8_t b : bytes)
            if (b != 0xFF) std::abort();
        return 0;
    }
    const auto missing =
        image::MissingDataProblem(result, bytes, window, 0xFFFFBFFFu, image::ImageFormat::SRecord, lines);
    if (result.storedBytes == 0 && !missing) std::abort();
    return 0;
}
