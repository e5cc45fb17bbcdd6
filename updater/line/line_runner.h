#pragma once
// The production line: readers are updated as they are connected. Ports are watched (the
// kernel's device events and the stand-in's ports folder) and named idle ports polled with
// the detection frame; every reader that answers is updated once by a worker of its own,
// its port then waits until it has gone. Each finished reader is a record (records file and
// system journal) and an event line; what a line that was killed left is recovered as records
// when the next one starts. The headless line mode and the line window both drive
// this one class; neither touches ports itself.
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "updater/core/run_report.h"
#include "updater/line/line_record.h"
#include "updater/line/line_tally.h"
#include "updater/line/presence.h"
#include "updater/workers/station_runner.h"

struct LinePresence {
    int id = 0;  // 0, 1, 2, ... in the order the presences began (= start order of rows)
    int port = 0;
    LineSlot slot;  // the adapter's serial number, by-id and by-path names
    std::optional<QString> label;
    enum class Phase { Probing, Silent, Queued, Running, Finished, Gone };
    Phase phase = Phase::Probing;
    bool silentShown = false;               // appeared and silent for 10 s: 応答なし, rewrite offered by hand
    bool rewriteOffered = false;            // the run ended with the reader in boot mode, or silentShown
    const StationReader* reader = nullptr;  // the worker's live state (step, percent, versions, report)
    QDateTime start, end;                   // UTC
    bool cleared = false;                   // ClearGone forgot this row: a view no longer shows it (ids stay)
};

class LineRunnerPrivate;

class LineRunner : public QObject {
    Q_OBJECT
public:
    struct Options {
        StationRunner::Options runner;
        QList<int> ports;  // empty: every port
        bool skipCurrent = false;
        QString dataFolder;
        QString station;  // the station instance ($ZEL_LINE_INSTANCE, "default")
        int recordsDays = 90;
        // How often ports are polled, and when a port left in boot mode is polled again
        // (headless after a pause; the window sets bootLeftPauseMs < 0: when a person asks).
        // $ZEL_TEST_LINE_TIMING shortens them for tests (zel::line::ParseLineTiming).
        zel::line::PresenceTiming timing;
    };

    explicit LineRunner(Options options, QObject* parent = nullptr);
    ~LineRunner() override;

    void Start();  // watch, poll, take readers
    void Drain();  // take no new readers; Drained() once the running ones ended
    // End the running workers (they end their update cleanly), passing on the stop signal
    // that asked for it (0: SIGTERM).
    void Interrupt(int signalNumber = 0);
    bool Draining() const;
    bool Running() const;

    int Count() const;  // presences so far; ids are 0 .. Count() - 1
    const LinePresence& Presence(int id) const;
    void SetLabel(int id, const QString& label);  // before or during the run; goes into its record
    void Rewrite(int id);                         // by hand only: a rewrite-mode run on that row's port
    // The reader a run left in boot mode is off that row's port: the port is polled again, and
    // the next reader connected there is taken. Only where OffersNextReader.
    void NextReader(int id);
    bool OffersNextReader(int id) const;
    void ClearGone();  // forget rows whose reader has gone (marks them cleared; ids never change)

    LineTally Tally() const;  // today's records of this station since the last shift marker + running
    void ResetTally();        // appends a shift marker
    // Records of this line the day's file does not hold: lost (said, each), and waiting to be
    // written (a lock another process holds, a failure that may pass).
    int RecordsLost() const;
    int RecordsWaiting() const;
    // The line's end: the waiting records get their last attempt; the ones left are lost.
    void FinishRecords();
    std::vector<zel::RunReport> Reports() const;  // finished readers in start order
    // The image the workers wrote, as their reports name it, and its CRC ("0x400C"); empty
    // until a worker has said.
    QString Image() const;
    QString ImageCrc() const;

signals:
    void PresenceAdded(int id);
    void PresenceChanged(int id);
    void PresenceLine(int id, const QString& line);
    void ReaderFinished(int id, const QJsonObject& record);  // after the record was appended
    void Event(const QString& line);  // "<UTC> COMn <event> ...", a finished reader's event = its record JSON
    void Drained();
    void RecordsChanged();  // RecordsLost or RecordsWaiting changed

private:
    std::unique_ptr<LineRunnerPrivate> d;
};
