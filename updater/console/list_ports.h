#pragma once
// ZELFWUpdate --list-ports [--probe]: the serial ports of this machine, one line each (COM
// name, device, description, USB VID:PID, serial number); with --probe, each port is also
// asked, by a worker of its own, whether a reader answers, and which model and versions it
// reports. Nothing is written to any reader.
#include "updater/core/command_line.h"

// Needs the application object (no display). Returns the exit code: 0, or 2 when --probe
// found no reader on any port.
int RunListPorts(const zel::UpdaterCommandLine& options);
