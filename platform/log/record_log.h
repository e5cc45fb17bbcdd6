#pragma once
// The line's records files, one per UTC day in a folder of the data folder: appended to by
// one write of a whole line under an exclusive lock, synced, never renamed; files of days long
// past removed. Several processes may append to the same file at once; the line never waits
// for another one's lock longer than a few milliseconds (TryAppend).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

namespace zel::platform {

// How an append went: written; not written because another process holds the file's lock
// (a collector, another line; try again later); or not written for another reason.
enum class AppendResult { Written, Locked, Failed };

class RecordLog {
public:
    // now: the clock the file name's date comes from (UTC); the system's when empty.
    explicit RecordLog(QString recordsFolder, std::function<QDateTime()> now = {});

    // Appends the whole line to today's file, making the folder (0750) and the file (0640)
    // when missing. Locked (with the reason) when another process holds the file's lock for
    // longer than a few milliseconds: nothing is written then and nothing waits; Failed, with
    // the reason, when the folder or the file is not what it should be (a link, a FIFO, a
    // device) or the write failed.
    AppendResult TryAppend(const QByteArray& line, QString* error);
    // The same, but waits for the lock as long as another process holds it: for a process
    // with nothing else to do. The line's event loop never calls it.
    bool Append(const QByteArray& line, QString* error);
    // Today's file (at most 64 MiB of it); empty when there is none or it is not a regular file.
    // Takes no lock, so that a lock held by someone else never delays a start.
    QByteArray Today() const;
    // Removes the records files whose date is more than days before today; only files named
    // ZELFWUpdate-YYYY-MM-DD.jsonl that are regular files. Returns how many were removed.
    int RemoveOlderThan(int days);

    QString Folder() const { return FFolder; }

private:
    enum class LockWait { Bounded, Unbounded };
    AppendResult AppendLine(const QByteArray& line, LockWait wait, QString* error);
    QDateTime Now() const;

    QString FFolder;
    std::function<QDateTime()> FNow;
};

}  // namespace zel::platform
