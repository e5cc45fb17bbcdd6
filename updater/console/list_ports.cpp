/*
 * Prints one row per serial device and, when probing, appends what a worker learnt on that port.
 * The rows are built first and held back; without a probe they are printed as they are. Otherwise
 * a StationRunner starts a probe per port and the event loop runs until all have ended. The row,
 * port number and runner index of a device must stay the same position in their lists, since the
 * results are joined by index alone.
 */
#include "updater/console/list_ports.h"

#include <QCoreApplication>
#include <cstdio>

#include "common/display_width.h"
#include "platform/log/console_output.h"
#include "platform/files/installation.h"
#include "platform/serial/port_map.h"
#include "platform/log/progress.h"
#include "platform/files/run_folder.h"
#include "platform/process/stop_signals.h"
#include "updater/workers/station_runner.h"

namespace {

void Print(const QString& line)
{
    zel::platform::WriteConsole(zel::platform::ConsoleStream::Out, (line + QLatin1Char('\n')).toUtf8());
}

QString Or(const QString& text, const char* none)
{
    return text.isEmpty() ? QLatin1String(none) : text;
}

// The columns' names, for a person at a terminal only: a program reading the list gets the
// rows alone.
void PrintHeaderOnTerminal(bool probe)
{
    if (!zel::platform::StdoutIsTerminal()) return;
    // The widths 6, 20, 24 and 9 repeat those of the rows in RunListPorts; change both together.
    // Padding goes by display width because the Japanese titles take two columns per character.
    const std::string header = zel::PadToWidth("ポート", 6) + "  " + zel::PadToWidth("デバイス", 20) + "  " +
                               zel::PadToWidth("説明", 24) + "  " + zel::PadToWidth("VID:PID", 9) + "  " +
                               "シリアル番号" + (probe ? "  応答" : "");
    Print(QString::fromStdString(header));
}

QString Trimmed(const QString& version)
{
    // A version made up of blanks alone also becomes "-", so the answer keeps a visible value in
    // that place.
    return version.trimmed().isEmpty() ? QStringLiteral("-") : version.trimmed();
}

}  // namespace

int RunListPorts(const zel::UpdaterCommandLine& options)
{
    const QList<zel::platform::SerialDeviceInfo> devices = zel::platform::SerialDevices();
    if (devices.isEmpty()) {
        Print(QStringLiteral("No serial port is listed."));
        // An empty list is a normal result for plain listing, but a probe without ports has found
        // no reader.
        return options.probe ? zel::kExitNotAttempted : 0;
    }
    QStringList lines;
    QList<int> ports;
    for (const zel::platform::SerialDeviceInfo& d : devices) {
        // Negative widths align to the left; a longer text is not cut and pushes the later columns
        // right.
        lines << QStringLiteral("%1  %2  %3  %4  %5")
                     .arg(d.comName, -6)
                     .arg(d.devicePath, -20)
                     .arg(Or(d.description, "-"), -24)
                     .arg(Or(d.usbVidPid, "-"), -9)
                     .arg(Or(d.serialNumber, "-"));
        // Drops the three-letter prefix: "COM12" gives 12. toInt yields 0 when the rest is not a
        // number.
        ports << d.comName.mid(3).toInt();
    }
    PrintHeaderOnTerminal(options.probe);
    if (!options.probe) {
        for (const QString& line : lines) Print(line);
        return 0;
    }

    // Declared before the runner, so it is destroyed after it and outlives the runner that was
    // given its path.
    const zel::platform::RunFolder work;
    StationRunner::Options runnerOptions;
    runnerOptions.program = QCoreApplication::applicationFilePath();
    runnerOptions.workFolder = work.Path();
    runnerOptions.rewriteMode = options.rewriteMode;
    const zel::platform::Installation installation = zel::platform::Installation::Load();
    if (installation.Found()) runnerOptions.installation = installation.Source();
    StationRunner runner(runnerOptions);
    runner.SetPorts(ports, true);
    QObject::connect(&runner, &StationRunner::AllEnded, [] { QCoreApplication::exit(0); });
    // A stop request does not leave the loop itself: it stops the workers, and AllEnded then ends
    // the loop, so the rows are still printed with whatever each report holds.
    if (zel::platform::StopSignals* stop = zel::platform::StopSignals::Instance())
        QObject::connect(stop, &zel::platform::StopSignals::Received,
                         [&runner](int signalNumber) { runner.StopAll(signalNumber); });
    for (int i = 0; i < runner.Count(); ++i) runner.Probe(i);
    // An exit called before exec has no effect, so entering the loop with no worker running would
    // leave nothing to end it.
    if (runner.Running()) QCoreApplication::exec();

    int found = 0;
    for (int i = 0; i < runner.Count(); ++i) {
        const zel::RunReport& r = runner.Reader(i).report;
        QString answer;
        if (r.result == zel::kResultFound) {
            ++found;
            answer = QStringLiteral("reader %1, ROM %2, chip %3")
                         .arg(QString::fromStdString(r.model).trimmed(), Trimmed(QString::fromStdString(r.romBefore)),
                              Trimmed(QString::fromStdString(r.chipBefore)));
        } else if (r.result == zel::kResultNoReader && !r.model.empty()) {
            answer = QStringLiteral("another model: %1").arg(QString::fromStdString(r.model).trimmed());
        } else if (r.result == zel::kResultBusy && !r.cause.empty()) {
            // Who holds the port, as the refused worker learnt it.
            answer = QStringLiteral("busy: ") + QString::fromStdString(r.cause);
        } else {
            answer = QString::fromStdString(r.result);
        }
        Print(lines[i] + QStringLiteral("  ") + answer);
    }
    // One answering reader is enough: three ports with one reader still give 0.
    return found > 0 ? 0 : zel::kExitNotAttempted;
}
