/*
 * Gathers the decisions around an update: which chip updater to start and how, which command
 * repeats a run, which installation keys are needed, and what each step is called. The functions
 * work on their arguments alone; ChooseChipUpdater learns about files through the caller's
 * callback. StepKey ties the step functions together, since StepLabel goes through it to the word
 * table and StepOfKey searches by it.
 */
#include "updater/core/update_rules.h"

#include <charconv>

namespace zel {

namespace {

constexpr std::string_view kChipUpdaterBase = "ZELCHIPFWUpdate";
#ifdef _WIN32
constexpr std::string_view kProgramSuffix = ".exe";
#else
constexpr std::string_view kProgramSuffix = "";
#endif

}  // namespace

// Digits "210" give "ZELCHIPFWUpdate210", with ".exe" on Windows. Empty digits give the plain
// name, which ChipUpdaterFilesIn uses for its second file.
std::string ChipUpdaterFileName(std::string_view versionDigits)
{
    std::string name(kChipUpdaterBase);
    name += versionDigits;
    name += kProgramSuffix;
    return name;
}

namespace {

std::string ChipUpdaterFile(std::string_view dataFolder, std::string_view versionDigits)
{
    return std::string(dataFolder) + '/' + ChipUpdaterFileName(versionDigits);
}

}  // namespace

ChipUpdaterFiles ChipUpdaterFilesIn(std::string_view dataFolder, std::string_view versionDigits)
{
    return {ChipUpdaterFile(dataFolder, versionDigits), ChipUpdaterFile(dataFolder, {})};
}

std::optional<std::string> ChooseChipUpdater(const ChipUpdaterFiles& files,
                                             const std::function<bool(const std::string&)>& exists)
{
    // The order matters: the plain file is a fallback, used only when the one named for the
    // version does not exist.
    if (exists(files.versioned)) return files.versioned;
    if (exists(files.plain)) return files.plain;
    return std::nullopt;
}

std::vector<std::string> ChipUpdaterArguments(int port, bool chipInfoOk)
{
    std::vector<std::string> args;
    // Without good chip information the updater gets -BOOT first, so port 3 gives -BOOT -COM 3.
    if (!chipInfoOk) args.emplace_back("-BOOT");
    args.emplace_back("-COM");
    args.push_back(std::to_string(port));
    return args;
}

unsigned ChipUpdaterLimitMs(std::string_view text)
{
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first foreign character, so "5000ms" fails the end test. Unreadable
    // text, overflow, 0 and values above the limit all give the limit itself, so the text can
    // shorten it but not lengthen it.
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > kChipUpdaterLimitMs)
        return kChipUpdaterLimitMs;
    return value;
}

