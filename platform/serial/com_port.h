#pragma once
// The serial port component both programs talk to the reader through. It names
// ports "COM" + n (the port map turns that into a device), sets the line with
// speed codes, and hands received bytes to its owner on the GUI thread.
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <cstdint>

#include "platform/serial/device_lock.h"

namespace zel::platform {

enum class TBaudRate {
    brCustom,
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000
};
enum class TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum class TFlowControl { fcHardware, fcSoftware, fcNone };

// "115200" gives br115200; text that names no speed code gives brCustom.
TBaudRate StrToBaudRate(const QString& text);
// br115200 gives "115200"; brCustom gives "Custom".
QString BaudRateToStr(TBaudRate rate);
// Bits per second of a speed code; 0 for brCustom.
int BaudRateValue(TBaudRate rate);

// A set of line errors, one bit each.
using TComErrors = unsigned;
inline constexpr TComErrors ceFrame = 1u << 0;
inline constexpr TComErrors ceRxParity = 1u << 1;
inline constexpr TComErrors ceOverrun = 1u << 2;
inline constexpr TComErrors ceBreak = 1u << 3;
inline constexpr TComErrors ceIO = 1u << 4;  // the device failed or went away
inline constexpr TComErrors ceMode = 1u << 5;
inline constexpr TComErrors ceRxOver = 1u << 6;
inline constexpr TComErrors ceTxFull = 1u << 7;

// Names of the errors in the set, separated by ", "; empty for an empty set.
QString ComErrorsToStr(TComErrors errors);
// The error set a failure of the underlying port stands for (0 for NoError).
TComErrors ComErrorsOf(QSerialPort::SerialPortError error);

// Why a port could not be opened.
enum class TOpenFailure { NoDevice, PermissionDenied, Busy, Other, NotSerial, HungUp };
// The plain-words text LastError() gives for a failed open. devicePath may be
// empty when the COM number maps to no device at all; detail is the system's text.
QString OpenFailureText(const QString& comName, const QString& devicePath, TOpenFailure why, const QString& detail);
// The cause of a failed open in the words of the port box's added line; holder names the
// program and process id holding the device when known.
QString OpenFailureCause(TOpenFailure why, const QString& holder);
// The debug line for a device without modem lines (a pseudo-terminal).
QString ModemLinesNote(const QString& devicePath);

class TComPort : public QObject {
    Q_OBJECT
public:
    explicit TComPort(QObject* parent = nullptr);
    ~TComPort() override;

    QString Port() const;
    void SetPort(const QString& comName);  // "COM3"; takes effect at the next Open
    TBaudRate BaudRate() const;
    void SetBaudRate(TBaudRate rate);  // takes effect at once when open
    int CustomBaudRate() const;
    void SetCustomBaudRate(int bitsPerSecond);  // used when BaudRate() is brCustom
    int EffectiveBaudRate() const;              // bit/s in force
    TParityBits Parity() const;
    void SetParity(TParityBits parity);
    TFlowControl FlowControl() const;
    void SetFlowControl(TFlowControl flow);

    // Open takes the device's lock first (busy when another process of ours holds it) and
    // keeps it across Close and every reopen of the same device, so that nothing of ours
    // reaches the reader between two opens of one run. Opening another device, ReleaseLock
    // and the end of this object let it go.
    bool Open();   // false on failure; LastError() says why
    void Close();  // harmless when closed; the lock stays
    void ReleaseLock();
    bool Connected() const;

    // Switches the RTS line while open; false (and a debug line) where the device has no
    // modem lines.
    bool SetRTS(bool on);

    int Write(const uint8_t* data, int count);  // bytes written; 0 when closed
    int Read(uint8_t* data, int count);         // up to count bytes already received
    int InputCount() const;                     // bytes waiting to be read

    QString LastError() const;
    // Why the last Open failed (NoDevice also when the name stands for no device).
    TOpenFailure LastOpenFailure() const { return FLastOpenFailure; }
    // Who holds the device when the last open failed as busy ("ZELFWUpdate (pid 4242)"); empty
    // when not known.
    QString LastBusyHolder() const { return FLastBusyHolder; }
    QString DevicePath() const;  // the device Port() stands for (last opened, once closed)
    // The USB-serial adapter's latency timer as read at the last open; -1 when the
    // device has none (a pseudo-terminal, an ACM device) or it could not be read.
    int LatencyTimerMs() const;

signals:
    void RxChar(int count);  // bytes now available to Read
    void Error(zel::platform::TComErrors errors);
    void DebugLine(const QString& text);

private:
    bool ApplyLine();
    void SwitchModemLinesOff();
    void AskForLowLatency();
    void OnPortError(QSerialPort::SerialPortError error);
    void OnReadyRead();

    QSerialPort* FPort;
    DeviceLockHold FLock;
    QString FPortName = QStringLiteral("COM1");
    TBaudRate FBaudRate = TBaudRate::br9600;
    int FCustomBaudRate = 9600;
    TParityBits FParity = TParityBits::prNone;
    TFlowControl FFlow = TFlowControl::fcNone;
    QString FLastError;
    TOpenFailure FLastOpenFailure = TOpenFailure::Other;
    QString FLastBusyHolder;
    QString FOpenDevice;  // the device in use while open, and last used after
    QString FOpenName;    // the COM name FOpenDevice was opened under
    int FLatencyTimerMs = -1;
    bool FQuiet = false;  // errors expected while setting up are not line errors
    bool FGone = false;   // the device went away; the port closes at the next turn
};

}  // namespace zel::platform
