#pragma once
// --skip-current: whether a reader already holds what the update would install, judged from
// what detection read and before anything else reaches the reader.
#include <optional>
#include <string>

#include "updater/core/carried_versions.h"

namespace zel {

enum class CurrentCheck {
    Current,             // ROM and chip equal the declared versions in all 9 characters: nothing is written
    Differs,             // the reader holds other versions: it is updated
    NoChipVersion,       // the reader reported no chip version: it is updated
    NoDeclaredVersions,  // an --image whose versions nobody declared: nothing can be skipped
    RewriteMode,         // detection asked the reader nothing: nothing can be skipped
};

// declared: what this run installs (DeclaredVersions); rom and chip as detection read them,
// chip nullopt when the reader reported none.
CurrentCheck CheckCurrent(const std::optional<FirmwareVersions>& declared, bool rewriteMode, const std::string& rom,
                          const std::optional<std::string>& chip);

}  // namespace zel