namespace {

// A word a POSIX shell reads back as it is written: quoted unless it is plain.
std::string ShellWord(const std::string& word)
{
    // An empty word is not plain: unquoted, it would vanish from the command line.
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_./+-:=@%,") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

// Only the image file needs quoting, as the rest is fixed words and numbers. Boot mode, port 3 and
// 115200 give "ZELFWUpdate boot --auto --port 3 --bps 115200".
std::string RetryCommandLine(const RetryCommand& command)
{
    std::string line = "ZELFWUpdate";
    if (command.bootMode) line += " boot";
    line += " --auto --port " + std::to_string(command.port);
    if (command.bps) line += " --bps " + std::to_string(*command.bps);
    if (!command.imageFile.empty()) line += " --image " + ShellWord(command.imageFile);
    return line;
}

bool FailureNeedsRewriteMode(int failStage, bool rewriteMode)
{
    // A run already in rewrite mode stays there whatever stage failed; from normal mode only
    // kFailProgram leads to it.
    return rewriteMode || failStage == kFailProgram;
}

bool VersionsAgree(std::string_view romVersion, std::string_view chipVersion)
{
    // Only the first four characters count, so "2.10R231" and "2.10A100" agree. Shorter texts are
    // compared whole, and two empty ones agree.
    return romVersion.substr(0, 4) == chipVersion.substr(0, 4);
}

std::vector<std::string> RequiredInstallationKeys(const PreflightInput& input)
{
    std::vector<std::string> keys;
    // Only a rewrite-mode run without a chip updater can do without this key.
    if (!input.rewriteMode || input.chipUpdaterPresent) keys.emplace_back("ProgramModeCode");
    keys.emplace_back("IdCode1");
    keys.emplace_back("IdCode2");
    if (input.chipUpdaterPresent) {
        keys.emplace_back("HandshakeSeed0");
        // In rewrite mode the chip updater is always started with -COM alone.
        const bool mayBoot = !input.rewriteMode && !input.chipInfoOk.value_or(false);
        // Chip information not yet known counts as not OK, so the second seed is asked for
        // whenever -BOOT might still be passed.
        if (mayBoot) keys.emplace_back("HandshakeSeed1");
    }
    return keys;
}

std::string StepName(UpdateStep step)
{
    switch (step) {
        case UpdateStep::Idle:
            return "no step";
        case UpdateStep::Detecting:
            return "the reader search";
        case UpdateStep::ProgramMode:
            return "the switch to program mode";
        case UpdateStep::BootSetup:
            return "the boot-mode set-up";
        case UpdateStep::IdCheck:
            return "the ID code check";
        case UpdateStep::Erase:
            return "the erasure";
        case UpdateStep::Program:
            return "the programming";
        case UpdateStep::Verify:
            return "the CRC verification";
        case UpdateStep::Restart:
            return "the restart of the control microcontroller";
        case UpdateStep::ChipWrite:
            return "the RF chip write";
        case UpdateStep::ChipVersion:
            return "the chip version check";
    }
    return "an unknown step";
}

// WordsOf and StepOfKey match these keys as text. A key changed here but not in kStepWords loses
// its Japanese label, and the bare key is shown instead.
std::string StepKey(UpdateStep step)
{
    switch (step) {
        case UpdateStep::Idle:
            return "idle";
        case UpdateStep::Detecting:
            return "detect";
        case UpdateStep::ProgramMode:
            return "program-mode";
        case UpdateStep::BootSetup:
            return "boot-setup";
        case UpdateStep::IdCheck:
            return "id-check";
        case UpdateStep::Erase:
            return "erase";
        case UpdateStep::Program:
            return "program";
        case UpdateStep::Verify:
            return "verify";
        case UpdateStep::Restart:
            return "restart";
        case UpdateStep::ChipWrite:
            return "chip";
        case UpdateStep::ChipVersion:
            return "chip-version";
    }
    return "unknown";
}

namespace {

// The table also has rows for "preflight" and "chip-unlock", which no UpdateStep yields: they have
// a title and a label, but StepOfKey does not find them.
struct StepWords {
    const char* key;
    const char* title;  // the step's name
    const char* label;  // while it runs
};

// The names the main window gives its steps (書込設定, ID照合, 初期化, 書き込み, データ照合),
// and the same kind of name for the others.
constexpr StepWords kStepWords[] = {
    {"idle", "待機", "待機中"},
    {"preflight", "事前確認", "事前確認中"},
    {"detect", "R/W検出", "R/W検出中"},
    {"program-mode", "プログラムモード切替", "プログラムモード切替中"},
    {"boot-setup", "書込設定", "書込設定中"},
    {"id-check", "ID照合", "ID照合中"},
    {"erase", "初期化", "初期化中"},
    {"program", "書き込み", "書き込み中"},
    {"verify", "データ照合", "データ照合中"},
    {"restart", "再起動", "再起動中"},
    {"chip-unlock", "内蔵CHIP認証", "内蔵CHIP認証中"},
    {"chip", "内蔵CHIP書き込み", "内蔵CHIP書き込み中"},
    {"chip-version", "バージョン確認", "バージョン確認中"},
};

// The pointer leads into the static table, so it stays valid; on nullptr the callers fall back to
// the key itself.
const StepWords* WordsOf(const std::string& key)
{
    for (const StepWords& words : kStepWords)
        if (key == words.key) return &words;
    return nullptr;
}

}  // namespace

std::string StepLabel(UpdateStep step)
{
    return StepLabelOfKey(StepKey(step));
}

std::string StepTitleOfKey(const std::string& key)
{
    const StepWords* words = WordsOf(key);
    return words ? words->title : key;
}

std::string StepLabelOfKey(const std::string& key)
{
    const StepWords* words = WordsOf(key);
    return words ? words->label : key;
}

// True from the switch to program mode through the verification. A step added to the enum falls to
// the default, and so to false, until it is listed here.
bool InterruptNeedsRewriteMode(UpdateStep step)
{
    switch (step) {
        case UpdateStep::ProgramMode:
        case UpdateStep::BootSetup:
        case UpdateStep::IdCheck:
        case UpdateStep::Erase:
        case UpdateStep::Program:
        case UpdateStep::Verify:
            return true;
        default:
            return false;
    }
}

// The steps are listed by hand, so a new one must be added here too or its key reads back as
// nullopt.
std::optional<UpdateStep> StepOfKey(std::string_view key)
{
    for (UpdateStep step : {UpdateStep::Idle, UpdateStep::Detecting, UpdateStep::ProgramMode, UpdateStep::BootSetup,
                            UpdateStep::IdCheck, UpdateStep::Erase, UpdateStep::Program, UpdateStep::Verify,
                            UpdateStep::Restart, UpdateStep::ChipWrite, UpdateStep::ChipVersion})
        if (key == StepKey(step)) return step;
    return std::nullopt;
}

namespace {

// "2026-12-15 10:47:09.123 ": digits and separators at their places.
bool HasLogTime(std::string_view line)
{
    // Each d stands for a digit and every other character must match exactly, the closing blank
    // included, which makes 24 characters.
    constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd.ddd ";
    if (line.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    return true;
}

}  // namespace

std::string LastFailureLine(std::string_view logText)
{
    constexpr std::string_view failed = "失敗";
    std::string last;
    std::size_t at = 0;
    while (at < logText.size()) {
        std::size_t end = logText.find('\n', at);
        if (end == std::string_view::npos) end = logText.size();
        std::string_view line = logText.substr(at, end - at);
        // Steps over the line break. After a last line without one, this is size + 1, which ends
        // the loop.
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // 24 is the length of the shape in HasLogTime and must change with it. The time goes first
        // so that the NG test sees the start of the message.
        if (HasLogTime(line)) line.remove_prefix(24);
        // Each match replaces the one before, so the last stands; with no match the result is
        // empty.
        if (line.substr(0, 2) == "NG" || line.find(failed) != std::string_view::npos) last = std::string(line);
    }
    return last;
}

}  // namespace zel
