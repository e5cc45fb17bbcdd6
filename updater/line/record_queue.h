#pragma once
// The records on their way to the day's file, in the order the readers finished. A record that
// cannot be appended now waits here, and so does every record after it: the file keeps the
// order the readers finished in. The queue is bounded, so that a file locked for a whole shift
// cannot take the line's memory; a record that finds it full is lost (its caller says so).
// Pure: the append is handed in, so the rules can be tested on a table without a file.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

// One record (or shift marker) and what the line keeps track of about it.
struct QueuedRecord {
    QByteArray line;           // as the file takes it
    QString pending;           // its copy among the line's pending work ("" for none): cleared once written
    bool failureSaid = false;  // its own line said it could not be written yet
};

// What an append attempt met.
enum class AppendOutcome { Written, Locked, Failed };

class RecordQueue {
public:
    static constexpr std::size_t kCapacity = 1000;
    explicit RecordQueue(std::size_t capacity = kCapacity) : FCapacity(capacity) {}

    // Takes a record at the end. False when the queue is full: the record is not taken.
    bool Push(QueuedRecord record);

    struct FlushResult {
        std::vector<QueuedRecord> written;                 // in order
        AppendOutcome stoppedBy = AppendOutcome::Written;  // Written: the queue is empty now
        QString error;                                     // why the first waiting one was not written
        // The records waiting behind a failure that had not been told of it yet: each is said
        // once, when the failure first holds it back.
        std::vector<QueuedRecord> newlyHeld;
    };
    // Appends from the front, in order, until one is not written; the ones written leave.
    FlushResult Flush(const std::function<AppendOutcome(const QByteArray&, QString*)>& append);

    // Everything still waiting, in order; the queue is empty afterwards.
    std::vector<QueuedRecord> TakeAll();

    std::size_t Size() const { return FRecords.size(); }
    bool Empty() const { return FRecords.empty(); }
    // The waiting lines, in order, as the file would hold them.
    QByteArray Lines() const;

private:
    std::size_t FCapacity;
    std::deque<QueuedRecord> FRecords;
};
