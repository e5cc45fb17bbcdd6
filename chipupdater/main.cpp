// ZELCHIPFWUpdate: with its window, or without one when the environment asks for it
// (ZEL_CHIP_HEADLESS=1, as an updater without a window starts it).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chipupdater/core/chip_command_line.h"
#include "chipupdater/core/chip_headless.h"
#include "chipupdater/main_console.h"
#include "chipupdater/main_window.h"
#include "platform/app/app_init.h"
#include "platform/app/version.h"
#include "platform/log/console_output.h"
#include "platform/process/tally_signal.h"

namespace {
constexpr char kProgram[] = "ZELCHIPFWUpdate";
}

int main(int argc, char* argv[])
{
    // A closed output pipe or a file size limit never ends a run; SIGUSR1 (a line's tally,
    // sent to every process of its service) never ends a chip write.
    zel::platform::IgnoreLostOutputSignals();
    zel::platform::IgnoreTallySignal();
    // --help and --version need no window and no display.
    std::vector<std::string> raw;
    for (int i = 1; i < argc; ++i) raw.emplace_back(argv[i]);
    const zel::ChipCommandLine early = zel::ParseChipCommandLine(raw);
    if (early.help) {
        std::fputs(zel::ChipUsage(kProgram).c_str(), stdout);
        return 0;
    }
    if (early.version) {
        std::printf("%s %s\n", kProgram, zel::platform::FileVersion().toUtf8().constData());
        return 0;
    }

    zel::platform::RouteQtMessages(false);
    if (zel::ChipHeadlessRequested(std::getenv(zel::kChipHeadlessVariable))) return ChipConsoleMain(argc, argv, early);
    return ChipWindowMain(argc, argv, early);
}
