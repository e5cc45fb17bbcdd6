#pragma once
// Every record of the line kept until the day's file holds it, across a line that is killed:
// each run works in a folder of its own among the line's pending work in the data folder (its
// worker's report goes there, beside a marker of what the record needs besides), a finished
// run's record is kept there until it is appended, and a start turns what lines that are gone
// left behind into records, marked as recovered. Records reach the file through the writer
// (never holding up the line) and the journal without waiting for it.
#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

#include "platform/files/pending_folder.h"
#include "updater/core/run_report.h"
#include "updater/line/line_journal.h"
#include "updater/line/line_pending.h"
#include "updater/line/record_writer.h"

class LineRecordKeeper : public QObject {
    Q_OBJECT
public:
    // dataFolder: the records go to its "records", the pending work to its "line-pending".
    explicit LineRecordKeeper(const QString& dataFolder, QObject* parent = nullptr);
    ~LineRecordKeeper() override;

    // This line's own pending folder, then what lines that are gone left: each of their runs
    // becomes a record (Recovered) or, while its worker still ends its step, later.
    void Start();
    // A run begins: its folder among the pending work, where its worker leaves its report;
    // "" when no pending work can be kept (said once).
    QString BeginRun();
    // What the run's record needs besides the report, written again whenever it changes.
    void MarkRun(const QString& run, const RunMarker& marker);
    // A finished run: its journal entry, its record kept in its folder until the file holds it.
    void RunFinished(const QString& run, const QJsonObject& record, const zel::RunReport& reader, bool bootLeft);
    // A shift marker, kept and written as a record is.
    void AddShiftMarker(const QJsonObject& marker);
    // The line's end: the last attempt at the waiting records; the ones left are lost to this
    // line (each said) and stay among the pending work for the next start.
    void Finish();

    int Lost() const { return FWriter.Lost(); }
    int Waiting() const { return FWriter.Waiting(); }
    QByteArray WaitingLines() const { return FWriter.WaitingLines(); }

signals:
    // A record made from what a line that is gone left, on its way to the file.
    void Recovered(const QJsonObject& record, const zel::RunReport& reader, bool bootLeft);
    // The count of lost or waiting records changed.
    void Changed();

private:
    // The pending work cannot be kept (said once: it holds for every run after).
    void SayNotKept(const QString& why);
    // What a left run holds, read from its folder.
    RunRemains RemainsOf(const QString& run, const QDateTime& lastSign) const;
    // Does what its recovery says; false while it is to be waited for. today: the day's file as
    // it was before this start wrote to it.
    bool Act(const QString& run, Recovery& recovery, const QByteArray& today);
    void LookAgain();
    void OnWritten(const QString& pending);
    void ReleaseEmptyClaims();

    QString FDataFolder;
    LineRecordWriter FWriter;
    LineJournal FJournal;
    std::unique_ptr<zel::platform::PendingFolder> FOwn;
    std::vector<std::unique_ptr<zel::platform::PendingFolder>> FClaimed;
    struct Deferred {
        QString run;
        QDateTime lastSign;
    };
    std::vector<Deferred> FDeferred;  // runs whose worker was still ending its step
    QElapsedTimer FSinceClaim;
    QTimer FHeartbeat;
    QTimer FLookAgain;
    bool FStarted = false;
    bool FFinished = false;
    bool FNotKeptSaid = false;
};
