#include "updater/core/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zel {
namespace {

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

std::optional<int> PortValue(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < 1 || value > 255)
        return std::nullopt;
    return value;
}

}  // namespace

bool IsRewriteArgument(std::string_view firstArgument)
{
    std::string word(TrimBlanks(firstArgument));
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word == "boot" || word == "-boot";
}

UpdaterCommandLine ParseUpdaterCommandLine(const std::vector<std::string>& args)
{
    UpdaterCommandLine out;
    std::size_t i = 0;
    if (!args.empty() && IsRewriteArgument(args[0])) {
        out.rewriteMode = true;
        i = 1;
    }
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--auto") {
            out.autoRun = true;
        } else if (arg == "--debug") {
            out.debugLines = true;
        } else if (arg == "--port") {
            const std::optional<int> port = hasValue ? PortValue(args[i + 1]) : std::nullopt;
            if (!port) {
                out.error = "--port needs a port number from 1 to 255";
                if (hasValue) ++i;
                continue;
            }
            out.port = port;
            ++i;
        } else if (arg == "--image") {
            if (!hasValue || args[i + 1].empty()) {
                out.error = "--image needs a .mot or .hex file";
                continue;
            }
            out.imageFile = args[++i];
        }
    }
    return out;
}

}  // namespace zel
