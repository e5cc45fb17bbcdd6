#pragma once
// The chip updater's command line. The updater starts it with "-COM n", or "-BOOT -COM n"
// for rewrite mode; by hand it may also be given "-IP fTCPServer TCPPort TCPServPort addr".
// Only parameters 1 to 3 (and the four after an ip keyword) are looked at; keywords are
// compared trimmed and without regard to case.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

struct ChipTcpValues {
    int fTCPServer = 0;
    int TCPPort = 0;
    int TCPServPort = 0;
    std::string TCPServAddr;  // lower case
};

struct ChipCommandLine {
    bool rewriteMode = false;            // "boot" or "-boot" among parameters 1 to 3
    std::optional<std::string> comPort;  // "COM" + the port text, when one was given
    int portNumber = 0;                  // the port text's value; 0 when none was given
    std::optional<ChipTcpValues> tcp;    // after an ip keyword
    bool autoRun = false;                // the last text examined is not empty
    std::string error;                   // a port text or ip value that is no integer
    bool help = false;                   // an argument "--help": the usage, nothing else
    bool version = false;                // an argument "--version"
};

// args without the program name.
ChipCommandLine ParseChipCommandLine(const std::vector<std::string>& args);

// The --help text; program is the name to show.
std::string ChipUsage(std::string_view program);

// A run without a window (ZEL_CHIP_HEADLESS=1) does what the window does with a port on the
// command line (the automatic run) and nothing else: with no port to write to at once, the
// window would ask for one, and nobody is there to answer. Then this is the line that says
// so (ending in a line feed); empty for a command line such a run takes.
std::string ChipHeadlessRefusal(const ChipCommandLine& line, std::string_view program);

// Exit codes of the chip updater.
inline constexpr int kChipExitDone = 0;         // written, or no write was started
inline constexpr int kChipExitWriteFailed = 1;  // the last write it started failed
inline constexpr int kChipExitNoDisplay = 2;    // its window needs a display: nothing done
// A run by hand that did nothing for another reason (its port is busy); a run the updater
// started keeps its 0 there.
inline constexpr int kChipExitNothingDone = 2;
inline constexpr int kChipExitSignalBase = 128;  // + the signal number when interrupted

// Blanks trimmed, ASCII letters in lower case.
std::string NormalizeArgument(std::string_view text);

// A whole decimal integer with an optional sign, as the settings and the command line
// write them; nothing for anything else (an empty text included).
std::optional<int> ParseDecimalInteger(std::string_view text);

}  // namespace zel
