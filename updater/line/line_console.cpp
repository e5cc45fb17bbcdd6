/*
 * Runs the line without a window, from the command line to the exit code. It prepares the data
 * folder, log and runner options, connects the runner's events and the stop signals, then sits in
 * the event loop until the runner reports that it has drained. Afterwards it finishes the records,
 * works out the exit code from the reports and writes the closing tally and the report file if one
 * was asked for. The signal handlers and timers share a few local variables, which decide whether
 * the end was a drain or an interruption.
 */
#include "updater/line/line_console.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>

#include "platform/log/console_output.h"
#include "platform/files/installation.h"
#include "platform/log/log_mirror.h"
#include "platform/files/run_folder.h"
#include "platform/process/stop_signals.h"
#include "platform/process/tally_signal.h"
#include "updater/run/updater_start.h"
#include "updater/core/data_folder.h"
#include "updater/line/line_preflight.h"
#include "updater/line/line_runner.h"
#include "updater/run/report_json.h"

namespace {

// Draining waits this long for running updates before it interrupts them.
constexpr int kDrainLimitMs = 120 * 1000;
// How often a second stop signal is looked for while draining.
constexpr int kSignalLookMs = 100;

// Whole lines only, so that the events of several readers never break into each other; the
// log file keeps them too.
void WriteEvent(const QString& line)
{
    zel::platform::WriteConsole(zel::platform::ConsoleStream::Out, line.toUtf8() + '\n');
    zel::platform::LogMirror::WriteToFileOnly(line);
}

QString TallyLine(const LineTally& tally)
{
    return QString::fromStdString(RecordTime(QDateTime::currentDateTimeUtc())) + QStringLiteral(" - tally ") +
           QString::fromStdString(TallyText(tally));
}

}  // namespace

