/*
 * Keeps the unattended state in the environment alone; blanks around the value are ignored when
 * reading.
 */
#include "platform/app/unattended.h"

#include <QByteArray>
#include <QtGlobal>

namespace zel::platform {

namespace {
constexpr char kVariable[] = "ZEL_UNATTENDED";
}

bool IsUnattended()
{
    return qgetenv(kVariable).trimmed() == "1";
}

void SetUnattended()
{
    qputenv(kVariable, "1");
}

}  // namespace zel::platform
