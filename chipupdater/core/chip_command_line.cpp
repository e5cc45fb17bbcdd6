/*
 * Turns the argument list into a ChipCommandLine and supplies the texts for --help and for a
 * refused run without a window. The parser fetches its parameters through Param, which trims and
 * lower-cases them, so the keyword test can compare plainly. Numbers go through TakeInteger, which
 * notes the first bad one in the result's error text while parsing goes on. ChipHeadlessRefusal
 * then relies on the autoRun value the parser worked out. Nothing here keeps state between calls.
 */
#include "chipupdater/core/chip_command_line.h"

#include <charconv>

namespace zel {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Parameter n, counted from 1 as the program's own path is parameter 0; empty when absent.
std::string Param(const std::vector<std::string>& args, std::size_t n)
{
    return n >= 1 && n <= args.size() ? NormalizeArgument(args[n - 1]) : std::string();
}

bool IsKeyword(const std::string& param, std::string_view word)
{
    // param must already be normalized. "com" and "-com" match the word "com"; "--com" is one
    // character too long.
    return param == word || (param.size() == word.size() + 1 && param[0] == '-' && param.substr(1) == word);
}

// Stores the value of text in out, or records why it is none; only the first error is kept.
void TakeInteger(const std::string& text, int& out, std::string& error)
{
    if (const std::optional<int> value = ParseDecimalInteger(text)) {
        out = *value;
    } else if (error.empty()) {
        error = "'" + text + "' is not an integer";
    }
}

}  // namespace

std::string NormalizeArgument(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::optional<int> ParseDecimalInteger(std::string_view text)
{
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // from_chars takes a minus but not a plus, which is why one is dropped above. "+7" gives 7,
    // while "++7" and a lone "+" give nothing.
    if (text.empty() || text.front() == '+') return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Leftover characters, as in "12a", fail the end test; a value too large for int fails through
    // ec.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

ChipCommandLine ParseChipCommandLine(const std::vector<std::string>& args)
{
    ChipCommandLine line;
    const std::string p1 = Param(args, 1), p2 = Param(args, 2), p3 = Param(args, 3);

    for (const std::string* p : {&p1, &p2, &p3}) {
        if (IsKeyword(*p, "boot")) line.rewriteMode = true;
    }

    // Looks at parameter 1 before 2, so "-boot -com 5" takes the port from parameter 3. A com
    // keyword with nothing after it leaves comPort unset.
    const std::string portText = IsKeyword(p1, "com") ? p2 : IsKeyword(p2, "com") ? p3 : std::string();
    if (!portText.empty()) {
        // Parameters are in lower case by now, so the prefix is added in capitals: "-com 5" gives
        // "COM5" and port number 5.
        line.comPort = "COM" + portText;
        TakeInteger(portText, line.portNumber, line.error);
    }

    std::size_t ipFirst = 0;
    if (IsKeyword(p1, "ip")) {
        ipFirst = 2;
    } else if (IsKeyword(p2, "ip")) {
        ipFirst = 3;
    }
    std::string lastExamined = p2;
    // For "-ip 1 9004 9005 host" ipFirst is 2, so parameters 2 to 4 are the numbers and 5 is the
    // address. A missing number arrives as an empty text and counts as an error.
    if (ipFirst != 0) {
        ChipTcpValues tcp;
        TakeInteger(Param(args, ipFirst), tcp.fTCPServer, line.error);
        TakeInteger(Param(args, ipFirst + 1), tcp.TCPPort, line.error);
        TakeInteger(Param(args, ipFirst + 2), tcp.TCPServPort, line.error);
        tcp.TCPServAddr = Param(args, ipFirst + 3);
        lastExamined = tcp.TCPServAddr;
        line.tcp = tcp;
    }
    // Parameter 2 decides, or the address when an ip keyword was found: "-com 5" gives true,
    // "-boot" alone gives false.
    line.autoRun = !lastExamined.empty();
    for (const std::string& arg : args) {
        // Compared with the raw argument, at any position, so "--HELP" does not count.
        if (arg == "--help") line.help = true;
        if (arg == "--version") line.version = true;
    }
    return line;
}

std::string ChipHeadlessRefusal(const ChipCommandLine& line, std::string_view program)
{
    if (line.autoRun) return {};
    const std::string name(program);
    return name + ": ZEL_CHIP_HEADLESS=1 writes only to the port its command line names (" + name +
           " -COM N); without one the port would be chosen in the port dialog, which a run without a "
           "window does not show. Nothing was opened or written.\n";
}

std::string ChipUsage(std::string_view program)
{
    std::string text = R"(Usage: %1 [-BOOT] [-COM N] [-IP fTCPServer TCPPort TCPServPort ADDRESS]
       %1 --help | --version
Writes the RF chip firmware the program carries into a ZEL reader/writer on a
serial port. ZELFWUpdate starts it with -COM N (or -BOOT -COM N); started without
a port it asks for one and waits for its execute button.

  -COM N      open COMN at 115200 bit/s and write at once, then end; without
              it the port dialog offers ComPort of ZELCHIPFWUpdate.ini (the
              settings file beside the program, read at start, written at the end)
  -BOOT       rewrite mode, for a chip whose firmware no longer starts
  -IP ...     TCP/IP values for this run instead of those of the settings file
  --help      show this text and end
  --version   show the program version and end
Keywords are compared without regard to case, with or without the '-'.

Exit codes:
  0        the chip was written, or no write was started
  1        the last write it started failed
  2        started without a port and without a display, or without a port and
           without its window: nothing was done
  128+N    interrupted by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP)
ZELFWUpdate takes anything but 0 (or a crash) as a failed chip write: its update
fails, whatever chip version the reader reports afterwards.
The window needs a display; --help and --version do not.

Environment:
  ZEL_CHIP_HEADLESS=1  write without the window (an updater without one asks
           for it): the same write, log and exit codes as with -COM N, no
           display needed; without -COM N nothing is done (exit code 2)
)";
    // The search goes on behind the inserted name, so a program name that itself contains "%1" is
    // not replaced again without end.
    for (std::size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + program.size()))
        text.replace(at, 2, program);
    return text;
}

}  // namespace zel
