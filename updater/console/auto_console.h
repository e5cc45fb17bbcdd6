#pragma once
// The console face of a run: --auto, --probe and a station's or line's worker. The run's
// lines go to standard output and the log file, its status lines to a watcher, its sounds
// play; nothing is shown and no widget is made, so it runs on a QCoreApplication.
#include "updater/core/command_line.h"
#include "updater/run/updater_start.h"

// Runs the unattended run the options ask for inside app's event loop; its exit code.
int RunAutoConsole(const zel::UpdaterCommandLine& options, const TAppPaths& paths = TAppPaths::Current());
