#include "platform/serial/com_port.h"

#include "platform/serial/port_map.h"
#include "platform/serial/port_pins.h"
#include "platform/serial/serial_latency.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <array>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zel::platform {
namespace {

struct RateEntry {
    TBaudRate code;
    int bitsPerSecond;
};
constexpr std::array<RateEntry, 15> kRates{{
    {TBaudRate::br110, 110},
    {TBaudRate::br300, 300},
    {TBaudRate::br600, 600},
    {TBaudRate::br1200, 1200},
    {TBaudRate::br2400, 2400},
    {TBaudRate::br4800, 4800},
    {TBaudRate::br9600, 9600},
    {TBaudRate::br14400, 14400},
    {TBaudRate::br19200, 19200},
    {TBaudRate::br38400, 38400},
    {TBaudRate::br56000, 56000},
    {TBaudRate::br57600, 57600},
    {TBaudRate::br115200, 115200},
    {TBaudRate::br128000, 128000},
    {TBaudRate::br256000, 256000},
}};

struct ErrorName {
    TComErrors bit;
    const char* text;
};
constexpr std::array<ErrorName, 8> kErrorNames{{
    {ceFrame, "Frame error"},
    {ceRxParity, "Parity error"},
    {ceOverrun, "Overrun error"},
    {ceBreak, "Break condition"},
    {ceIO, "I/O error"},
    {ceMode, "Mode error"},
    {ceRxOver, "Receive buffer overflow"},
    {ceTxFull, "Transmit buffer full"},
}};

QSerialPort::Parity QtParity(TParityBits parity)
{
    switch (parity) {
        case TParityBits::prOdd:
            return QSerialPort::OddParity;
        case TParityBits::prEven:
            return QSerialPort::EvenParity;
        case TParityBits::prMark:
            return QSerialPort::MarkParity;
        case TParityBits::prSpace:
            return QSerialPort::SpaceParity;
        case TParityBits::prNone:
            break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::FlowControl QtFlow(TFlowControl flow)
{
    switch (flow) {
        case TFlowControl::fcHardware:
            return QSerialPort::HardwareControl;
        case TFlowControl::fcSoftware:
            return QSerialPort::SoftwareControl;
        case TFlowControl::fcNone:
            break;
    }
    return QSerialPort::NoFlowControl;
}

// Whether this process lacks the rights to open the device for reading and writing.
bool AccessDenied(const QString& device)
{
#ifdef Q_OS_UNIX
    return ::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0 && errno == EACCES;
#else
    Q_UNUSED(device);
    return false;
#endif
}

// Asked only after an open has failed, to tell a wrong kind of device from a
// serial port that refused. A device that cannot be looked at counts as a terminal.
bool IsTerminal(const QString& device)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
#else
    Q_UNUSED(device);
    return true;
#endif
}

}  // namespace

TBaudRate StrToBaudRate(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (ok)
        for (const RateEntry& r : kRates)
            if (r.bitsPerSecond == value) return r.code;
    return TBaudRate::brCustom;
}

int BaudRateValue(TBaudRate rate)
{
    for (const RateEntry& r : kRates)
        if (r.code == rate) return r.bitsPerSecond;
    return 0;
}

QString BaudRateToStr(TBaudRate rate)
{
    const int value = BaudRateValue(rate);
    return value == 0 ? QStringLiteral("Custom") : QString::number(value);
}

QString ComErrorsToStr(TComErrors errors)
{
    QStringList names;
    for (const ErrorName& e : kErrorNames)
        if (errors & e.bit) names.append(QLatin1String(e.text));
    TComErrors known = 0;
    for (const ErrorName& e : kErrorNames) known |= e.bit;
    if (errors & ~known) names.append(QStringLiteral("Unknown error 0x%1").arg(errors & ~known, 0, 16));
    return names.join(QStringLiteral(", "));
}

TComErrors ComErrorsOf(QSerialPort::SerialPortError error)
{
    switch (error) {
        case QSerialPort::NoError:
        case QSerialPort::TimeoutError:
            return 0;
        case QSerialPort::UnsupportedOperationError:
            return ceMode;
        case QSerialPort::WriteError:
            return ceIO | ceTxFull;
        default:
            return ceIO;
    }
}

QString OpenFailureText(const QString& comName, const QString& devicePath, TOpenFailure why, const QString& detail)
{
    QString text;
    switch (why) {
        case TOpenFailure::NoDevice:
            text = devicePath.isEmpty() ? QStringLiteral("%1: no serial device is assigned to this port").arg(comName)
                                        : QStringLiteral("%1: the device %2 does not exist").arg(comName, devicePath);
            break;
        case TOpenFailure::PermissionDenied:
            text = QStringLiteral(
                       "%1: permission denied on %2; the user must be a member of the dialout group "
                       "(sudo usermod -aG dialout $USER, then log in again)")
                       .arg(comName, devicePath);
            break;
        case TOpenFailure::Busy:
            text = QStringLiteral("%1: %2 is in use by another program").arg(comName, devicePath);
            break;
        case TOpenFailure::HungUp:
            text = QStringLiteral("%1: %2 hung up or is no longer available").arg(comName, devicePath);
            break;
        case TOpenFailure::NotSerial:
            text = QStringLiteral("%1: %2 is not a serial port").arg(comName, devicePath);
            break;
        case TOpenFailure::Other:
            text = QStringLiteral("%1: %2 cannot be opened").arg(comName, devicePath);
            break;
    }
    if (!detail.isEmpty()) text += QStringLiteral(" (%1)").arg(detail);
    return text;
}

QString OpenFailureCause(TOpenFailure why, const QString& holder)
{
    switch (why) {
        case TOpenFailure::PermissionDenied:
            return QStringLiteral("権限がありません（dialout グループ）");
        case TOpenFailure::Busy:
            return holder.isEmpty() ? QStringLiteral("他のプログラムが使用中です")
                                    : QStringLiteral("他のプログラムが使用中です（%1）").arg(holder);
        case TOpenFailure::NoDevice:
        case TOpenFailure::HungUp:
            return QStringLiteral("装置がありません");
        case TOpenFailure::NotSerial:
            return QStringLiteral("シリアルポートではありません");
        case TOpenFailure::Other:
            break;
    }
    return QStringLiteral("オープン出来ない原因が分かりません");
}

QString ModemLinesNote(const QString& devicePath)
{
    return QStringLiteral("RTS/DTR not supported on %1").arg(devicePath);
}

TComPort::TComPort(QObject* parent) : QObject(parent), FPort(new QSerialPort(this))
{
    connect(FPort, &QSerialPort::readyRead, this, &TComPort::OnReadyRead);
    connect(FPort, &QSerialPort::errorOccurred, this, &TComPort::OnPortError);
}

TComPort::~TComPort()
{
    Close();
}

QString TComPort::Port() const
{
    return FPortName;
}
void TComPort::SetPort(const QString& comName)
{
    FPortName = comName;
}
TBaudRate TComPort::BaudRate() const
{
    return FBaudRate;
}
int TComPort::CustomBaudRate() const
{
    return FCustomBaudRate;
}
TParityBits TComPort::Parity() const
{
    return FParity;
}
TFlowControl TComPort::FlowControl() const
{
    return FFlow;
}
QString TComPort::LastError() const
{
    return FLastError;
}
int TComPort::LatencyTimerMs() const
{
    return FLatencyTimerMs;
}
bool TComPort::Connected() const
{
    return FPort->isOpen() && !FGone;
}

int TComPort::EffectiveBaudRate() const
{
    return FBaudRate == TBaudRate::brCustom ? FCustomBaudRate : BaudRateValue(FBaudRate);
}

void TComPort::SetBaudRate(TBaudRate rate)
{
    FBaudRate = rate;
    ApplyLine();
}

void TComPort::SetCustomBaudRate(int bitsPerSecond)
{
    FCustomBaudRate = bitsPerSecond;
    if (FBaudRate == TBaudRate::brCustom) ApplyLine();
}

void TComPort::SetParity(TParityBits parity)
{
    FParity = parity;
    ApplyLine();
}

void TComPort::SetFlowControl(TFlowControl flow)
{
    FFlow = flow;
    ApplyLine();
}

QString TComPort::DevicePath() const
{
    // The device last opened under this name, also once closed: a line that hung up has
    // taken its device away, and a report must still name the one that was used.
    if (FPort->isOpen() || (!FOpenDevice.isEmpty() && FOpenName == FPortName)) return FOpenDevice;
    return ResolvedDeviceOfName(FPortName);
}

// Before opening, the settings are only remembered by the port and applied by
// its open; while open they reach the device at once. Only the speed and the
// character frame are essential: a pseudo-terminal keeps no parity (the kernel
// clears it), and the reader uses none, so such a refusal is noted and accepted.
bool TComPort::ApplyLine()
{
    const bool open = FPort->isOpen();
    const bool speedOk = FPort->setBaudRate(EffectiveBaudRate()) && FPort->setDataBits(QSerialPort::Data8) &&
                         FPort->setStopBits(QSerialPort::OneStop);
    if (!speedOk && open) {
        FLastError = QStringLiteral("%1: %2 bit/s, 8 data bits, 1 stop bit cannot be set on %3 (%4)")
                         .arg(FPortName)
                         .arg(EffectiveBaudRate())
                         .arg(FOpenDevice, FPort->errorString());
        FPort->clearError();
        emit DebugLine(FLastError);
    }
    const bool parityOk = FPort->setParity(QtParity(FParity));
    const bool flowOk = FPort->setFlowControl(QtFlow(FFlow));
    if ((!parityOk || !flowOk) && open) {
        FPort->clearError();
        emit DebugLine(QStringLiteral("%1 not supported on %2")
                           .arg(parityOk ? QStringLiteral("flow control") : QStringLiteral("parity"), FOpenDevice));
    }
    return speedOk;
}

// A pseudo-terminal has no modem lines; the reader does not need them, so a
// refusal is only noted.
void TComPort::SwitchModemLinesOff()
{
    bool ok = FPort->setDataTerminalReady(false);
    if (FFlow != TFlowControl::fcHardware) ok = FPort->setRequestToSend(false) && ok;
    if (!ok) {
        FPort->clearError();
        emit DebugLine(ModemLinesNote(FOpenDevice));
    }
}

// Every reply of an update is short and awaited; a driver or adapter that holds
// received bytes back delays each one. Neither answer is a reason not to open:
// the lines only show in debug output what the device will do.
void TComPort::AskForLowLatency()
{
    const QString answer = LowLatencyLine(FOpenDevice, RequestLowLatency(*FPort));
    if (!answer.isEmpty()) emit DebugLine(answer);
    // Read after the request, so that the value shown is the one in force.
    const TLatencyTimer timer = ReadLatencyTimer(SysfsRoot(), FOpenDevice);
    FLatencyTimerMs = timer.ms;
    for (const QString& line : LatencyTimerLines(FOpenDevice, timer)) emit DebugLine(line);
}

bool TComPort::SetRTS(bool on)
{
    if (!Connected()) return false;
    FQuiet = true;
    const bool ok = FPort->setRequestToSend(on);
    if (!ok) {
        FPort->clearError();
        emit DebugLine(ModemLinesNote(FOpenDevice));
    }
    FQuiet = false;
    return ok;
}

bool TComPort::Open()
{
    Close();
    FLastError.clear();
    FLastBusyHolder.clear();
    FLatencyTimerMs = -1;
    const PortResolution resolution = ResolveForOpen(FPortName);
    if (resolution.device.isEmpty()) {
        FLastError = resolution.error;
        FLastOpenFailure = TOpenFailure::NoDevice;
        return false;
    }
    const QString device = resolution.device;
    if (AccessDenied(device)) {
        FLastError = OpenFailureText(FPortName, device, TOpenFailure::PermissionDenied, {});
        FLastOpenFailure = TOpenFailure::PermissionDenied;
        return false;
    }
    if (EffectiveBaudRate() <= 0) {
        FLastError = QStringLiteral("%1: %2 bit/s is no speed that can be set on %3")
                         .arg(FPortName)
                         .arg(EffectiveBaudRate())
                         .arg(device);
        return false;
    }
    // The run's lock on the device comes before the port: a probe or a second instance is
    // turned away here, without a byte, also while the run has its port closed.
    const bool lockedBefore = FLock.Held();
    const DeviceLockResult lock = FLock.Hold(device);
    if (lock.busy) {
        FLastError =
            QStringLiteral("%1: %2 is busy: %3 holds it (%4)")
                .arg(FPortName, device, lock.holder.isEmpty() ? QStringLiteral("another process") : lock.holder,
                     DeviceLockPath(device));
        FLastOpenFailure = TOpenFailure::Busy;
        FLastBusyHolder = lock.holder;
        return false;
    }
    if (!lock.held && !DeviceLockPath(device).isEmpty()) {
        FLastError = QStringLiteral("%1: the lock of %2 cannot be taken (%3)").arg(FPortName, device, lock.error);
        FLastOpenFailure = TOpenFailure::Other;
        return false;
    }
    // The resolved device, not the link, is opened: its lock file is then unique
    // to the device even when several port folders use the same comN names.
    FPort->setPortName(device);
    FQuiet = true;
    ApplyLine();
    if (!FPort->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = FPort->error();
        // Access rights were checked above, so a refusal now means the device is
        // locked or held exclusively by someone else.
        const TOpenFailure why = error == QSerialPort::DeviceNotFoundError ? TOpenFailure::NoDevice
                                 : error == QSerialPort::PermissionError   ? TOpenFailure::Busy
                                 : error == QSerialPort::ResourceError     ? TOpenFailure::HungUp
                                 : !IsTerminal(device)                     ? TOpenFailure::NotSerial
                                                                           : TOpenFailure::Other;
        FLastError = OpenFailureText(FPortName, device, why, FPort->errorString());
        FLastOpenFailure = why;
        FPort->clearError();
        FQuiet = false;
        if (!lockedBefore) FLock.Release();
        return false;
    }
    FOpenDevice = device;
    FOpenName = FPortName;
    const bool lineOk = ApplyLine();
    SwitchModemLinesOff();
    FQuiet = false;
    if (!lineOk) {
        Close();
        if (!lockedBefore) FLock.Release();
        return false;
    }
    AskForLowLatency();
    return true;
}

void TComPort::ReleaseLock()
{
    FLock.Release();
}

void TComPort::Close()
{
    // A device that went away lets its lock go: its number may soon stand for another
    // device (a pseudo-terminal given out again, another adapter), which this run must not
    // keep from others. A reopen takes the lock anew.
    if (FGone) FLock.Release();
    FGone = false;
    if (FPort->isOpen()) {
        FQuiet = true;
        FPort->close();
        FPort->clearError();
        FQuiet = false;
    }
    // So does a device whose node is gone once the port is closed (an adapter unplugged, the
    // far end of a pseudo-terminal closed), even when no hang-up was seen while it was open.
    if (FLock.Held() && !FOpenDevice.isEmpty() && !QFileInfo::exists(FOpenDevice)) FLock.Release();
}

int TComPort::Write(const uint8_t* data, int count)
{
    if (!Connected() || count <= 0) return 0;
    const qint64 written = FPort->write(reinterpret_cast<const char*>(data), count);
    // The port buffers a write until the event loop runs; pushing it out now
    // hands the whole frame to the device in one call.
    FPort->flush();
    if (written < 0 || !Connected()) return 0;
    return static_cast<int>(written);
}

int TComPort::Read(uint8_t* data, int count)
{
    if (!FPort->isOpen() || count <= 0) return 0;
    const qint64 n = FPort->read(reinterpret_cast<char*>(data), count);
    return n < 0 ? 0 : static_cast<int>(n);
}

int TComPort::InputCount() const
{
    return FPort->isOpen() ? static_cast<int>(FPort->bytesAvailable()) : 0;
}

void TComPort::OnReadyRead()
{
    const int count = InputCount();
    if (count > 0) emit RxChar(count);
}

void TComPort::OnPortError(QSerialPort::SerialPortError error)
{
    const TComErrors errors = ComErrorsOf(error);
    if (FQuiet || FGone || errors == 0) return;
    // A device that went away keeps signalling (a hung-up terminal reads as
    // end of file at every turn); the port is closed so that nothing spins on it
    // and later writes return 0.
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError) {
        FLastError = OpenFailureText(FPortName, FOpenDevice, TOpenFailure::HungUp, {});
        // The port is inside its own notifier here; it is closed once that returns,
        // unless the owner has closed or reopened it in the meantime.
        FGone = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (FGone) Close();
            },
            Qt::QueuedConnection);
    }
    emit Error(errors);
}

}  // namespace zel::platform
