/*
 * Covers the steps on either side of decoding a firmware image. ImageFormatOf picks the format
 * from the file name, SplitImageLines cuts the text into lines for a decoder, and
 * MissingDataProblem looks at the decoder's LoadResult and image afterwards. It takes the format
 * and the lines once more so that its message can quote the text that gave no data.
 * DescribeProblem words the fault a load recorded. Nothing is kept between calls.
 */
#include "updater/core/image_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zel::image {
namespace {

std::string Hex32(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// What the first line that is not blank looks like, when it explains why no record was found.
std::string LookHint(ImageFormat format, const std::vector<std::string>& lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line == "\x1A") continue;
        // Blank lines are passed over but still counted, so the number matches the line in the
        // file.
        const std::string where = "line " + std::to_string(i + 1);
        if (format == ImageFormat::SRecord) {
            if (line[0] == ':') return "; " + where + " begins with ':' (Intel HEX text in a .mot file?)";
            if (line.size() >= 2 && line[0] == 's' && std::isdigit(static_cast<unsigned char>(line[1])))
                return "; " + where + " begins with '" + line.substr(0, 2) +
                       "': record types are written in upper case (S2, S3)";
            // A line of the expected kind explains nothing, so the search moves on; when all lines
            // are like this, the hint stays empty.
            if (line[0] == 'S') continue;  // S0, S5, S7, ...: header and end records
        } else {
            if (line[0] == 'S' || line[0] == 's')
                return "; " + where + " begins with 'S' (S-record text in a .hex file?)";
            if (line[0] == ':') continue;
        }
        return "; " + where + " is not " + (format == ImageFormat::SRecord ? "S-record" : "Intel HEX") + " text";
    }
    return {};
}

}  // namespace

std::optional<ImageFormat> ImageFormatOf(std::string_view fileName)
{
    const std::size_t dot = fileName.find_last_of('.');
    const std::size_t slash = fileName.find_last_of("/\\");
    // A dot before the last separator belongs to a directory: in "v1.2/image" the dot is at 2 and
    // the slash at 4, so there is no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
    std::string ext(fileName.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (ext == "MOT") return ImageFormat::SRecord;
    if (ext == "HEX") return ImageFormat::IntelHex;
    return std::nullopt;
}

std::vector<std::string> SplitImageLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        lines.push_back(std::move(line));
        // A moved-from string has an unspecified content, so it is emptied before the next line is
        // gathered.
        line.clear();
        // The LF of a CR LF pair is consumed here; otherwise each pair would add an empty line and
        // shift the line numbers in messages.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::optional<std::string> MissingDataProblem(const LoadResult& result, const std::vector<uint8_t>& image,
                                              const ImageWindow& window, uint32_t crcEnd, ImageFormat format,
                                              const std::vector<std::string>& lines)
{
    // This test comes first because an image that DecodeIntelHex stored nothing in is all 0xFF
    // too, and would get the less exact message below.
    if (result.storedBytes == 0) {
        const char* records = format == ImageFormat::SRecord ? "no data record (S2, S3)" : "no data record (type 00)";
        return std::string(records) + " in the image window " + Hex32(window.start) + "-" + Hex32(window.end) +
               LookHint(format, lines);
    }
    // crcEnd is inclusive, hence the + 1: 0x1000 to 0x1FFF gives 0x1000 bytes. It must not lie
    // below window.start, or the difference wraps. The minimum keeps the scan inside a shorter
    // image.
    const std::size_t applicationBytes = std::min<std::size_t>(image.size(), std::size_t{crcEnd - window.start} + 1);
    const bool blank = std::all_of(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(applicationBytes),
                                   [](uint8_t b) { return b == 0xFF; });
    if (blank) return "the application area " + Hex32(window.start) + "-" + Hex32(crcEnd) + " holds no data (all 0xFF)";
    return std::nullopt;
}

std::string DescribeProblem(const LoadResult& result)
{
    if (result.problemLine <= 0) return result.problem;
    return "line " + std::to_string(result.problemLine) + ": " + result.problem;
}

}  // namespace zel::image
