#pragma once
// The headless line mode (ZELFWUpdate --auto --watch [--ports LIST|all]): readers are updated
// as they are connected, one line per event on standard output ("<UTC> COMn <event> ...", a
// finished reader's event is its record JSON), the tally on SIGUSR1 and at the end. The first
// SIGTERM, SIGINT or SIGHUP drains (no new readers, running updates finish); a second one, or
// 120 s of draining, interrupts them.
#include "updater/core/command_line.h"

// Needs the application object (a QCoreApplication will do: no display) and the stop
// signals installed. Returns the program's exit code: 0 when drained and no reader ended NG,
// 1 when one did, 128 + N when running updates had to be interrupted (N: the signal); 3 in
// place of 0 when records of readers could not all be written (1 and 128 + N stay).
int RunLineConsole(const zel::UpdaterCommandLine& options);
