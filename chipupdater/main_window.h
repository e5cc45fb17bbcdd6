#pragma once
// The chip updater with its window: the port dialog or the command line's port, then the
// write from the window.
#include "chipupdater/core/chip_command_line.h"

// The program from its start to its exit code; early is the command line parsed from argv.
int ChipWindowMain(int argc, char* argv[], const zel::ChipCommandLine& early);
