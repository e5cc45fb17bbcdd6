#pragma once
// The decisions of the update sequence that need no port and no window: which chip updater
// file to start and with which arguments, the command that takes an update up again (what
// to advise is advice.h's), and whether the reader's two versions belong together.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// Where the update stopped; 0 covers every step without a number of its own (port,
// program mode, boot-mode set-up, ROM version, chip version).
enum FailStage : int {
    kFailNone = 0,
    kFailIdCheck = 1,
    kFailErase = 2,
    kFailProgram = 3,
    kFailVerify = 4,
};

// The chip updater's file name in the data folder ("ZELCHIPFWUpdate", with ".exe" on Windows).
std::string ChipUpdaterFileName(std::string_view versionDigits = {});

// The chip updater's file names in the data folder: the one of this program version
// first, then the plain one.
struct ChipUpdaterFiles {
    std::string versioned;
    std::string plain;
};
ChipUpdaterFiles ChipUpdaterFilesIn(std::string_view dataFolder, std::string_view versionDigits);

// The file to start: the versioned one when it exists, else the plain one when that
// exists; nothing when neither does.
std::optional<std::string> ChooseChipUpdater(const ChipUpdaterFiles& files,
                                             const std::function<bool(const std::string&)>& exists);

// "-COM n" when the reader reported its chip version at detection, else "-BOOT -COM n"
// (the chip then needs the longer unlock). One argument per element.
std::vector<std::string> ChipUpdaterArguments(int port, bool chipInfoOk);

// How long a chip updater the updater started may run before it is ended (a chip write takes
// well under a minute; one that runs this long hangs), and how long it then gets after
// SIGTERM to end its write and close its port before it is killed, as on an interruption.
inline constexpr unsigned kChipUpdaterLimitMs = 5 * 60 * 1000;
inline constexpr unsigned kChipUpdaterGraceMs = 10000;
// The limit of this run: kChipUpdaterLimitMs, or a shorter one in milliseconds that a test
// sets through ZEL_TEST_CHIP_UPDATER_LIMIT_MS (text: that variable's value; anything but
// a whole number from 1 up to the fixed limit leaves the fixed limit).
unsigned ChipUpdaterLimitMs(std::string_view text);
inline constexpr char kChipUpdaterLimitVariable[] = "ZEL_TEST_CHIP_UPDATER_LIMIT_MS";

// The command that runs the update again from where the reader was left, the last line of
// the advice: "ZELFWUpdate boot --auto --port N" when the reader's control microcontroller
// may be left in boot mode, without "boot" otherwise; the run's --bps and --image go along.
struct RetryCommand {
    int port = 1;
    bool bootMode = false;
    std::optional<int> bps;
    std::string imageFile;  // empty: the carried image
};
std::string RetryCommandLine(const RetryCommand& command);
// Whether a failed update leaves the reader reachable only in rewrite mode: the programming
// failed (stage 3), or the run was a rewrite already.
bool FailureNeedsRewriteMode(int failStage, bool rewriteMode);

// The ROM and chip firmware of one release share their first four characters.
bool VersionsAgree(std::string_view romVersion, std::string_view chipVersion);

// What an update needs from the installation before it may touch the reader: the access
// code (program mode in normal mode; the chip unlock whenever the chip updater runs), both
// ID codes (the boot program may ask for either), and the unlock seed of each mode the chip
// updater may use (mode 1 only when it may be started with -BOOT). chipInfoOk is unknown
// before detection.
struct PreflightInput {
    bool rewriteMode = false;
    bool chipUpdaterPresent = true;
    std::optional<bool> chipInfoOk;
};
std::vector<std::string> RequiredInstallationKeys(const PreflightInput& input);

// The steps of an update, as a run reports where it is.
enum class UpdateStep {
    Idle,
    Detecting,
    ProgramMode,
    BootSetup,
    IdCheck,
    Erase,
    Program,
    Verify,
    Restart,
    ChipWrite,
    ChipVersion,
};
std::string StepName(UpdateStep step);
// The step as a watcher reads it ("erase") and as a person reads it on a progress line
// ("初期化中", the words of the window's own step labels).
std::string StepKey(UpdateStep step);
std::string StepLabel(UpdateStep step);
// The step's name for a person once the run has ended there ("初期化"), from its key as a
// report keeps it (also "preflight" and the chip updater's "chip-unlock"); an unknown key is
// returned as it is.
std::string StepTitleOfKey(const std::string& key);
// The progress label of a step key a worker reports ("初期化中"); an unknown key as it is.
std::string StepLabelOfKey(const std::string& key);
// Whether a run interrupted at step may have left the reader in boot mode.
bool InterruptNeedsRewriteMode(UpdateStep step);
// The step a watcher's key names ("erase"); nothing for a key that names none.
std::optional<UpdateStep> StepOfKey(std::string_view key);

// The last failure line of a stretch of the chip updater's log ("yyyy-MM-dd HH:mm:ss.zzz "
// before each line): a line that begins with "NG" or says 失敗, without its time; empty
// when there is none.
std::string LastFailureLine(std::string_view logText);

}  // namespace zel
