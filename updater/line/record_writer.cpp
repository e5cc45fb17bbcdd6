/*
 * Moves records through the queue into the log and decides what is said about those that do not
 * get through. Add, the retry timer and Finish lead to Flush, which writes from the front, reports
 * the result and runs the timer only while something is left. Records given up go through Lose.
 * FWaited, FWrittenLate and FLockSaid cover one stretch of waiting and are reset together when
 * Flush finds the queue empty.
 */
#include "updater/line/record_writer.h"

#include "platform/log/log_mirror.h"

namespace {

// How often waiting records are tried again: soon enough that a collector's brief lock costs
// little, seldom enough that a lock held for long costs the event loop next to nothing.
constexpr int kRetryMs = 300;

// Whatever is neither Written nor Locked counts as Failed, the outcome for which the queue hands
// back its records to be named one by one.
AppendOutcome OutcomeOf(zel::platform::AppendResult result)
{
    switch (result) {
        case zel::platform::AppendResult::Written:
            return AppendOutcome::Written;
        case zel::platform::AppendResult::Locked:
            return AppendOutcome::Locked;
        case zel::platform::AppendResult::Failed:
            break;
    }
    return AppendOutcome::Failed;
}

}  // namespace

LineRecordWriter::LineRecordWriter(const QString& recordsFolder, QObject* parent) : QObject(parent), FLog(recordsFolder)
{
    FRetry.setInterval(kRetryMs);
    connect(&FRetry, &QTimer::timeout, this, &LineRecordWriter::Flush);
}

void LineRecordWriter::Add(const QByteArray& line, const QString& pending)
{
    // A full queue may have room once the file lets the waiting records go.
    if (FQueue.Size() >= RecordQueue::kCapacity) Flush();
    if (!FQueue.Push(QueuedRecord{line, pending, false})) {
        Lose(line, RecordLoss::QueueFull, pending);
        emit Changed();
        return;
    }
    // Even a record that could be written at once passes through the queue, so it cannot overtake
    // one that waits.
    Flush();
}

void LineRecordWriter::Flush()
{
    const std::size_t waitingBefore = FQueue.Size();
    const RecordQueue::FlushResult result =
        FQueue.Flush([this](const QByteArray& line, QString* error) { return OutcomeOf(FLog.TryAppend(line, error)); });
    // FWaited still tells the state before this attempt: a record written at its first try is not
    // counted, but if one waited and a second joins it, writing both counts 2.
    if (FWaited) FWrittenLate += static_cast<int>(result.written.size());
    for (const QueuedRecord& record : result.written) emit Written(record.pending);
    for (const QueuedRecord& record : result.newlyHeld)
        zel::platform::LogMirror::Write(HeldRecordNotice(record.line, result.error));
    if (result.stoppedBy == AppendOutcome::Locked && !FLockSaid) {
        FLockSaid = true;
        zel::platform::LogMirror::Write(LockedNotice(result.error));
    }
    if (FQueue.Empty()) {
        FRetry.stop();
        if (FWaited) zel::platform::LogMirror::Write(CaughtUpNotice(static_cast<std::size_t>(FWrittenLate)));
        FWaited = false;
        FWrittenLate = 0;
        FLockSaid = false;
        FLastError.clear();
    } else {
        FWaited = true;
        FLastError = result.error;
        if (!FRetry.isActive()) FRetry.start();
    }
    if (FQueue.Size() != waitingBefore || !result.written.empty()) emit Changed();
}

void LineRecordWriter::Finish()
{
    FRetry.stop();
    if (!FQueue.Empty()) Flush();
    // Flush starts the timer again when a record is still left, so it has to be stopped a second
    // time.
    FRetry.stop();
    const std::vector<QueuedRecord> left = FQueue.TakeAll();
    for (const QueuedRecord& record : left) Lose(record.line, RecordLoss::LineEnded, record.pending);
    if (!left.empty()) emit Changed();
}

// Written is not emitted for a lost record, so its pending copy is not released here; the notice
// names that folder.
void LineRecordWriter::Lose(const QByteArray& line, RecordLoss loss, const QString& pending)
{
    ++FLost;
    zel::platform::LogMirror::Write(LostRecordNotice(line, loss, FLastError, pending));
}
