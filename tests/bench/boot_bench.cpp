// Erase, program and verify of an image through the updater's link on a port where a
// reader stand-in listens in boot mode, timed against the bytes the line had to carry.
//   zel-boot-bench --port N --image FILE --figures FILE [--baud BPS]
// Writes one "name: value" line per figure to the figures file; the link's own log lines
// go to standard output as usual.
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSerialPort>
#include <QStringList>
#include <QTextStream>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "updater/link/FlashWrRx1.h"
#include "updater/core/boot_plan.h"

namespace {

// image and figures have no default and must be given.
struct Options {
    int port = 1;
    QString image;
    QString figures;
    int baud = 115200;
};

bool ParseOptions(const QStringList& args, Options& options)
{
    // Names and values come in pairs after the program name; the bound keeps args[i + 1] in range.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& name = args[i];
        const QString& value = args[i + 1];
        if (name == QLatin1String("--port"))
            options.port = value.toInt();
        else if (name == QLatin1String("--image"))
            options.image = value;
        else if (name == QLatin1String("--figures"))
            options.figures = value;
        else if (name == QLatin1String("--baud"))
            options.baud = value.toInt();
        else
            return false;
    }
    // toInt gives 0 for text that is no number, so these checks also refuse a malformed port or
    // speed.
    return options.port > 0 && !options.image.isEmpty() && !options.figures.isEmpty() && options.baud > 0;
}

// User plus system time of the whole process, so work in other threads counts as well.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The clock's starting point is arbitrary: only the difference of two calls means anything.
double WallSeconds()
{
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Bytes the link hands to the line and takes from it.
struct LineCounter {
    qint64 sent = 0;
    qint64 received = 0;

    // The connected lambdas keep this, so the counter must stay at its address while the link is
    // in use.
    bool Attach(TFlashWrRXCont& link)
    {
        QObject::connect(link.CommX1, &zel::platform::TComPort::RxChar, [this](int count) { received += count; });
        // The component writes through its own serial port object, which reports what left.
        auto* port = link.CommX1->findChild<QSerialPort*>();
        if (!port) return false;
        QObject::connect(port, &QSerialPort::bytesWritten, [this](qint64 count) { sent += count; });
        return true;
    }
};

struct Phase {
    const char* name;
    double wall = 0;
    double cpu = 0;
    bool ok = false;
};

// Runs the step once, in the calling thread, and records its times even when it returns false.
Phase Time(const char* name, const std::function<bool()>& step)
{
    Phase phase{name};
    const double wall = WallSeconds();
    const double cpu = CpuSeconds();
    phase.ok = step();
    phase.wall = WallSeconds() - wall;
    phase.cpu = CpuSeconds() - cpu;
    return phase;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must exist before the QPlainTextEdit below, as Qt widgets need an application object.
    QApplication app(argc, argv);
    Options options;
    if (!ParseOptions(app.arguments(), options)) {
        std::fprintf(stderr, "usage: zel-boot-bench --port N --image FILE --figures FILE [--baud BPS]\n");
        // Exit code 2 means the bench could not run or write its figures, 1 that the set-up or a
        // phase failed.
        return 2;
    }

    QPlainTextEdit memo;
    // The link holds a pointer to memo, which is declared first and so is destroyed after it.
    TFlashWrRXCont link(nullptr, &memo, TLinkSettings{});
    link.fDispTxInfo = 0;
    link.fDispRecInfo = 0;
    if (link.LoadRomFile(options.image) != 1) {
        std::fprintf(stderr, "zel-boot-bench: cannot load %s\n", qPrintable(options.image));
        return 2;
    }
    link.CommX1->SetBaudRate(zel::platform::TBaudRate::br19200);
    if (!link.OpenPort(static_cast<uint8_t>(options.port))) return 2;
    // The port was opened at 19200; the requested speed goes into the settings before
    // StartBootSetup runs.
    link.FSettings.BPSspeed = options.baud;
    if (!link.StartBootSetup() || !link.EnterProgErase(true)) {
        std::fprintf(stderr, "zel-boot-bench: the boot-mode set-up failed\n");
        return 1;
    }

    // Attached only after the set-up, so the set-up's bytes stay out of the counts just as its
    // time stays out of the phases.
    LineCounter line;
    if (!line.Attach(link)) {
        std::fprintf(stderr, "zel-boot-bench: the serial component has no port object to count on\n");
        return 2;
    }
    // Braced initialisers are evaluated left to right, which fixes the order erase, program,
    // verify. A phase that fails does not stop the ones after it.
    const Phase phases[] = {
        Time("erase", [&] { return link.EraseUserArea(true); }),
        Time("program", [&] { return link.ProgramUserArea(true); }),
        Time("verify", [&] { return link.VerifyFlashCrc(); }),
    };

    double wall = 0, cpu = 0;
    bool ok = true;
    for (const Phase& phase : phases) {
        wall += phase.wall;
        cpu += phase.cpu;
        ok = ok && phase.ok;
    }
    // Ten bits per byte, with both directions added as if they took turns: 1,152,000 bytes at
    // 115200 make 100 s.
    const double wire = double(line.sent + line.received) * 10.0 / options.baud;

    QFile out(options.figures);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) return 2;
    QTextStream figures(&out);
    // A failed run still writes all its figures, marked NG.
    figures << "result: " << (ok ? "OK" : "NG") << "\n";
    figures << "bytes_sent: " << line.sent << "\n";
    figures << "bytes_received: " << line.received << "\n";
    figures << "wire_s: " << QString::number(wire, 'f', 3) << "\n";
    for (const Phase& phase : phases) figures << phase.name << "_s: " << QString::number(phase.wall, 'f', 3) << "\n";
    figures << "erase_program_verify_s: " << QString::number(wall, 'f', 3) << "\n";
    // Near 1 means the line was the limit: 110 s of phases over 100 s of wire time gives 1.100.
    // With no bytes counted the ratio is written as 0 instead of dividing by zero.
    figures << "program_vs_wire: " << QString::number(wire > 0 ? wall / wire : 0, 'f', 3) << "\n";
    figures << "cpu_s: " << QString::number(cpu, 'f', 3) << "\n";
    figures << "cpu_vs_wire: " << QString::number(wire > 0 ? cpu / wire : 0, 'f', 4) << "\n";
    // For 5.5 s of processor time in 110 s this gives 0.0500; several busy threads could take it
    // above 1.
    figures << "cpu_vs_wall: " << QString::number(wall > 0 ? cpu / wall : 0, 'f', 4) << "\n";
    return ok ? 0 : 1;
}