int RunLineConsole(const zel::UpdaterCommandLine& options)
{
    const TAppPaths paths = TAppPaths::Current();
    InitCarriedResources();
    QString dataFolderNote;
    const QString dataFolder = ChooseDataFolder(paths, &dataFolderNote);
    // The log opens before anything is written to it; without a data folder no log file is opened
    // here.
    if (!dataFolder.isEmpty()) zel::platform::LogMirror::Open(dataFolder + QStringLiteral("/ZELFWUpdate.log"));
    zel::platform::LogMirror::WriteToFileOnly(dataFolderNote);
    // Written once here; the workers leave it alone.
    WriteCarriedChipUpdater(dataFolder);

    // Declared before the runner, so it is destroyed after it: the workers' folder outlasts the
    // runner that uses it.
    const zel::platform::RunFolder work;
    LineRunner::Options lineOptions;
    lineOptions.runner = StationRunner::RunOptionsOf(options);
    StationRunner::Options& runnerOptions = lineOptions.runner;
    runnerOptions.program = QCoreApplication::applicationFilePath();
    runnerOptions.workFolder = work.Path();
    const zel::platform::Installation installation = zel::platform::Installation::Load();
    if (installation.Found()) runnerOptions.installation = installation.Source();
    // For all ports the list stays empty. Otherwise the single port comes first and repeats are
    // skipped: port 3 with ports 3 and 5 gives 3, 5.
    if (!options.allPorts) {
        if (options.port) lineOptions.ports.append(*options.port);
        for (int port : options.ports)
            if (!lineOptions.ports.contains(port)) lineOptions.ports.append(port);
    }
    lineOptions.dataFolder = dataFolder;
    lineOptions.skipCurrent = options.skipCurrent;
    lineOptions.recordsDays = options.recordsDays;
    lineOptions.station = QString::fromStdString(options.stationInstance);
    LineRunner line(lineOptions);

    QObject::connect(&line, &LineRunner::Event, [](const QString& text) { WriteEvent(text); });
    QObject::connect(zel::platform::TallySignal::Install(), &zel::platform::TallySignal::Received,
                     [&line] { WriteEvent(TallyLine(line.Tally())); });

    // The first stop signal drains; a second one, or the drain limit, interrupts.
    int interruptedBy = 0;
    int firstSignal = 0;
    int signalsSeen = 0;
    QTimer drainLimit;
    drainLimit.setSingleShot(true);
    QTimer signalLook;
    auto interrupt = [&](int signalNumber) {
        // Only the first interruption counts; its signal number goes into the exit code, so a
        // later signal or the drain limit must not replace it.
        if (interruptedBy != 0) return;
        interruptedBy = signalNumber;
        WriteEvent(QString::fromStdString(RecordTime(QDateTime::currentDateTimeUtc())) +
                   QStringLiteral(" - interrupting ") + zel::platform::StopSignals::Name(signalNumber));
        line.Interrupt(signalNumber);
    };
    // The limit passes on the signal that began the drain, as no second one was received.
    QObject::connect(&drainLimit, &QTimer::timeout, [&] { interrupt(firstSignal); });
    QObject::connect(&signalLook, &QTimer::timeout, [&] {
        // Compares with the count taken when the drain began: if that was 1, a second signal makes
        // it 2 and interrupts within about one look.
        if (zel::platform::StopSignals::Caught() > signalsSeen) interrupt(zel::platform::StopSignals::Last());
    });
    if (zel::platform::StopSignals* stop = zel::platform::StopSignals::Instance()) {
        QObject::connect(stop, &zel::platform::StopSignals::Received, [&](int signalNumber) {
            firstSignal = signalNumber;
            signalsSeen = zel::platform::StopSignals::Caught();
            line.Drain();
            drainLimit.start(kDrainLimitMs);
            signalLook.start(kSignalLookMs);
        });
    }
    // The 0 only ends the event loop; the program's exit code is worked out below.
    QObject::connect(&line, &LineRunner::Drained, [] { QCoreApplication::exit(0); });

    QStringList problems;
    const bool ready = LinePreflight(options, &problems);
    for (const QString& text : problems) zel::platform::LogMirror::Write(text);
    // When the preflight fails the loop is never entered, but the tally and the report are still
    // written and the exit code is 1.
    if (ready) {
        line.Start();
        QCoreApplication::exec();
    }
    drainLimit.stop();
    signalLook.stop();
    // Has to come before RecordsLost is read below, so that the exit code counts what finishing
    // the records could not write.
    line.FinishRecords();

    const std::vector<zel::RunReport> reports = line.Reports();
    bool anyNg = false;
    for (const zel::RunReport& r : reports)
        if (r.result == zel::kResultNg || r.result == zel::kResultInterrupted) anyNg = true;
    // An interruption outranks an NG reader: SIGTERM, number 15, gives 143 even when a reader
    // ended NG. A failed preflight counts like an NG.
    int exitCode = interruptedBy != 0 ? zel::kExitSignalBase + interruptedBy : (anyNg || !ready ? 1 : 0);
    if (line.RecordsLost() > 0) exitCode = zel::ExitCodeWithLostRecords(exitCode);
    WriteEvent(TallyLine(line.Tally()));
    zel::platform::LogMirror::WriteToFileOnly(QStringLiteral("Line: exit code %1").arg(exitCode));

    // The report document carries exitCode; endCode differs from it only when that document could
    // not be written, which the document itself cannot tell.
    int endCode = exitCode;
    if (!options.reportFile.empty()) {
        ReportDocument document;
        document.image = line.Image().isEmpty() ? QStringLiteral("the carried image") : line.Image();
        document.imageCrc = line.ImageCrc();
        document.exitCode = exitCode;
        document.readers = reports;
        QStringList lines;
        if (!WriteReportDocument(QString::fromStdString(options.reportFile), document, &lines)) {
            for (const QString& text : lines) zel::platform::LogMirror::Write(text);
            endCode = zel::ExitCodeWithLostReport(exitCode);
        }
    }
    // Closed last, because a failed report still writes its lines to the log above.
    zel::platform::LogMirror::Close();
    return endCode;
}
