#pragma once
// The fonts the forms name, mapped to fonts found on a Linux desktop.

namespace zel::platform {

void InstallFontSubstitutions();

}  // namespace zel::platform
