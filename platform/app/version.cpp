/*
 * Returns the version text fixed at compile time by ZEL_FILE_VERSION.
 */
#include "platform/app/version.h"

namespace zel::platform {

QString FileVersion()
{
#ifdef ZEL_FILE_VERSION
    return QStringLiteral(ZEL_FILE_VERSION);
#else
    return {};
#endif
}

}  // namespace zel::platform
