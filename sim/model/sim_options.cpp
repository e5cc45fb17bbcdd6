/*
 * Turns command-line arguments and two environment variables into SimOptions by way of one table
 * of flags, from which the help text is built as well. The environment is read first and the
 * arguments then from left to right, so a flag replaces the environment and a later value replaces
 * an earlier one. A table entry's setter stores its value and returns an empty string, or the text
 * of an error, which ends the parse. Installation values given as flags are collected apart;
 * CompleteSimOptions lays them over the file's values afterwards, because the file's name may
 * itself come from a flag.
 */
#include "sim/model/sim_options.h"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "sim/model/adapter_latency.h"
#include "sim/model/installation_ini.h"

namespace zel::sim {
namespace {

using Setter = std::function<std::string(SimOptions&, const std::string&)>;

// One row of the flag table. The argument text doubles as the switch that decides whether
// ParseSimOptions looks for a value; without it, set is called with an empty string.
struct Flag {
    const char* name;
    const char* argument;  // nullptr: the flag takes none
    const char* help;
    Setter set;
};

// Accepts the text only if the number takes up all of it: "12" gives 12, while "12x", " 12",
// "+12", an empty text and a number too large for int give nothing. "-5" is a valid number here,
// so the callers check the range.
std::optional<int> WholeNumber(const std::string& text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Leaves out untouched on failure. The error has no subject because ParseSimOptions puts the
// flag's name in front: "--com expects a whole number of at least 1".
std::string ToInt(const std::string& text, int& out, int minimum)
{
    const std::optional<int> value = WholeNumber(text);
    if (!value || *value < minimum) return "expects a whole number of at least " + std::to_string(minimum);
    out = *value;
    return {};
}

// Like ToInt, with both limits included in the range.
std::string ToIntIn(const std::string& text, int& out, int minimum, int maximum)
{
    const std::optional<int> value = WholeNumber(text);
    if (!value || *value < minimum || *value > maximum)
        return "expects a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum);
    out = *value;
    return {};
}

// Base 0 lets the prefix choose the notation: 0x is hexadecimal, a leading 0 octal, anything else
// decimal. The wide output type holds the upper half of the 32-bit range, such as 0xFFFC0100,
// without turning negative.
std::string ToAddress(const std::string& text, int64_t& out)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // An empty text needs its own test, since strtoull then leaves end on the terminator just as
    // after a full number. A number too large for 64 bits comes back as the largest value and so
    // fails the 32-bit limit.
    if (text.empty() || *end != '\0' || value > 0xFFFFFFFFull) return "expects a 32-bit address such as 0xFFFC0100";
    out = static_cast<int64_t>(value);
    return {};
}

// Identity texts are 9 characters; shorter ones are padded with blanks as the reader does.
std::string ToText9(const std::string& text, std::string& out)
{
    // Padding comes after the length check, so the count of blanks cannot wrap: "KDX48" has 5
    // characters and gets 4 blanks.
    if (text.empty() || text.size() > 9) return "expects 1 to 9 characters";
    out = text + std::string(9 - text.size(), ' ');
    return {};
}

// Makes a setter for a plain on/off option from a pointer to its member. It can only turn the
// option on, so repeating the flag changes nothing.
Setter Switch(bool SimOptions::*field)
{
    return [field](SimOptions& o, const std::string&) {
        o.*field = true;
        return std::string();
    };
}

Setter FaultSwitch(bool ReaderFaults::*field)
{
    return [field](SimOptions& o, const std::string&) {
        o.reader.faults.*field = true;
        return std::string();
    };
}

// The minimum of 1 fits the 1-based reply counts; the number of noise bytes goes through the same
// check.
Setter FaultCount(int ReaderFaults::*field)
{
    return [field](SimOptions& o, const std::string& v) { return ToInt(v, o.reader.faults.*field, 1); };
}

// The value is stored before it is checked, so after an error the options may hold a refused text.
// Callers have to look at the parse error before they use the options.
Setter InstallationText(std::string InstallationValues::*field, const char* key)
{
    return [field, key](SimOptions& o, const std::string& v) {
        o.installationFlags.*field = v;
        return CheckInstallationValue(key, v);
    };
}

// The check has to come first: ParseIdCode's result is dereferenced without a test of its own, on
// the strength of the check having passed. What is stored is the parsed code, not the text as
// typed.
Setter InstallationIdCode(std::string InstallationValues::*field, const char* key)
{
    return [field, key](SimOptions& o, const std::string& v) {
        const std::string error = CheckInstallationValue(key, v);
        if (error.empty()) o.installationFlags.*field = *ParseIdCode(v);
        return error;
    };
}

// The optional field also carries the outcome: a text that ParseSeed rejects leaves it empty, and
// that is what produces the error.
Setter InstallationSeed(std::optional<uint16_t> InstallationValues::*field)
{
    return [field](SimOptions& o, const std::string& v) {
        o.installationFlags.*field = ParseSeed(v);
        return o.installationFlags.*field ? std::string() : std::string("expects a hexadecimal number with 0x");
    };
}

// The table is built on the first call and lives until the program ends, so the pointers FindFlag
// returns stay valid. The order of the rows is the order in the help text.
const std::vector<Flag>& Flags()
{
    static const std::vector<Flag> flags = {
        {"--help", nullptr, "print this text and end", Switch(&SimOptions::help)},
        {"--version", nullptr, "print the version and end", Switch(&SimOptions::version)},
        {"--com-dir", "DIR", "ports folder for the comN link (default: $ZEL_COM_DIR)",
         [](SimOptions& o, const std::string& v) {
             o.comDir = v;
             return std::string();
         }},
        {"--com", "N", "make the link comN (default: the first free number from 1 on)",
         [](SimOptions& o, const std::string& v) { return ToInt(v, o.comNumber, 1); }},
        {"--state", "FILE", "write the state as JSON to FILE when ending (and on SIGUSR2, going on)",
         [](SimOptions& o, const std::string& v) {
             o.stateFile = v;
             return std::string();
         }},
        {"--max-seconds", "S", "end after S seconds (default: only on SIGTERM or SIGINT)",
         [](SimOptions& o, const std::string& v) {
             char* end = nullptr;
             // Fractions such as 0.5 are accepted. "5s" is refused because end stops at the s, and
             // an empty text is tested separately because end then already points at the
             // terminator.
             o.maxSeconds = std::strtod(v.c_str(), &end);
             return (v.empty() || *end != '\0' || o.maxSeconds <= 0) ? std::string("expects a positive number")
                                                                     : std::string();
         }},
        {"--exit-with-parent", nullptr, "end (as on SIGTERM) when the process that started it ends",
         Switch(&SimOptions::exitWithParent)},
        {"--disconnected", nullptr,
         "start with the reader disconnected at the far end of the cable (SIGUSR1 connects and disconnects it)",
         Switch(&SimOptions::disconnected)},
        {"--swap-on-connect", nullptr,
         "each SIGUSR1 that connects the reader connects another one from the box (start versions, no faults)",
         Switch(&SimOptions::swapOnConnect)},
        {"--pace", nullptr, "take 10 bit times per byte at the line speed for input and output, as a cable does",
         Switch(&SimOptions::pace)},
        {"--adapter-latency-ms", "N", "hold replies as a USB-serial adapter does, N from 0 to 1000 (default 0: off)",
         [](SimOptions& o, const std::string& v) { return ToIntIn(v, o.adapterLatencyMs, 0, kMaxAdapterLatencyMs); }},
        {"--transcript", "FILE", "write every byte that crosses the line to FILE (see below)",
         [](SimOptions& o, const std::string& v) {
             o.transcriptFile = v;
             return std::string();
         }},
        {"--boot-mode", nullptr, "start in the RX231 boot mode (a reader whose firmware no longer runs)",
         [](SimOptions& o, const std::string&) {
             o.reader.startInBoot = true;
             return std::string();
         }},
        {"--rom-version", "TEXT", "ROM version reported before an update (default \"2.05R231 \")",
         [](SimOptions& o, const std::string& v) { return ToText9(v, o.reader.romVersion); }},
        {"--chip-version", "TEXT", "chip version reported before an update (default \"2.05CHIP \")",
         [](SimOptions& o, const std::string& v) { return ToText9(v, o.reader.chipVersion); }},
        {"--model", "TEXT", "model text reported (default \"KDX48    \")",
         [](SimOptions& o, const std::string& v) { return ToText9(v, o.reader.model); }},
        {"--installation", "FILE", "installation INI file, section [Installation] (default: $ZEL_INSTALLATION)",
         [](SimOptions& o, const std::string& v) {
             o.installationFile = v;
             return std::string();
         }},
        {"--program-mode-code", "DIGITS", "access code of the program-mode command and the unlock (9 digits)",
         InstallationText(&InstallationValues::programModeCode, "ProgramModeCode")},
        {"--id-code1", "TEXT", "first ID code of the boot program (16 characters or 32 hexadecimal digits)",
         InstallationIdCode(&InstallationValues::idCode1, "IdCode1")},
        {"--id-code2", "TEXT", "second ID code of the boot program (16 characters or 32 hexadecimal digits)",
         InstallationIdCode(&InstallationValues::idCode2, "IdCode2")},
        {"--handshake-seed0", "0xHHHH", "unlock seed of handshake mode 0",
         InstallationSeed(&InstallationValues::handshakeSeed0)},
        {"--handshake-seed1", "0xHHHH", "unlock seed of handshake mode 1",
         InstallationSeed(&InstallationValues::handshakeSeed1)},
        {"--challenge-seed", "N", "start of the chip's challenge sequence",
         [](SimOptions& o, const std::string& v) {
             // Read through an int because ToInt writes one, which limits the seed to the
             // non-negative int range. The same seed gives the same challenges on every run.
             int seed = 0;
             std::string error = ToInt(v, seed, 0);
             o.reader.challengeSeed = static_cast<uint32_t>(seed);
             return error;
         }},
        {"--fault-silent", nullptr, "answer nothing at all", FaultSwitch(&ReaderFaults::silent)},
        {"--fault-no-first-dousa", nullptr, "leave the first DousaModeSet unanswered",
         FaultSwitch(&ReaderFaults::dropFirstDousa)},
        {"--fault-no-chip-version", nullptr,
         "leave chip version requests unanswered until the chip was rewritten and the reader restarted",
         FaultSwitch(&ReaderFaults::noChipVersion)},
        {"--fault-other-model", nullptr, "report the model text \"KDX40    \"",
         [](SimOptions& o, const std::string&) {
             // Writes the same field as --model, so whichever of the two comes later on the
             // command line decides the model text.
             o.reader.model = std::string(kOtherModelText);
             return std::string();
         }},
        {"--fault-no-match-answer", nullptr, "boot mode: never answer the 0x00 bytes of bit-rate matching",
         [](SimOptions& o, const std::string&) {
             o.reader.bootFaults.noMatchAnswer = true;
             return std::string();
         }},
        {"--fault-no-e6", nullptr, "boot mode: answer 0x55 with 0xFF instead of 0xE6",
         [](SimOptions& o, const std::string&) {
             o.reader.bootFaults.wrongMatchAnswer = true;
             return std::string();
         }},
        {"--fault-refuse-device", nullptr, "boot mode: refuse the device selection",
         [](SimOptions& o, const std::string&) {
             o.reader.bootFaults.refuseDeviceSelection = true;
             return std::string();
         }},
        {"--fault-refuse-erase-block", "N", "boot mode: refuse the erasure of 2 KiB block N (0 = 0xFFFC0000)",
         [](SimOptions& o, const std::string& v) { return ToInt(v, o.reader.bootFaults.refuseEraseBlock, 0); }},
        {"--fault-refuse-program", "ADDR", "boot mode: refuse the 256-byte programming at ADDR",
         [](SimOptions& o, const std::string& v) { return ToAddress(v, o.reader.bootFaults.refuseProgramAddress); }},
        {"--fault-wrong-crc", nullptr, "boot mode: report a flash CRC one more than the real one",
         [](SimOptions& o, const std::string&) {
             o.reader.bootFaults.wrongCrc = true;
             return std::string();
         }},
        {"--fault-id-code-required", nullptr,
         "boot mode: the state transition asks for an ID code, and only IdCode2 is accepted",
         Switch(&SimOptions::idCodeRequired)},
        {"--fault-no-first-chip-restart", nullptr, "leave the first chip restart (\"U\" 0x9D) unanswered",
         FaultSwitch(&ReaderFaults::firstChipRestartUnanswered)},
        {"--fault-lose-chip-reply", "N", "lose the N-th chip reply, once", FaultCount(&ReaderFaults::loseChipReply)},
        {"--fault-bad-checksum", "N", "send the N-th reader-frame reply with a wrong checksum",
         FaultCount(&ReaderFaults::badChecksumReply)},
        {"--fault-bad-chip-crc", "N", "send the N-th chip reply with a wrong CRC",
         FaultCount(&ReaderFaults::badCrcChipReply)},
        {"--fault-noise", "N", "put N noise bytes before every reader-frame and chip reply",
         FaultCount(&ReaderFaults::noiseBytes)},
        {"--fault-split", nullptr, "send replies one byte per write", Switch(&SimOptions::splitReplies)},
        {"--fault-hangup-after", "N",
         "close the line (the pty master) when the program sends anything after the N-th reply",
         [](SimOptions& o, const std::string& v) { return ToInt(v, o.hangupAfterReplies, 1); }},
    };
    return flags;
}

// Names must match in full, dashes included; abbreviations are not recognised. Returns nullptr for
// an unknown name.
const Flag* FindFlag(const std::string& name)
{
    for (const Flag& flag : Flags())
        if (name == flag.name) return &flag;
    return nullptr;
}

}  // namespace

// Stops at the first error and returns it together with the options set up to that point. The env
// lookup may return a null pointer for a variable that is not set; the default then stays.
SimOptionsParse ParseSimOptions(const std::vector<std::string>& args, const EnvLookup& env)
{
    SimOptionsParse result;
    SimOptions& o = result.options;
    if (const char* dir = env("ZEL_COM_DIR")) o.comDir = dir;
    if (const char* file = env("ZEL_INSTALLATION")) o.installationFile = file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only an argument that starts with -- is split, and at its first equals sign:
        // "--state=a=b" gives the value "a=b". "--state=" gives an empty value, which still counts
        // as given, so the next argument is not consumed.
        if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const Flag* flag = FindFlag(name);
        if (!flag) {
            result.error = "unknown argument " + name;
            return result;
        }
        if (flag->argument && !value) {
            if (i + 1 >= args.size()) {
                result.error = name + " needs " + flag->argument;
                return result;
            }
            // The next argument is taken as the value whatever it looks like, even if it starts
            // with dashes, and the loop then skips it.
            value = args[++i];
        }
        // A value can only be present here if it was attached with an equals sign, as in
        // "--pace=1".
        if (!flag->argument && value) {
            result.error = name + " takes no value";
            return result;
        }
        if (std::string error = flag->set(o, value.value_or("")); !error.empty()) {
            result.error = name + " " + error;
            return result;
        }
    }
    // Checked after the loop because the folder may come from any argument. Help and version are
    // exempt, so they work without a ports folder.
    if (!o.help && !o.version && o.comDir.empty()) result.error = "no ports folder: give --com-dir or set ZEL_COM_DIR";
    return result;
}

