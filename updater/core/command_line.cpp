/*
 * Turns the argument list into an UpdaterCommandLine and builds the help text.
 * ParseUpdaterCommandLine reads the arguments once from left to right, setting fields and
 * collecting every port in one list. The rules between options are checked only after that pass,
 * because options may come in any order: first the line mode, then the ports, then the declared
 * versions. Mistakes do not stop the pass; they all go through one fail function that keeps the
 * first message in the error field. CheckPorts is also what moves the collected ports into the
 * result.
 */
#include "updater/core/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zel {
namespace {

// Control bytes such as tabs and line ends go as well as blanks. The cast keeps bytes from 0x80 up
// from counting as negative, so they are not trimmed.
std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// The whole text must be the number: "3x" leaves end before the last character, while an empty
// text, a leading blank or a plus sign gives an error code, as does a number too large for int.
// "-1" is read as a number but fails the range, like 0 and 256.
std::optional<int> PortValue(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < 1 || value > 255) return std::nullopt;
    return value;
}

// A value is the next argument, unless there is none or it is itself an option.
const std::string* ValueAfter(const std::vector<std::string>& args, std::size_t i)
{
    // The result points into args, so it is valid only while args is unchanged; nullptr means that
    // there is no value.
    if (i + 1 >= args.size()) return nullptr;
    const std::string& next = args[i + 1];
    // Only a double dash marks an option: after --port, "--auto" is no value, but "-5" is one and
    // is then refused by the range check.
    if (next.rfind("--", 0) == 0) return nullptr;
    return &next;
}

// Printable form of an argument for an error line: control bytes are not echoed.
std::string Shown(std::string_view text)
{
    std::string out;
    // The cast matters where char is signed: bytes of Japanese text would otherwise be negative,
    // count as less than a blank and turn into question marks. Text beyond 64 bytes is cut and
    // marked with dots.
    for (const char c : text.substr(0, 64)) out += static_cast<unsigned char>(c) < ' ' ? '?' : c;
    if (text.size() > 64) out += "...";
    return out;
}

// One reader (--port once), or a station (several, or --ports); a port named twice, or
// ports and all together, is an error, as is a station without --auto.
template <typename Fail>
void CheckPorts(UpdaterCommandLine& out, const std::vector<int>& named, Fail fail)
{
    // Every pair is compared once, across all --port and --ports options together, so --port 3
    // --ports 5,3 is refused too. With no port or one port there is no pair to compare.
    for (std::size_t a = 0; a < named.size(); ++a)
        for (std::size_t b = a + 1; b < named.size(); ++b)
            if (named[a] == named[b]) fail("COM" + std::to_string(named[a]) + " is named twice");
    if (out.allPorts && !named.empty()) fail("--ports all names every port: no other port can be named");
    // The form of the option decides as well as the count: --port 3 sets port to 3 and leaves
    // ports empty, while --ports 3 leaves port unset and sets ports to {3}. With nothing named,
    // both stay empty.
    if (named.size() == 1 && !out.portsOption)
        out.port = named.front();
    else
        out.ports = named;
    // Worked out after ports is filled. --ports counts as several even with a single number, in
    // line with StationRun, so --ports 3 on its own is refused just as --ports 3,5 is.
    const bool several = out.allPorts || out.ports.size() > 1 || out.portsOption;
    // The line window takes the ports it polls as the headless line mode does.
    if (several && !out.autoRun && !out.listPorts && !(out.station && out.watch))
        fail("several readers are updated with --auto (or in the station window, --station)");
    if (several && out.probe) fail("--probe finds one reader on one --port");
    // Rewrite mode finds a reader by talking to its boot program: on a port that holds no
    // such reader that is bit-rate matching zeros and garbage. Only a person may name those.
    if (out.rewriteMode && out.allPorts)
        fail(
            "boot --ports all would send boot-mode bytes to every serial device: name the readers' ports "
            "(--ports 3,5,7)");
    if (out.rewriteMode && out.listPorts && out.probe)
        fail(
            "boot --list-ports --probe would send boot-mode bytes to every serial device: probe without boot, "
            "or name the reader's port (boot --probe --port 3)");
}

