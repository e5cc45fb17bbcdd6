/*
 * Checks in a fixed order, so the first reason that rules out a comparison is the one reported;
 * only when none applies are the ROM and chip texts compared.
 */
#include "updater/core/skip_current.h"

namespace zel {

CurrentCheck CheckCurrent(const std::optional<FirmwareVersions>& declared, bool rewriteMode, const std::string& rom,
                          const std::optional<std::string>& chip)
{
    if (rewriteMode) return CurrentCheck::RewriteMode;
    if (!declared) return CurrentCheck::NoDeclaredVersions;
    if (!chip) return CurrentCheck::NoChipVersion;
    // All 9 characters, the trailing blanks included: "2.10R231" is not "2.10R231 ".
    const bool same = rom.size() == kVersionTextLength && rom == declared->rom && *chip == declared->chip;
    return same ? CurrentCheck::Current : CurrentCheck::Differs;
}

}  // namespace zel
