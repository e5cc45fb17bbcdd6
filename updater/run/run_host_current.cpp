// --skip-current in a single unattended run: a reader that already holds what the update
// installs is left as it is, decided from what detection read.
#include <QString>

#include "updater/link/FlashWrRx1.h"
#include "updater/run/run_host.h"
#include "updater/core/carried_versions.h"
#include "updater/core/skip_current.h"

namespace {

// Converts the std::string result once here, because QString::arg in the log lines below takes
// QString.
QString Quoted(const std::string& version)
{
    return QString::fromStdString(zel::QuotedVersion(version));
}

}  // namespace

// Works only from the fields detection left in the link and sends nothing itself. True comes from
// the Current case alone; each other case logs its reason and returns false, so a doubtful reader
// is written rather than skipped. Without a link it returns false and logs nothing.
bool zel::RunHost::ReaderIsCurrent()
{
    const TFlashWrRXCont* link = FlashWrRXCont;
    if (!link) return false;
    const std::optional<zel::FirmwareVersions> declared = zel::DeclaredVersions(FCommandLine);
    const std::string rom = link->FRomVersion;
    // FChipVersion counts only when FChipInfoOk is non-zero. With FChipInfoOk at 0 the result is
    // nullopt even if the field holds text, which keeps "no answer" apart from an empty version.
    const std::optional<std::string> chip =
        link->FChipInfoOk != 0 ? std::optional<std::string>(link->FChipVersion) : std::nullopt;
    // Current and Differs dereference chip, and Differs dereferences declared too, so CheckCurrent
    // must return them only when those optionals hold values.
    switch (zel::CheckCurrent(declared, link->FRewriteMode != 0, rom, chip)) {
        case zel::CurrentCheck::Current:
            AddLog({QStringLiteral("最新のファームウェアです。書き込みは不要です"),
                    QStringLiteral("The reader already holds ROM %1 and chip %2, the versions this update installs: "
                                   "nothing is written (--skip-current)")
                        .arg(Quoted(rom), Quoted(*chip))},
                   1);
            // Nothing was written: what the reader holds now is what detection read.
            FRunOutcome.romAfter = rom;
            // Same source as chipBefore in ReportReaderFound, so the report shows equal versions
            // before and after.
            FRunOutcome.chipAfter = *chip;
            return true;
        case zel::CurrentCheck::Differs:
            AddLog({QStringLiteral("最新ではないため書き込みます (ROM %1、CHIP %2)").arg(Quoted(rom), Quoted(*chip)),
                    QStringLiteral("--skip-current: the reader holds ROM %1 and chip %2, not %3 and %4: it is updated")
                        .arg(Quoted(rom), Quoted(*chip), Quoted(declared->rom), Quoted(declared->chip))},
                   1);
            return false;
        case zel::CurrentCheck::NoChipVersion:
            AddLog(
                {QStringLiteral("CHIPバージョンを読めないため、最新かどうか判断できません。書き込みます"),
                 QStringLiteral("--skip-current: the reader reported no chip version, so it cannot be current: it is "
                                "updated")},
                1);
            return false;
        case zel::CurrentCheck::NoDeclaredVersions:
            AddLog({QStringLiteral(
                        "書き込むファームウェアのバージョンが指定されていないため、最新かどうか確認せずに書き込みます"),
                    QStringLiteral("--skip-current: the versions the --image file installs were not declared "
                                   "(--expect-versions ROM,CHIP), so nothing is skipped: the reader is updated")},
                   1);
            return false;
        case zel::CurrentCheck::RewriteMode:
            AddLog(
                {QStringLiteral("再書込みモードではバージョンを確認しないため、書き込みます"),
                 QStringLiteral("--skip-current: rewrite mode reads no versions, so nothing is skipped: the reader is "
                                "written")},
                1);
            return false;
    }
    // Reached only by a value without a case above; it falls to the updating side, with no log
    // line.
    return false;
}
