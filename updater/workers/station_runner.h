#pragma once
// The station: several readers updated at once, each by a worker of its own (this program,
// run unattended on one port), so that one reader's fault, hang or crash is that reader's NG
// and never stops, slows or corrupts another. The runner starts the workers, follows their
// status lines, keeps one row per reader and, when a worker ends, its report. Workers start
// through the process's start gate, one at a time (start_gate.h).
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "platform/process/worker_process.h"
#include "updater/core/carried_versions.h"
#include "updater/core/command_line.h"
#include "updater/core/run_report.h"
#include "updater/workers/start_gate.h"

struct StationReader {
    // Queued: its worker waits for its turn to start (see start_gate.h); probeOnly tells
    // whether it will probe or update.
    enum class State { Idle, Queued, Probing, Updating, Done };
    int port = 0;
    QString device;      // what the port list shows: "/dev/ttyUSB0 – FT232R USB UART"
    QString devicePath;  // the device alone, as a single run's report names it ("" for none)
    bool named = true;   // named by the user, not found by --ports all
    State state = State::Idle;
    QString stepKey;  // the step the worker reports ("erase", ...)
    QString stepLabel;
    QString causeJapanese;  // the Japanese line of the worker's last NG cause
    int percent = -1;
    int whole = -1;        // of the whole update, -1: not told yet
    int secondsLeft = -1;  // the time the update still takes, -1: not told yet
    QString model, romBefore, chipBefore, romAfter, chipAfter;
    zel::RunReport report;  // complete once the state is Done
    QElapsedTimer clock;
    std::unique_ptr<zel::platform::WorkerProcess> worker;
    bool probeOnly = false;
    bool stopAsked = false;       // StopAll asked its worker to end
    bool rewriteMode = false;     // this row's worker runs as "boot"
    StartTicket startTicket = 0;  // its place at the start gate, 0: none
};

// What a person reads for a step a worker reported by its key ("erase"); the key itself
// when it is not one of the update's steps.
QString StepLabelOf(const QString& key);

class StationRunner : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString program;     // the worker program: this updater
        QString workFolder;  // where the workers leave their reports
        bool rewriteMode = false;
        QString imageFile;  // empty: the carried image
        // --expect-versions with imageFile: what it installs, for the workers' judgement and
        // --skip-current.
        std::optional<zel::FirmwareVersions> expectVersions;
        int bps = 0;  // --bps for every reader; 0: the default
        bool debugLines = false;
        bool skipCurrent = false;               // --skip-current for every update (never for a rewrite-mode run)
        QString installation;                   // the installation file found, handed on by its place only
        int workerDeadlineMs = 15 * 60 * 1000;  // a worker that takes longer is ended: NG
    };

    // The options of a run as the command line gives them (rewrite mode, image and its
    // declared versions, bit rate, debug lines, skip-current); program, work folder and
    // installation are the caller's.
    static Options RunOptionsOf(const zel::UpdaterCommandLine& commandLine);
    // The worker's command line for the reader on port: the documented --auto (or --probe)
    // command a person could type, with every run option of options, and --report.
    static QStringList WorkerArguments(const Options& options, int port, bool probeOnly, bool rewriteRun,
                                       const QString& reportFile);

    explicit StationRunner(Options options, QObject* parent = nullptr);
    ~StationRunner() override;

    // One row per port, replacing the rows there were (nothing may run).
    void SetPorts(const QList<int>& ports, bool named);
    int Count() const { return static_cast<int>(FReaders.size()); }
    const StationReader& Reader(int index) const { return *FReaders[static_cast<std::size_t>(index)]; }
    int IndexOf(int port) const;

    // A worker that finds the reader on the row's port and writes nothing.
    void Probe(int index);
    // A worker that updates the reader on the row's port; in rewrite mode ("boot") when the
    // station runs in it or rewriteMode asks for it for this row.
    void Update(int index, bool rewriteMode = false);
    bool Running() const;
    // Asks every running worker to end (they end their update cleanly); the report of each
    // says it was interrupted. A worker still waiting for its turn never starts: its row
    // ends interrupted with nothing sent to its reader. signalNumber: the stop signal this
    // process received, passed on as it came (workers have process groups of their own, so a
    // terminal's signal reaches them only this way); 0 asks with SIGTERM.
    void StopAll(int signalNumber = 0);

    // The reports of the rows that have ended, in row order.
    std::vector<zel::RunReport> Reports() const;
    // The image the workers wrote, as their reports name it, and its CRC ("0x400C").
    QString Image() const { return FImage; }
    QString ImageCrc() const { return FImageCrc; }

signals:
    void ReaderChanged(int index);
    // A line the reader's worker (or its chip updater) logged; status lines are not passed on.
    void ReaderLine(int index, const QString& line);
    void ReaderEnded(int index);
    void AllEnded();

private:
    void StartWorker(int index, bool probeOnly, bool rewriteMode = false);
    void LaunchWorker(int index, const StartGate::Turn& turn);
    void EndQueued(int index);
    void OnLine(int index, const QString& line);
    void OnEnded(int index, int exitCode, bool crashed);
    // A second COM name of a device an earlier row names: never opened.
    bool EndAsSameDevice(int index);
    QString ReportPath(int port) const;

    Options FOptions;
    std::vector<std::unique_ptr<StationReader>> FReaders;
    QString FImage;
    QString FImageCrc;
};