// The line mode (--watch) runs until it is stopped and takes every reader connected meanwhile:
// headless or in the window, never in rewrite mode, never beside a one-off query.
template <typename Fail>
void CheckLineMode(const UpdaterCommandLine& out, const std::vector<int>& named, bool recordsDaysGiven, Fail fail)
{
    if (recordsDaysGiven && !out.watch) fail("--records-days goes with --watch: only the line mode keeps records");
    if (out.skipCurrent && !out.autoRun && !out.station)
        fail("--skip-current goes with an update: --auto, --auto --ports, --station or --watch");
    if (out.skipCurrent && out.probe) fail("--skip-current goes with an update: --probe writes nothing anyway");
    // The rules above also bind runs without the line mode; those below apply to --watch only.
    if (!out.watch) return;
    if (out.rewriteMode)
        fail(
            "boot --watch: rewrite mode is never started by itself; update a reader left in boot mode by hand "
            "(its row's rewrite action, or ZELFWUpdate boot --auto --port N)");
    if (out.listPorts) fail("--watch cannot be combined with --list-ports");
    if (out.probe) fail("--watch updates every reader connected: --probe finds one reader on one --port");
    // Together with the next check this leaves exactly one of --auto and --station beside --watch.
    if (!out.autoRun && !out.station) fail("--watch needs --auto (headless) or --station (the window)");
    if (out.autoRun && out.station)
        fail("--watch runs headless (--auto --watch) or in the window (--station --watch), not both");
    // CheckPorts has not run yet, so the count comes from named and not from out.port. --port 3 is
    // refused here, while --ports 3 and --port 3 --port 5 both pass.
    if (named.size() == 1 && !out.portsOption)
        fail("--watch takes its ports with --ports LIST (or all, the default), not a single --port");
}

}  // namespace

// The rate is later sent in units of 100 bit/s, so 115200 passes as 1152 units, while 9650 lies in
// the range but would lose its last 50 bit/s and is refused. Zero and negative numbers fail at the
// lower bound.
bool IsBootRate(long long bitsPerSecond)
{
    return bitsPerSecond >= kMinBootBps && bitsPerSecond <= kMaxBootBps && bitsPerSecond % 100 == 0;
}

bool IsRewriteArgument(std::string_view firstArgument)
{
    std::string word(TrimBlanks(firstArgument));
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF. " BOOT " ends up as "boot" and matches; "--boot" does not, and the parser then
    // reports it as an unknown option.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word == "boot" || word == "-boot";
}

