#pragma once
// What a run of the line keeps among its pending work while it is under way, and what a later
// start makes of what a killed line left behind. A run's folder holds its marker (written when
// the run begins, and again when its label changes or its worker starts: everything its record
// needs that the worker's report does not hold), the worker's report once the worker has ended,
// and, once the run has ended, its record until the day's file holds it. Pure: the files are
// read and written by the caller.
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "updater/core/run_report.h"
#include "updater/line/line_record.h"

// The names of a run's files (the worker's report is "COM<n>.json", named by the station).
inline constexpr const char* kRunMarkerFile = "run.json";
inline constexpr const char* kKeptRecordFile = "record.json";

struct RunMarker {
    int port = 0;
    std::string device;
    bool rewrite = false;       // a rewrite-mode run (by hand)
    int64_t workerPid = 0;      // 0 until its worker has started
    LineRecordContext context;  // start set; end and recovered unset
};
QByteArray RunMarkerJson(const RunMarker& marker);
std::optional<RunMarker> RunMarkerFrom(const QByteArray& json);

// A finished run's record (or a shift marker) on its way to the day's file.
struct KeptRecord {
    QJsonObject record;
    bool journalDone = false;  // its journal entry was sent or dropped: never sent twice
    bool bootLeft = false;     // the run left the reader in boot mode
};
QByteArray KeptRecordJson(const KeptRecord& kept);
std::optional<KeptRecord> KeptRecordFrom(const QByteArray& json);

// What a line that is gone left of one run.
struct RunRemains {
    std::optional<QByteArray> marker, report, kept;
    QDateTime reportWritten;   // when the worker wrote its report
    QDateTime lastSign;        // the last time the line that ran it was known to be running
    bool workerAlive = false;  // the worker named in the marker still runs
    int64_t waitedMs = 0;      // since this start found the run
};

// A worker whose line was killed gets SIGTERM from the kernel and ends its step cleanly (its
// chip updater gets 10 s of its own), then writes its report: it is waited for this long.
inline constexpr int64_t kWorkerEndWaitMs = 60000;

enum class RecoveryAction {
    Record,  // append kept.record (its journal entry first, unless journalDone)
    Drop,    // nothing to record: remove the run (why says what it was)
    Wait,    // its worker still runs: look again later
};
struct Recovery {
    RecoveryAction action = RecoveryAction::Drop;
    KeptRecord kept;
    zel::RunReport reader;  // the reader the record is about (not for a shift marker)
    QString why;            // for Drop
    bool fromKept = false;  // the record was kept whole: the file may hold it already
};
Recovery Recover(const RunRemains& remains);

// Whether the day's file already holds this reader's record (same station, host, port, start
// and end): a line killed between appending a record and clearing its copy.
bool RecordAlreadyIn(const QByteArray& fileContents, const QJsonObject& record);
