/*
 * Updates several readers from the command line, with one StationRunner driving a worker per port,
 * and returns the exit code. RunStationConsole opens the log, picks the ports, connects the
 * runner's signals and then waits in the Qt event loop until the runner says that all have ended.
 * Meanwhile LiveLines redraws the state on a terminal, or the workers' lines are passed on with
 * their port in front. Afterwards the reports yield the summary table, the exit code, the optional
 * report file and the closing verdict, in that order.
 */
#include "updater/station/station_console.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "platform/log/console_output.h"
#include "platform/files/files.h"
#include "platform/files/installation.h"
#include "platform/log/log_mirror.h"
#include "platform/serial/port_map.h"
#include "platform/files/run_folder.h"
#include "platform/log/progress.h"
#include "platform/process/stop_signals.h"
#include "updater/run/updater_start.h"
#include "updater/core/data_folder.h"
#include "updater/run/report_json.h"
#include "updater/workers/station_runner.h"

namespace {

constexpr int kRedrawMs = 200;

// Whole lines only, so that the lines of several readers never break into each other.
void WriteWholeLine(const QString& line)
{
    // The newline goes out in the same write as the text, so nothing can come between them.
    zel::platform::WriteConsole(zel::platform::ConsoleStream::Out, line.toUtf8() + '\n');
}

// With allPorts the named ports are ignored. Otherwise --port comes first, then the list in the
// order given; the first entry also ends up in the settings file.
QList<int> PortsToUpdate(const zel::UpdaterCommandLine& options)
{
    QList<int> ports;
    if (options.allPorts) {
        // Drops the "COM" in front: "COM12" gives 12.
        for (const QString& name : zel::platform::ListComPorts()) ports.append(name.mid(3).toInt());
        return ports;
    }
    if (options.port) ports.append(*options.port);
    for (int port : options.ports) ports.append(port);
    return ports;
}

// The live lines on a terminal: one per reader, drawn again in place.
class LiveLines {
public:
    // Keeps a reference, so the runner must outlive this object.
    explicit LiveLines(const StationRunner& runner) : FRunner(runner) {}
    void Draw()
    {
        QByteArray text;
        // Moves the cursor back up over the last drawing: "\x1b[3A" for three readers. The first
        // drawing skips this, so output above it is not overwritten.
        if (FDrawn > 0) text += "\x1b[" + QByteArray::number(FDrawn) + "A";
        for (int i = 0; i < FRunner.Count(); ++i) {
            const StationReader& r = FRunner.Reader(i);
            // An ended reader is drawn from its report; any other from the runner's live figures,
            // with the clock's milliseconds turned into seconds (12500 gives 12.5).
            const bool done = r.state == StationReader::State::Done;
            std::string line = done ? zel::LiveLine(r.report)
                                    : zel::LiveLine(r.port, r.stepLabel.toStdString(), r.percent,
                                                    static_cast<double>(r.clock.elapsed()) / 1000.0, std::string());
            // The whole update's figure and the time it still takes, as the worker tells them.
            if (!done && r.whole >= 0) line += "  全体 " + std::to_string(r.whole) + "%";
            if (!done && r.secondsLeft >= 0) line += "  残り約" + std::to_string(r.secondsLeft) + "秒";
            // Each line is erased before it is written, or a shorter text would leave the tail of
            // the longer one. The newline leaves the cursor just below the block, where the next
            // drawing counts from.
            text += "\r\x1b[K" + QByteArray::fromStdString(line) + "\n";
        }
        zel::platform::WriteConsole(zel::platform::ConsoleStream::Out, text);
        FDrawn = FRunner.Count();
    }

private:
    const StationRunner& FRunner;
    int FDrawn = 0;
};

zel::platform::TerminalTone ToneOf(bool ok)
{
    return ok ? zel::platform::TerminalTone::Ok : zel::platform::TerminalTone::Ng;
}

}  // namespace

