#pragma once
// The shift's tally. (Placeholder until the records part lands: the tally functions replace
// this file.)
struct LineTally {
    int ok = 0, ng = 0, current = 0, otherModel = 0, running = 0;
};
