#pragma once
// The updater's command line: an optional first "boot" or "-boot" (rewrite mode), then our
// options. Every other argument that does not begin with "--" is ignored, as it always was;
// an option beginning with "--" that is not known, an option without its value and a value
// out of range are errors: the program then ends without opening anything.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/core/carried_versions.h"

namespace zel {

// The first argument, blanks trimmed and compared without regard to case.
bool IsRewriteArgument(std::string_view firstArgument);

// How long the line mode keeps its records files, and what --records-days accepts.
inline constexpr int kDefaultRecordsDays = 90;
inline constexpr int kMinRecordsDays = 1;
inline constexpr int kMaxRecordsDays = 3650;

struct UpdaterCommandLine {
    bool rewriteMode = false;
    bool autoRun = false;     // --auto
    std::optional<int> port;  // the one reader's port: --port N, 1..255
    // Several readers at once (a station): --port given more than once, or --ports 3,5,7.
    std::vector<int> ports;
    bool allPorts = false;   // --ports all: every listed port where a reader answers
    std::string imageFile;   // --image FILE; empty: the carried image
    std::string reportFile;  // --report FILE: the outcome as JSON
    // --expect-versions ROM,CHIP: what the --image file installs, as the reader reports it.
    std::optional<FirmwareVersions> expectVersions;
    std::optional<int> bps;   // --bps N: the boot-mode programming rate of this run
    bool station = false;     // --station: the station window
    bool probe = false;       // --probe: find the reader on the port, write nothing
    bool listPorts = false;   // --list-ports (with --probe: which readers answer)
    bool debugLines = false;  // --debug
    // --watch: line mode, every reader updated as it is connected, until stopped; headless
    // with --auto, in the window with --station.
    bool watch = false;
    // --skip-current: a reader that already holds the declared versions is left as it is.
    bool skipCurrent = false;
    // --records-days N (only with --watch): how many days the records files are kept.
    int recordsDays = kDefaultRecordsDays;
    // The line's station instance ($ZEL_LINE_INSTANCE, see station_instance.h); the program
    // fills it in from its environment, the parser leaves the default.
    std::string stationInstance = "default";
    bool help = false;     // --help
    bool version = false;  // --version
    std::string error;     // what is wrong with the arguments; empty when all is well

    // Several readers are updated at once, unattended, each by a worker of its own.
    bool StationRun() const { return autoRun && !watch && (allPorts || ports.size() > 1 || portsOption); }
    // The headless line mode (--auto --watch): readers updated as they are connected.
    bool LineRun() const { return watch && autoRun; }
    bool portsOption = false;  // --ports was given
};

// args without the program name.
UpdaterCommandLine ParseUpdaterCommandLine(const std::vector<std::string>& args);

// The rates --bps accepts: what the boot-mode set-up can encode (units of 100 bit/s) and a
// serial port can be set to, from 9600 to 1000000 bit/s.
inline constexpr int kMinBootBps = 9600;
inline constexpr int kMaxBootBps = 1000000;
bool IsBootRate(long long bitsPerSecond);

// The --help text; program is the name to show.
std::string UpdaterUsage(std::string_view program);

// The line that follows an error: where to read how the program is called.
std::string UpdaterUsageHint(std::string_view program);

// Exit codes of ZELFWUpdate.
inline constexpr int kExitUpdated = 0;       // updated, or already current (--skip-current)
inline constexpr int kExitUpdateFailed = 1;  // an update was attempted and failed, or its preflight did
inline constexpr int kExitNotAttempted = 2;  // bad arguments, no reader, port not opened
inline constexpr int kExitReportLost = 3;    // the readers' results stand, the --report file was not written
inline constexpr int kExitSignalBase = 128;  // + the signal number when interrupted

}  // namespace zel