int RunStationConsole(const zel::UpdaterCommandLine& options)
{
    // Started before the setup, so the time in the verdict covers the whole run.
    QElapsedTimer clock;
    clock.start();
    const TAppPaths paths = TAppPaths::Current();
    InitCarriedResources();
    QString dataFolderNote;
    const QString dataFolder = ChooseDataFolder(paths, &dataFolderNote);
    if (!dataFolder.isEmpty()) zel::platform::LogMirror::Open(dataFolder + QStringLiteral("/ZELFWUpdate.log"));
    // Kept back until the log is open, since the note comes from choosing the folder the log lies
    // in.
    zel::platform::LogMirror::Write(dataFolderNote);
    // Written once here; the workers leave it alone.
    WriteCarriedChipUpdater(dataFolder);

    const QList<int> ports = PortsToUpdate(options);
    // Ends before any worker starts: no report file and no settings are written. Below this point
    // ports has at least one entry.
    if (ports.isEmpty()) {
        zel::platform::LogMirror::Write(zel::platform::TwoLanguageLine{
            QStringLiteral("NG: シリアルポートがありません: 書き込むR/Wがありません"),
            QStringLiteral("NG: no serial port is listed: there is no reader to update")});
        return zel::kExitNotAttempted;
    }
    // Declared before the runner, so it is destroyed after it and the folder object lasts as long
    // as the workers' runner.
    const zel::platform::RunFolder work;
    StationRunner::Options runnerOptions = StationRunner::RunOptionsOf(options);
    // The workers are further processes of this same program.
    runnerOptions.program = QCoreApplication::applicationFilePath();
    runnerOptions.workFolder = work.Path();
    const zel::platform::Installation installation = zel::platform::Installation::Load();
    if (installation.Found()) runnerOptions.installation = installation.Source();
    StationRunner runner(runnerOptions);
    runner.SetPorts(ports, !options.allPorts);

    const bool terminal = zel::platform::StdoutIsTerminal();
    LiveLines live(runner);
    QTimer redraw;
    if (terminal) {
        // The timer fires only inside the event loop; the last state is drawn by hand after it.
        QObject::connect(&redraw, &QTimer::timeout, [&live] { live.Draw(); });
        redraw.start(kRedrawMs);
    } else {
        // Connected only when there is no terminal: extra lines between two drawings would upset
        // the cursor count in LiveLines.
        QObject::connect(&runner, &StationRunner::ReaderLine, [&runner](int index, const QString& line) {
            WriteWholeLine(QStringLiteral("COM%1| ").arg(runner.Reader(index).port) + line);
        });
    }
    int interrupted = 0;
    if (zel::platform::StopSignals* stop = zel::platform::StopSignals::Instance()) {
        QObject::connect(stop, &zel::platform::StopSignals::Received, [&](int signalNumber) {
            // Only notes the signal and asks the workers to stop. The loop runs on until AllEnded,
            // so the interrupted readers still get their rows and reports.
            interrupted = signalNumber;
            runner.StopAll(signalNumber);
        });
    }
    QObject::connect(&runner, &StationRunner::AllEnded, [] { QCoreApplication::exit(0); });

    zel::platform::LogMirror::Write(
        QStringLiteral("Station: %1 reader(s) on %2")
            .arg(ports.size())
            .arg(options.allPorts ? QStringLiteral("every listed port") : QStringLiteral("the ports named")));
    for (int i = 0; i < runner.Count(); ++i) runner.Update(i);
    // If every worker has already ended, AllEnded has come and gone, and exit() does nothing
    // before the loop starts; exec() would then wait forever.
    if (runner.Running()) QCoreApplication::exec();
    // Stopped first, then drawn once more, so that the lines left on the terminal show how each
    // reader ended.
    redraw.stop();
    if (terminal) live.Draw();

    // Ports found by "all" where nothing answered are not readers of this station.
    std::vector<zel::RunReport> reports;
    QStringList silent;
    for (const zel::RunReport& r : runner.Reports()) {
        // A port the user named stays in the reports even when nothing answered there, and so
        // counts towards the exit code.
        if (options.allPorts && r.result == zel::kResultNoReader)
            silent << QStringLiteral("COM%1").arg(r.port);
        else
            reports.push_back(r);
    }
    // A signal outranks the readers' results: the code is then kExitSignalBase plus its number,
    // even if some updates succeeded.
    const int exitCode =
        interrupted != 0 ? zel::kExitSignalBase + interrupted : zel::StationExitCode(reports, options.allPorts);
    // Each reader's row in its result's colour on a terminal.
    std::size_t row = 0;
    for (const QString& line :
         QString::fromStdString(zel::SummaryTable(reports)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        zel::platform::TerminalTone tone = zel::platform::TerminalTone::Plain;
        // Heading lines do not start with "COM" and stay plain. row moves on only at a reader's
        // line, which keeps it in step with reports as long as the table lists them in the same
        // order.
        if (line.startsWith(QLatin1String("COM")) && row < reports.size())
            tone = ToneOf(zel::IsOkResult(reports[row++].result));
        zel::platform::LogMirror::Write(line, tone);
    }
    if (!silent.isEmpty())
        zel::platform::LogMirror::Write(QStringLiteral("No reader answered on ") + silent.join(QStringLiteral(", ")));
    zel::platform::LogMirror::Write(QStringLiteral("Station: exit code %1").arg(exitCode));

    // Kept apart from exitCode: the log line and the document give the station's own result, and
    // only the returned code tells of a report that could not be written.
    int endCode = exitCode;
    if (!options.reportFile.empty()) {
        ReportDocument document;
        document.image = runner.Image().isEmpty() ? QStringLiteral("the carried image") : runner.Image();
        document.imageCrc = runner.ImageCrc();
        document.exitCode = exitCode;
        document.readers = reports;
        QStringList lines;
        if (!WriteReportDocument(QString::fromStdString(options.reportFile), document, &lines)) {
            for (const QString& line : lines) zel::platform::LogMirror::Write(line);
            endCode = zel::ExitCodeWithLostReport(exitCode);
        }
    }
    // The settings file is the station's, written once.
    TUpdaterSettings settings;
    // The first port stands for the station, whether it was named or listed.
    settings.link.Port = ports.front();
    if (options.rewriteMode) settings.fCpuProg = 0;
    WriteUpdaterSettings(paths.SettingsFile(), settings, nullptr);
    const std::string verdict = zel::StationVerdict(reports, static_cast<double>(clock.elapsed()) / 1000.0);
    // The colour follows the verdict's own first word.
    zel::platform::LogMirror::Write(QString::fromStdString(verdict), ToneOf(verdict.starts_with("OK")));
    zel::platform::LogMirror::Close();
    return endCode;
}
