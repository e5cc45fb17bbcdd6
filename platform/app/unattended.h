#pragma once
// Unattended runs: ZEL_UNATTENDED=1 in the environment. Nothing waits for a person.

namespace zel::platform {

bool IsUnattended();
// Sets the variable in this process, so child processes inherit it.
void SetUnattended();

}  // namespace zel::platform
