/*
 * Asks a serial driver to pass received bytes on at once, and reads from sysfs how long an adapter
 * holds them back. The two parts are independent: RequestLowLatency works on the handle of an open
 * port, while ReadLatencyTimer needs only a sysfs root and a device path. Each returns a plain
 * result, which LowLatencyLine or LatencyTimerLines turns into text for the caller to log. No
 * state is kept between calls.
 */
#include "platform/serial/serial_latency.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#endif

namespace zel::platform {
namespace {

using TOutcome = TLowLatencyRequest::TOutcome;

// The file the package installs; named in the hint so that the user finds it.
constexpr const char* kUdevRule = "60-zel-serial-low-latency.rules";

#ifdef Q_OS_LINUX
TLowLatencyRequest Refused(const char* call, const QString& systemError)
{
    return {TOutcome::Refused, QLatin1String(call), systemError};
}

// Must be called directly after the failed ioctl: another system call in between could overwrite
// errno and with it the reason.
TLowLatencyRequest RefusedNow(const char* call)
{
    return Refused(call, qt_error_string(errno));
}
#endif

}  // namespace

TLowLatencyRequest RequestLowLatency(const QSerialPort& port)
{
#ifdef Q_OS_LINUX
    const int handle = port.handle();
    // The other fields go back as the driver gave them: only the flag changes.
    serial_struct serial{};
    if (::ioctl(handle, TIOCGSERIAL, &serial) != 0) return RefusedNow("TIOCGSERIAL");
    // A flag that is already set counts as granted, and the driver is not written to.
    if (serial.flags & ASYNC_LOW_LATENCY) return {TOutcome::Granted, {}, {}};
    serial.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(handle, TIOCSSERIAL, &serial) != 0) return RefusedNow("TIOCSSERIAL");
    // A driver may accept the request and still drop the flag; only what reads back counts.
    serial_struct after{};
    if (::ioctl(handle, TIOCGSERIAL, &after) != 0) return RefusedNow("TIOCGSERIAL");
    // Here the call succeeded, so errno says nothing; the empty text makes LowLatencyLine choose
    // its "did not keep the flag" wording.
    if (!(after.flags & ASYNC_LOW_LATENCY)) return Refused("TIOCSSERIAL", {});
    return {TOutcome::Granted, {}, {}};
#else
    Q_UNUSED(port);
    return {};
#endif
}

QString LowLatencyLine(const QString& devicePath, const TLowLatencyRequest& request)
{
    switch (request.outcome) {
        case TOutcome::Granted:
            return QStringLiteral("Low latency set on %1").arg(devicePath);
        case TOutcome::Refused:
            if (request.systemError.isEmpty())
                return QStringLiteral("Low latency not supported on %1: %2 accepted but did not keep the flag")
                    .arg(devicePath, request.call);
            // One arg call with all values fills the places in a single pass, so a percent sign
            // inside a path or an error text is not taken for a place.
            return QStringLiteral("Low latency not supported on %1: %2 refused (%3)")
                .arg(devicePath, request.call, request.systemError);
        case TOutcome::NotApplicable:
            break;
    }
    return {};
}

QString SysfsRoot()
{
    const QString root = qEnvironmentVariable("ZEL_SYSFS_ROOT");
    return root.isEmpty() ? QStringLiteral("/sys") : root;
}

QString LatencyTimerPath(const QString& sysfsRoot, const QString& devicePath)
{
    const QString name = devicePath.section(QLatin1Char('/'), -1);
    if (name.isEmpty()) return {};
    // cleanPath folds doubled slashes: the root "/sys/" and "/dev/ttyUSB0" give
    // "/sys/class/tty/ttyUSB0/device/latency_timer".
    return QDir::cleanPath(sysfsRoot + QStringLiteral("/class/tty/") + name + QStringLiteral("/device/latency_timer"));
}

int ParseLatencyTimer(const QByteArray& text)
{
    const QByteArray digits = text.trimmed();
    // toInt alone would accept a sign, so "+5" and "-5" are turned away here. Empty text passes
    // this loop but fails in toInt, as does a number too large for int; both give -1.
    for (const char c : digits)
        if (c < '0' || c > '9') return -1;
    bool ok = false;
    const int ms = digits.toInt(&ok);
    return ok ? ms : -1;
}

TLatencyTimer ReadLatencyTimer(const QString& sysfsRoot, const QString& devicePath)
{
    TLatencyTimer timer;
#ifdef Q_OS_LINUX
    timer.path = LatencyTimerPath(sysfsRoot, devicePath);
    if (timer.path.isEmpty() || !QFile::exists(timer.path)) return timer;
    // Set before the file is opened, so that an attribute that exists but cannot be opened is
    // reported as unreadable and not as absent.
    timer.present = true;
    QFile file(timer.path);
    // The attribute is a few digits; a short read keeps a wrong file from costing anything.
    if (file.open(QIODevice::ReadOnly)) timer.ms = ParseLatencyTimer(file.read(32));
#else
    Q_UNUSED(sysfsRoot);
    Q_UNUSED(devicePath);
#endif
    return timer;
}

QStringList LatencyTimerLines(const QString& devicePath, const TLatencyTimer& timer)
{
    if (!timer.present) return {};
    if (timer.ms < 0) return {QStringLiteral("Latency timer of %1 cannot be read (%2)").arg(devicePath, timer.path)};
    QStringList lines{
        QStringLiteral("Latency timer of %1: %2 ms (%3)").arg(devicePath, QString::number(timer.ms), timer.path)};
    // A value of 16 gives two lines, the value and the hint; 1 or 0 gives the value alone.
    if (timer.ms > 1)
        lines.append(QStringLiteral("Latency timer of %1 holds every reply up to %2 ms: the udev rule %3 "
                                    "sets 1 ms when an FTDI adapter is plugged in; for this one now: "
                                    "echo 1 | sudo tee %4")
                         .arg(devicePath, QString::number(timer.ms), QLatin1String(kUdevRule), timer.path));
    return lines;
}

}  // namespace zel::platform
