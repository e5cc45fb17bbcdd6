#pragma once
// What a line needs before it may take a single reader: an image that loads (the carried one
// or the --image file) and every installation value an update needs. Checked once, at start:
// a line with bad input takes no reader at all and says what to fix, instead of failing each
// reader connected all shift.
#include <QStringList>

#include "updater/core/command_line.h"

// True when the line may start; otherwise *lines holds what to show (Japanese, then English,
// the last line the one that says nothing was started).
bool LinePreflight(const zel::UpdaterCommandLine& options, QStringList* lines);
