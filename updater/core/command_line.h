#pragma once
// The updater's command line: an optional first "boot" or "-boot" (rewrite mode), then
// the unattended options --auto, --port N and --image FILE, and --debug (debug, TX and RX
// lines in the log from the start). Anything else is ignored.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// The first argument, blanks trimmed and compared without regard to case.
bool IsRewriteArgument(std::string_view firstArgument);

struct UpdaterCommandLine {
    bool rewriteMode = false;
    bool autoRun = false;
    std::optional<int> port;     // --port N, 1..255
    std::string imageFile;       // --image FILE; empty: the carried image
    bool debugLines = false;     // --debug
    std::string error;           // a malformed option; empty when all is well
};

// args without the program name.
UpdaterCommandLine ParseUpdaterCommandLine(const std::vector<std::string>& args);

}  // namespace zel
