#pragma once
// What defines one run of the updater on one reader: its port, the mode, the image and the
// versions it declares, the rate, what to skip and where the outcome goes. A face builds it
// once; a worker receives it as the documented command line (WorkerCommandLine), which a
// person can type again, and reads it back with the program's own parser (RunRequestOf), so
// that what a worker runs is exactly what its station or line asked for. No secret is part
// of it: the installation values reach a worker only by the file's place, in its environment.
#include <optional>
#include <string>
#include <vector>

#include "updater/core/carried_versions.h"
#include "updater/core/command_line.h"

namespace zel {

struct RunRequest {
    int port = 0;              // COM number, 1..255
    bool rewriteMode = false;  // "boot": the reader is taken as already in boot mode
    bool probeOnly = false;    // --probe: find the reader, write nothing
    std::string imageFile;     // --image FILE; empty: the carried image
    // --expect-versions with imageFile: what it installs, as the reader reports it.
    std::optional<FirmwareVersions> expectVersions;
    std::optional<int> bps;    // --bps: the boot-mode programming rate; none: the default
    bool skipCurrent = false;  // --skip-current: a reader at the declared versions is left as it is
    bool debugLines = false;   // --debug
    std::string reportFile;    // --report FILE; empty: none

    bool operator==(const RunRequest&) const = default;
};

// The run the command line asks for on port (its --port when port is 0). Options that do not
// apply to the kind of run are dropped, as the run would ignore them: a probe writes nothing
// (no rate, nothing to skip), a rewrite-mode run reads no versions (nothing to skip), and
// declared versions go with an --image only.
RunRequest RunRequestOf(const UpdaterCommandLine& commandLine, int port = 0);

// The worker's arguments (without the program name): "boot" first for rewrite mode, then
// --auto (or --probe) --port N and each option the request holds. Every value is one argument,
// never split or quoted: a version's trailing blanks and a path's spaces stay as they are.
// The request comes from RunRequestOf, so each value is one the parser takes back.
std::vector<std::string> WorkerCommandLine(const RunRequest& request);

}  // namespace zel
