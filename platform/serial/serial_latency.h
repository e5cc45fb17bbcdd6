#pragma once
// How soon a serial device passes received bytes on. An update waits for a short
// reply after every packet, about 1,300 times; a USB-serial adapter that holds
// each reply for its latency timer (16 ms by default) would add many seconds.
// The port asks the driver for low latency and reports what the adapter holds;
// it never changes the latency timer itself (that needs root: the udev rule does it).
#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <QStringList>

namespace zel::platform {

// What the driver made of the request for low latency.
struct TLowLatencyRequest {
    enum class TOutcome { Granted, Refused, NotApplicable };
    TOutcome outcome = TOutcome::NotApplicable;
    QString call;         // the request the driver refused: "TIOCGSERIAL" or "TIOCSSERIAL"
    QString systemError;  // the system's text for the refusal; empty when the flag was dropped
};

// Sets the driver's low-latency flag on an open port (Linux); NotApplicable elsewhere.
TLowLatencyRequest RequestLowLatency(const QSerialPort& port);
// The debug line for the outcome; empty for NotApplicable.
QString LowLatencyLine(const QString& devicePath, const TLowLatencyRequest& request);

// The adapter's latency timer, as its driver shows it below a sysfs root.
struct TLatencyTimer {
    bool present = false;  // the device has the attribute
    int ms = -1;           // -1 when present but not readable as a count of milliseconds
    QString path;
};

// $ZEL_SYSFS_ROOT (a test points it at a fake tree), else "/sys".
QString SysfsRoot();
// <root>/class/tty/<name>/device/latency_timer, where name is the last part of the
// device path ("ttyUSB0" for /dev/ttyUSB0); empty for an empty device path.
QString LatencyTimerPath(const QString& sysfsRoot, const QString& devicePath);
// "16\n" gives 16; anything but a count of milliseconds gives -1.
int ParseLatencyTimer(const QByteArray& text);
// Reads the attribute of the device (Linux); absent elsewhere.
TLatencyTimer ReadLatencyTimer(const QString& sysfsRoot, const QString& devicePath);
// The debug lines for a timer: its value, and how to lower it when above 1 ms;
// none when the device has no timer.
QStringList LatencyTimerLines(const QString& devicePath, const TLatencyTimer& timer);

}  // namespace zel::platform
