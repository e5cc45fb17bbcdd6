#pragma once
// The line's records files, one per UTC day in a folder of the data folder: appended to by
// one write of a whole line under an exclusive lock, synced, never renamed; files of days long
// past removed. Several processes may append to the same file at once.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

namespace zel::platform {

class RecordLog {
public:
    // now: the clock the file name's date comes from (UTC); the system's when empty.
    explicit RecordLog(QString recordsFolder, std::function<QDateTime()> now = {});

    // Appends the whole line to today's file, making the folder (0750) and the file (0640)
    // when missing. False, with the reason, when the folder or the file is not what it should
    // be (a link, a FIFO, a device) or the write failed.
    bool Append(const QByteArray& line, QString* error);
    // Today's file (at most 64 MiB of it); empty when there is none or it is not a regular file.
    QByteArray Today() const;
    // Removes the records files whose date is more than days before today; only files named
    // ZELFWUpdate-YYYY-MM-DD.jsonl that are regular files. Returns how many were removed.
    int RemoveOlderThan(int days);

    QString Folder() const { return FFolder; }

private:
    QDateTime Now() const;

    QString FFolder;
    std::function<QDateTime()> FNow;
};

}  // namespace zel::platform
