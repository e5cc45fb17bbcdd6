#include "updater/line/record_queue.h"

#include <utility>

bool RecordQueue::Push(QueuedRecord record)
{
    if (FRecords.size() >= FCapacity) return false;
    FRecords.push_back(std::move(record));
    return true;
}

RecordQueue::FlushResult RecordQueue::Flush(const std::function<AppendOutcome(const QByteArray&, QString*)>& append)
{
    FlushResult result;
    while (!FRecords.empty()) {
        QString error;
        const AppendOutcome outcome = append(FRecords.front().line, &error);
        if (outcome == AppendOutcome::Written) {
            result.written.push_back(std::move(FRecords.front()));
            FRecords.pop_front();
            continue;
        }
        result.stoppedBy = outcome;
        result.error = error;
        // A lock is someone else's for a while: the records only wait. Anything else may last
        // (a folder where the file should be, a full disk): every record it holds back is told.
        if (outcome == AppendOutcome::Failed)
            for (QueuedRecord& record : FRecords)
                if (!record.failureSaid) {
                    record.failureSaid = true;
                    result.newlyHeld.push_back(record);
                }
        break;
    }
    return result;
}

std::vector<QueuedRecord> RecordQueue::TakeAll()
{
    std::vector<QueuedRecord> all(std::make_move_iterator(FRecords.begin()), std::make_move_iterator(FRecords.end()));
    FRecords.clear();
    return all;
}

QByteArray RecordQueue::Lines() const
{
    QByteArray lines;
    for (const QueuedRecord& record : FRecords) {
        lines += record.line;
        if (!record.line.endsWith('\n')) lines += '\n';
    }
    return lines;
}
