#include "updater/core/update_rules.h"

namespace zel {

namespace {

constexpr std::string_view kChipUpdaterBase = "ZELCHIPFWUpdate";
#ifdef _WIN32
constexpr std::string_view kProgramSuffix = ".exe";
#else
constexpr std::string_view kProgramSuffix = "";
#endif

std::string ChipUpdaterFile(std::string_view dataFolder, std::string_view versionDigits)
{
    std::string path(dataFolder);
    path += '/';
    path += kChipUpdaterBase;
    path += versionDigits;
    path += kProgramSuffix;
    return path;
}

}  // namespace

ChipUpdaterFiles ChipUpdaterFilesIn(std::string_view dataFolder, std::string_view versionDigits)
{
    return {ChipUpdaterFile(dataFolder, versionDigits), ChipUpdaterFile(dataFolder, {})};
}

std::optional<std::string> ChooseChipUpdater(const ChipUpdaterFiles& files,
                                             const std::function<bool(const std::string&)>& exists)
{
    if (exists(files.versioned)) return files.versioned;
    if (exists(files.plain)) return files.plain;
    return std::nullopt;
}

std::vector<std::string> ChipUpdaterArguments(int port, bool chipInfoOk)
{
    std::vector<std::string> args;
    if (!chipInfoOk) args.emplace_back("-BOOT");
    args.emplace_back("-COM");
    args.push_back(std::to_string(port));
    return args;
}

std::vector<std::string> FailureAdvice(int failStage)
{
    const std::string powerCycle = "ソフトを終了し、R/Wの電源を入れ直してください。";
    const std::string again = "再度ソフトを起動し、もう一度書き込みを行ってください。";
    switch (failStage) {
    case kFailProgram:
        // A half-programmed controller no longer runs its firmware: only rewrite mode reaches it.
        return {powerCycle, "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。"};
    case kFailIdCheck:
    case kFailErase:
    case kFailVerify:
        return {powerCycle, again};
    case kFailNone:
        return {"R/Wの接続、設定を確認してください。", powerCycle, again};
    default:
        return {};
    }
}

bool VersionsAgree(std::string_view romVersion, std::string_view chipVersion)
{
    return romVersion.substr(0, 4) == chipVersion.substr(0, 4);
}

}  // namespace zel