// To be called after a parse without error, once the installation file has been read. Returns an
// empty string on success, otherwise an error text.
std::string CompleteSimOptions(SimOptions& options, const InstallationValues& fromFile)
{
    InstallationValues& values = options.reader.installation;
    values = MergeInstallation(fromFile, options.installationFlags);
    if (options.idCodeRequired) {
        // This can only be decided after the merge, since the code may come from the file or from
        // a flag. The size test also fixes the copy below at 16 bytes.
        if (values.idCode2.size() != 16) return "--fault-id-code-required needs IdCode2";
        options.reader.bootFaults.idCodeRequired = true;
        std::copy(values.idCode2.begin(), values.idCode2.end(), options.reader.bootFaults.acceptedIdCode.begin());
    }
    return {};
}

// The flag list comes from the table, so a new row shows up here without further work; the
// explanations after it are written by hand.
std::string SimHelpText()
{
    std::string text =
        "Usage: zel-reader-sim [FLAG]...\n"
        "Stands in for the reader on a pseudo-terminal: reader firmware, RX231 boot program and RF chip.\n"
        "Makes the link comN in the ports folder, prints where it listens, and serves until SIGTERM.\n"
        "The installation values (access code, ID codes, unlock seeds) come from the installation\n"
        "file and the flags below; a flag replaces the file's value.\n\n";
    for (const Flag& flag : Flags()) {
        std::string head = std::string("  ") + flag.name + (flag.argument ? std::string(" ") + flag.argument : "");
        // Help texts line up at column 32. "  --pace" has 8 characters and gets 24 blanks; a head
        // of 32 or more gets a single blank, so that it never runs into its help text.
        if (head.size() < 32)
            head.resize(32, ' ');
        else
            head += ' ';
        text += head + flag.help + "\n";
    }
    // The number of held bytes is taken from the adapter's own constant, so the text follows if
    // that changes.
    text +=
        "\nFlags that take a value also accept --flag=value. Reply counts N are 1-based.\n"
        "\n--adapter-latency-ms N: the USB-serial adapter holds the bytes it receives and hands them\n"
        "to the program together N ms after the first of them arrived, or at once when " +
        std::to_string(kAdapterBufferBytes) +
        " are held\n"
        "(the data of one USB packet). With --pace the bytes reach the adapter at line speed and are\n"
        "held from there. The state's \"adapter\" object counts the holds.\n"
        "\n--transcript FILE: one line per run of bytes in one direction at one speed, no times:\n"
        "  > 115200 02 00 4F ...   from the program to the reader (garbage with the speed it came at)\n"
        "  < 115200 02 00 30 ...   from the reader to the program\n"
        "The installation values never appear: the 9 access-code digits of the program-mode command\n"
        "and the 16 ID-code bytes of an ID-code packet (and its checksum) are written as **, and so\n"
        "is a value found whole among bytes the stand-in did not take in (garbage, --fault-silent).\n"
        "The file is complete when the stand-in ends (SIGTERM, SIGINT, --max-seconds).\n";
    return text;
}

}  // namespace zel::sim
