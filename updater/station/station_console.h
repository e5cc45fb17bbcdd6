#pragma once
// The station on the command line (ZELFWUpdate --auto --port 3 --port 5, --ports 3,5,7,
// --ports all): a worker per reader, their progress on the terminal (one live line each) or,
// when the output is not a terminal, their log lines prefixed with their port; at the end the
// summary table, the JSON report (--report) and the exit code.
#include "updater/core/command_line.h"

// Needs the application object (a QCoreApplication will do: no display) and the stop
// signals installed. Returns the program's exit code.
int RunStationConsole(const zel::UpdaterCommandLine& options);
