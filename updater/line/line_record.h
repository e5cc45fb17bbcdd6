#pragma once
// The slot a reader was connected at. (Placeholder until the records part lands: the
// record builder replaces this file.)
#include <string>

struct LineSlot {
    std::string serial, byId, byPath;  // "" when unknown
};
