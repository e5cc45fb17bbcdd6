#pragma once
// What this process holds of the machine: its open files and the most memory it ever had.
// Recorded once at exit in the log file, so that repeated runs (a soak, a production line)
// can show whether a run leaves more behind than the one before.
#include <QString>

namespace zel::platform {

struct ProcessResources {
    int openFiles = -1;       // descriptors open now; -1 when they could not be counted
    long peakMemoryKiB = -1;  // peak resident memory; -1 when unknown
};

ProcessResources ReadProcessResources();

// "resources at exit: 14 open files, peak memory 41084 KiB"; the soak reads this form.
QString ResourcesAtExitLine(const ProcessResources& resources);

// Appends that line to the log file only: a technician's terminal is not the place for it.
void RecordResourcesAtExit();

}  // namespace zel::platform
