#pragma once
#include <QString>

namespace zel::platform {

// The program's four-part file version ("1.0.0.1"); empty when none was compiled in.
QString FileVersion();

}  // namespace zel::platform
