#include "platform/app_init.h"

#include "platform/clock.h"
#include "platform/fonts.h"

#include <QApplication>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zel::platform {

void InitPlatform(QApplication& /*app*/)
{
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
    // Log lines go to standard output as they happen, also when it is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    RequestTimerResolution(1);
    InstallFontSubstitutions();
}

}  // namespace zel::platform
