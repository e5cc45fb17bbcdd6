#pragma once
// The line an updater leaves in its log file as it ends: its open files and peak memory.
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <vector>

namespace zel::test {

struct ResourcesAtExit {
    int openFiles = -1;
    long peakMemoryKiB = -1;
};

// Every such line of a log file (or of any text), in order.
inline std::vector<ResourcesAtExit> ResourcesAtExitIn(const QString& text)
{
    static const QRegularExpression kLine(
        QStringLiteral("resources at exit: (\\d+) open files, peak memory (\\d+) KiB$"),
        QRegularExpression::MultilineOption);
    std::vector<ResourcesAtExit> found;
    for (auto it = kLine.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        found.push_back({m.captured(1).toInt(), m.captured(2).toLong()});
    }
    return found;
}

inline std::vector<ResourcesAtExit> ResourcesAtExitInFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return ResourcesAtExitIn(QString::fromUtf8(file.readAll()));
}

// A line a real process could have written: at least standard input, output and error open,
// and more than a megabyte of memory for a Qt program.
inline bool Plausible(const ResourcesAtExit& r)
{
    return r.openFiles >= 3 && r.openFiles < 1000 && r.peakMemoryKiB > 1024;
}

}  // namespace zel::test