// The result is usable only when error is empty. A repeated option that holds one value keeps the
// last good one, whereas repeated --port and --ports options add up.
UpdaterCommandLine ParseUpdaterCommandLine(const std::vector<std::string>& args)
{
    UpdaterCommandLine out;
    // Only the first message is kept, so the order of the checks decides which mistake the user
    // reads. The lambda is passed on by value, but it holds out by reference, so its copies write
    // to the same error field.
    auto fail = [&out](std::string message) {
        if (out.error.empty()) out.error = std::move(message);
    };
    std::vector<int> named;  // every port named, in order
    // recordsDays alone cannot show whether the option was given: --records-days 90 equals the
    // default and must still be refused without --watch.
    bool recordsDaysGiven = false;
    std::size_t i = 0;
    // Only args[0] can turn rewrite mode on. The word is skipped here; a "boot" further along is
    // ignored by the loop and changes nothing.
    if (!args.empty() && IsRewriteArgument(args[0])) {
        out.rewriteMode = true;
        i = 1;
    }
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--auto") {
            out.autoRun = true;
        } else if (arg == "--debug") {
            out.debugLines = true;
        } else if (arg == "--help") {
            out.help = true;
        } else if (arg == "--version") {
            out.version = true;
        } else if (arg == "--port") {
            const std::string* value = ValueAfter(args, i);
            // Without a value the index stays where it is, so --port --auto records the error and
            // still reads --auto in the next turn.
            if (!value) {
                fail("--port needs a port number from 1 to 255");
                continue;
            }
            // The value is stepped over even when it turns out to be a bad number, so it is not
            // read again as an argument of its own.
            ++i;
            const std::optional<int> port = PortValue(*value);
            if (!port)
                fail("--port " + Shown(*value) + ": not a port number from 1 to 255");
            else
                named.push_back(*port);
        } else if (arg == "--ports") {
            const std::string* value = ValueAfter(args, i);
            if (!value) {
                fail("--ports needs port numbers (3,5,7) or all");
                continue;
            }
            ++i;
            out.portsOption = true;
            // "all" counts only as the entire value and in lower case: "3,all" goes to the loop
            // below, where "all" fails as a port number.
            if (*value == "all") {
                out.allPorts = true;
                continue;
            }
            std::size_t from = 0;
            // Takes one item per turn. "3,5" gives "3" with from moving to 2, then "5" with no
            // comma left, which ends the loop. Empty items are errors: for "3," from becomes 2,
            // the length of the text, so substr still works and returns an empty item that
            // PortValue refuses.
            for (;;) {
                const std::size_t comma = value->find(',', from);
                const std::string item =
                    value->substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                const std::optional<int> port = PortValue(item);
                if (!port) {
                    fail("--ports " + Shown(*value) + ": " + Shown(item) + " is not a port number from 1 to 255");
                    break;
                }
                named.push_back(*port);
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
        } else if (arg == "--report") {
            const std::string* value = ValueAfter(args, i);
            // An empty name is refused because an empty reportFile is what a run without --report
            // has; the report would be dropped without a word.
            if (!value || value->empty()) {
                fail("--report needs a file to write");
                continue;
            }
            out.reportFile = *value;
            ++i;
        } else if (arg == "--bps") {
            const std::string* value = ValueAfter(args, i);
            if (!value) {
                fail("--bps needs a bit rate");
                continue;
            }
            ++i;
            // Read as long long so that a number beyond int still reaches the range check. The
            // later cast to int loses nothing, since accepted rates end at 1000000.
            long long rate = 0;
            const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), rate);
            if (ec != std::errc{} || end != value->data() + value->size() || !IsBootRate(rate))
                fail("--bps " + Shown(*value) + ": not a rate the boot-mode set-up can use (a multiple of 100 from " +
                     std::to_string(kMinBootBps) + " to " + std::to_string(kMaxBootBps) + " bit/s)");
            else
                out.bps = static_cast<int>(rate);
        } else if (arg == "--watch") {
            out.watch = true;
        } else if (arg == "--skip-current") {
            out.skipCurrent = true;
        } else if (arg == "--records-days") {
            const std::string* value = ValueAfter(args, i);
            recordsDaysGiven = true;
            if (!value) {
                fail("--records-days needs a number of days from 1 to 3650");
                continue;
            }
            ++i;
            int days = 0;
            const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), days);
            // A partly read text such as "30d" is refused because end stops before the "d"; 0 and
            // 3651 fail at the limits. recordsDays then keeps its earlier value.
            if (ec != std::errc{} || end != value->data() + value->size() || days < kMinRecordsDays ||
                days > kMaxRecordsDays)
                fail("--records-days " + Shown(*value) + ": not a number of days from " +
                     std::to_string(kMinRecordsDays) + " to " + std::to_string(kMaxRecordsDays));
            else
                out.recordsDays = days;
        } else if (arg == "--station") {
            out.station = true;
        } else if (arg == "--probe") {
            out.probe = true;
        } else if (arg == "--list-ports") {
            out.listPorts = true;
        } else if (arg == "--image") {
            const std::string* value = ValueAfter(args, i);
            // An empty imageFile stands for the carried image, so an empty value has to be an
            // error: a script with a blank variable would otherwise write the carried firmware
            // instead of the file it meant.
            if (!value || value->empty()) {
                fail("--image needs a .mot or .hex file");
                continue;
            }
            out.imageFile = *value;
            ++i;
        } else if (arg == "--expect-versions") {
            const std::string* value = ValueAfter(args, i);
            if (!value) {
                fail("--expect-versions needs ROM,CHIP: the versions the --image file installs");
                continue;
            }
            ++i;
            std::string why;
            // A refused value also clears the versions from an earlier --expect-versions, since
            // the result is assigned before it is tested.
            out.expectVersions = ParseExpectedVersions(*value, &why);
            if (!out.expectVersions) fail("--expect-versions " + Shown(*value) + ": " + why);
        } else if (arg.rfind("--", 0) == 0) {
            fail("unknown option " + Shown(arg));
        }
        // Anything else is ignored, as the program always did.
    }
    // CheckLineMode goes first so that its message wins: boot --auto --watch --ports all is
    // refused because rewrite mode never runs in the line mode, not because of the bytes that
    // would go to every port.
    CheckLineMode(out, named, recordsDaysGiven, fail);
    CheckPorts(out, named, fail);
    // Tested after the loop because --image may follow --expect-versions on the command line.
    if (out.expectVersions && out.imageFile.empty())
        fail("--expect-versions declares what an --image file installs: the carried image declares its own");
    // Ports that were read correctly are dropped along with the bad ones, so a result with an
    // error carries neither port nor ports. The other fields keep what was parsed.
    if (!out.error.empty()) {
        out.port.reset();
        out.ports.clear();
    }
    return out;
}

