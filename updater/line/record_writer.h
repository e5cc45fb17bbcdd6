#pragma once
// The line's records on their way to the day's file without ever holding up the line: each is
// appended at once when the file lets it, else it waits in order (RecordQueue) and is tried
// again every few hundred milliseconds, at every new record, and once more when the line ends.
// A record held back by a failure is said as soon as it is held; one lost (the queue full, or
// still unwritten at the end) is said and counted; a lock held by someone else is said once
// while it lasts.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include "platform/log/record_log.h"
#include "updater/line/record_notices.h"
#include "updater/line/record_queue.h"

class LineRecordWriter : public QObject {
    Q_OBJECT
public:
    explicit LineRecordWriter(const QString& recordsFolder, QObject* parent = nullptr);

    // The record goes to the file now, after the ones that wait; it waits when it cannot.
    // pending: the folder its copy is kept in until it is written ("" for none).
    void Add(const QByteArray& line, const QString& pending);
    // The line's end: one more attempt; what still waits is lost, each said.
    void Finish();

    int Lost() const { return FLost; }
    int Waiting() const { return static_cast<int>(FQueue.Size()); }
    // The waiting lines in order, as the file will hold them.
    QByteArray WaitingLines() const { return FQueue.Lines(); }

signals:
    // A record is in the file: its pending copy may go.
    void Written(const QString& pending);
    // The count of lost or waiting records changed.
    void Changed();

private:
    void Flush();
    void Lose(const QByteArray& line, RecordLoss loss, const QString& pending);

    zel::platform::RecordLog FLog;
    RecordQueue FQueue;
    QTimer FRetry;
    int FLost = 0;
    QString FLastError;      // why the first waiting record was last not written
    bool FLockSaid = false;  // the lock held by another process was said, and still holds
    bool FWaited = false;    // records have waited since the queue was last empty
    int FWrittenLate = 0;    // of those, the ones written since
};
