#pragma once
// The chip updater without its window (ZEL_CHIP_HEADLESS=1, see core/chip_headless.h): the
// automatic run of the command line on a QCoreApplication, so no widget can be made on the
// way. The log lines, status lines, exit codes and signals are the window's automatic run's:
// both drive the same TChipRun.
#include "chipupdater/core/chip_command_line.h"

// The program from its start to its exit code; early is the command line parsed from argv.
// A command line that would need a person (no port: the port dialog) is refused with a line
// on standard error and exit code 2, before anything is opened or written.
int ChipConsoleMain(int argc, char* argv[], const zel::ChipCommandLine& early);