std::string UpdaterUsage(std::string_view program)
{
    std::string text =
        R"(Usage: %1 [boot|-boot] [--auto] [--port N] [--bps N]
          [--image FILE [--expect-versions ROM,CHIP]] [--report FILE]
          [--skip-current] [--debug]
       %1 [boot|-boot] --auto --port N --port M ...
       %1 [boot|-boot] --auto --ports N,M,... | --ports all
       %1 [boot|-boot] --station
       %1 --auto --watch [--ports LIST|all] [--skip-current]
          [--records-days N] [--report FILE]
       %1 --station --watch [--ports LIST] [--skip-current]
          [--records-days N]
       %1 --list-ports [--probe]
       %1 --probe --port N
       %1 --help | --version
Updates the firmware of a ZEL reader/writer on a serial port: the control
microcontroller from the S-record image the program carries, then the RF chip
through the chip updater ZELCHIPFWUpdate. Its windows and log speak Japanese;
lines this program adds to the log come in Japanese, then in English.

  boot, -boot    rewrite mode (first argument only): for a reader whose firmware
                 no longer starts after a failed write
  --auto         unattended: no port dialog, the update starts as soon as the
                 reader is found, nothing waits for a person
                 (sets ZEL_UNATTENDED=1)
  --port N       the reader's port COMN, N from 1 to 255 (default: COM1; the
                 settings file is written at the end, never read); given more
                 than once, the readers on all of them are updated at once
  --ports LIST   several readers at once: N,M,... or all (every listed port
                 where a reader of the supported model answers; not in rewrite
                 mode)
  --bps N        the bit rate of the boot-mode programming (default 115200): a
                 multiple of 100 from 9600 to 1000000; the reader's wiring must
                 carry it
  --image FILE   write this .mot or .hex file instead of the carried image
                 (a regular file of at most 16 MiB that holds data)
  --expect-versions ROM,CHIP
                 with --image: the ROM and chip versions that file installs,
                 9 characters each as the reader reports them
                 ("2.10R231 ,2.10CHIP ")
  --report FILE  write the outcome as JSON (one object per reader); checked
                 before anything is opened: its folder must exist and be
                 writable, and FILE must be missing or a regular file with
                 write bits (a link, a device or a FIFO is refused)
  --station      the station window: several readers at once, one row each;
                 after boot every reader it writes is written in rewrite mode
  --watch        line mode: each reader is updated once as it is connected,
                 until the program is stopped (the first SIGTERM lets running
                 updates finish); headless with --auto, in a window with
                 --station; the ports named with --ports are also asked every
                 2 s, for a reader connected at the far end of a cable that
                 stays; never in rewrite mode
  --skip-current a reader whose ROM and chip versions already equal, in all 9
                 characters, the versions this update installs is not written:
                 result "current" (最新), counted as OK; with an --image
                 without --expect-versions nothing is skipped
  --records-days N
                 with --watch: records files older than N days are removed
                 (1 to 3650, default 90)
  --list-ports   the serial ports: COM name, device, description, USB VID:PID,
                 serial number (a header line only on a terminal); with --probe
                 also whether a reader answers there
  --probe        with --port N: find the reader and show its model and versions;
                 nothing is written
  --debug        show debug lines and the bytes sent and received; Qt's own
                 messages on the terminal too
  --help         show this text and end
  --version      show the program version and the versions the carried images
                 install, in double quotes, and end

Ports: COMN is $ZEL_COM_DIR/comN when ZEL_COM_DIR is set (and no device without
that entry), else COM1-32 /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31,
COM65-96 /dev/ttyACM0-31.
Installation values: [Installation] in $ZEL_INSTALLATION, installation.ini
beside the program, $XDG_CONFIG_HOME/NORVEK/installation.ini or
/etc/NORVEK/installation.ini.

Without a display: --auto, --probe, --list-ports, --help and --version open no
window a person must see and run without DISPLAY or WAYLAND_DISPLAY; the main
window and --station need a display.
On a terminal: OK and NG in colour (never with NO_COLOR set, never into a pipe
or file), and --auto ends with one line: OK or NG, port, versions before →
after, seconds (a station: the count of each outcome). The station's summary
fits in 80 columns.
The chip updater's exit code counts: anything but 0 (1, a crash, a signal) fails
the update, whatever chip version the reader reports afterwards.

Exit codes:
  0        the reader was updated (every reader, with several), or it was
           current (--skip-current); line mode: stopped with no reader NG
  1        an update was attempted and failed, or its preflight failed
           (with several: any reader failed; this wins over 2; line mode:
           a reader ended NG)
  2        no update was attempted: bad arguments, a refused option value,
           no reader found, or the port did not open (with several: a named
           port had no reader or did not open); a window asked for without a
           display
  3        the readers' results stand, but the --report file could not be
           written at the end, or (line mode) records of readers are not in
           the records file when the line ends (1 outranks 3; 3 outranks 2
           and 0; 128+N stays)
  128+N    interrupted by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP)
)";
    // The search goes on behind the inserted name, so a program name that itself holds "%1" is not
    // replaced again and the loop still ends.
    for (std::size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + program.size()))
        text.replace(at, 2, program);
    return text;
}

std::string UpdaterUsageHint(std::string_view program)
{
    return "Try '" + std::string(program) + " --help' for the options.";
}

}  // namespace zel
