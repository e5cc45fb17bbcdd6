/*
 * Takes a snapshot of the process's descriptor count and peak memory, turns it into one line of
 * text and hands that to the log mirror. A figure that cannot be obtained is carried as -1 through
 * to the text.
 */
#include "platform/process/process_resources.h"

#include "platform/log/log_mirror.h"

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/resource.h>
#endif

namespace zel::platform {

namespace {

int CountOpenFiles()
{
#ifdef Q_OS_LINUX
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    int entries = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') ++entries;
    }
    ::closedir(dir);
    // With 15 numbered entries in the directory, one being the descriptor opendir itself holds,
    // the result is 14.
    return entries - 1;  // the listing's own descriptor is not the program's
#else
    return -1;
#endif
}

long PeakMemoryKiB()
{
#ifdef Q_OS_UNIX
    struct rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return -1;
    return usage.ru_maxrss;  // KiB on Linux
#else
    return -1;
#endif
}

}  // namespace

ProcessResources ReadProcessResources()
{
    return {CountOpenFiles(), PeakMemoryKiB()};
}

QString ResourcesAtExitLine(const ProcessResources& resources)
{
    return QStringLiteral("resources at exit: %1 open files, peak memory %2 KiB")
        .arg(resources.openFiles)
        .arg(resources.peakMemoryKiB);
}

void RecordResourcesAtExit()
{
    LogMirror::WriteToFileOnly(ResourcesAtExitLine(ReadProcessResources()));
}

}  // namespace zel::platform
