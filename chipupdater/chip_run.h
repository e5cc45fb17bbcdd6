#pragma once
// One chip write as data and sequence, without a widget: the settings, the command line's
// values, the link, the port, the chip's version and the write itself, with the log lines,
// status lines and exit code they give. Two faces drive it: the main window TSDIAppForm (its
// memo, gauge, labels and buttons) and the console of a run without a window (chip_console).
// Both ask the same functions in the same order, so the reader sees the same bytes and the
// log the same lines whichever face runs.
//   chip_run.cpp           start-up, the port, the chip's version, interruption
//   chip_run_settings.cpp  the settings file and the command line's values
//   chip_run_write.cpp     the write sequence and the unlock exchange
#include <QObject>
#include <QString>
#include <cstdint>

#include "chipupdater/LOM6C1.h"
#include "chipupdater/core/chip_command_line.h"
#include "platform/log/memo_log.h"
#include "platform/serial/com_port.h"

namespace zel {
struct ChipSend;
}

// 0: rewrite mode, chosen by the boot keyword or in the port dialog; never set back to 1.
extern int32_t NormalMode;
// What the window answers when asked whether it may close; 0 while the write sequence runs.
extern uint8_t CanCloseFlag;
// The settings file.
extern QString IniFileName;

struct tagRS232CPara {
    int32_t InterFaceType = 0;  // always 0: serial
    QString ComPort;            // "COM" + n
    int32_t PortNumber = 0;     // from the command line; 0 when none was given
    int32_t ComSpeed = 0;       // kept and written back
    int32_t Parity = 0;         // kept and written back
};

struct tagTCPIPPara {
    int32_t TCPPort = 0;
    int32_t fTCPServer = 0;
    int32_t TCPServPort = 0;
    QString TCPServAddr;
};

// Names the carried data (chip image, style sheet) so the linker keeps it; call it before
// the first use.
void InitChipResources();

// The settings file and the log of the chip updater at programPath: beside it, or, for an
// installed copy, in the user's configuration and data folders.
struct TChipFilePaths {
    QString settingsFile;
    QString logFile;
};
TChipFilePaths ChipFilesFor(const QString& programPath);

// What both faces set up once their application object exists: the stop signals, where the
// progress goes (started automatically, where its updater's goes), the log file and the
// carried data.
void StartChipProcess(bool autoRun);
// The application's error box, with the program's name as its caption (unattended: a line on
// standard error).
void ShowChipError(const QString& text);

// An automatic run starts its write this long after start-up is over.
inline constexpr int kAutoStartDelayMs = 100;

// What a face shows of a write while it runs. The log lines are not among them: they go to
// the run's log (TChipRun::Log), which a window shows in its memo.
class TChipRunObserver {
public:
    // The sequence begins: nothing more may start it (the execute button is disabled).
    virtual void WriteStarting() {}
    // The chip is unlocked and the image is about to go out.
    virtual void TransferStarting() {}
    // The image text's size in characters: the transfer's full extent.
    virtual void TransferExtent(int /*total*/) {}
    // Characters of the image text handled so far, line ends included.
    virtual void TransferAt(int /*position*/) {}
    // The chip took the whole image and its version was asked for.
    virtual void WriteSucceeded() {}
    // An automatic run is over: its port is closed and the program ends.
    virtual void AutoRunEnded() {}

protected:
    ~TChipRunObserver() = default;
};

class TChipRun : public QObject {
    Q_OBJECT
public:
    explicit TChipRun(TChipRunObserver& observer, QObject* parent = nullptr);
    ~TChipRun() override;

    // Start-up up to the port: the timer request, the settings file of programPath read, the
    // command line's values applied over them, the link made, and a signal from outside
    // heard from now on.
    void Prepare(const zel::ChipCommandLine& commandLine, const QString& programPath);
    // An automatic start: the command line's port opened at 115200 bit/s; FAutoRun = 1 when
    // it opened.
    bool StartAutomatic();
    // Mode 1 of ConnectReader: the command line's port (its low 8 bits) at 115200 bit/s.
    bool ConnectFromCommandLine();
    // What ConnectReader does once the port is chosen: the installation values the unlock
    // needs checked (without them the port stays closed), the port opened, its name kept and
    // the settings saved. True when the port is open.
    bool OpenReaderPort(int number, zel::platform::TBaudRate speed);
    // The port did not open: by hand, a port another program holds means nothing was done,
    // which the exit code must not pass off as a success; the updater's own runs keep 0.
    void PortNotOpened();
    // Which chip firmware the reader runs now; a quick ask first, then a patient one.
    void ReadChipVersion();

    void LoadSettings();
    void SaveSettings();
    bool WriteChipFirmware();
    bool ChipHandshake(int Mode);
    // After a write: the exit code it gives, and its failure in the log.
    void WriteEnded(bool written);
    // WriteChipFirmware and WriteEnded, as the execute button runs them.
    bool RunWrite();

    // A request to end from outside (SIGTERM, SIGINT, SIGHUP): nothing more is sent, the port
    // is closed, the interruption logged, and the program ends with 128 + the signal number.
    [[noreturn]] void Interrupt(int signalNumber);

    // What the program ends with: 1 when the last write it started failed, 2 when a run by
    // hand found its port busy, else 0.
    int ExitCode() const { return FExitCode; }
    // The log of the run, written by the run and its link alike; a window hands it its memo.
    zel::platform::MemoLog& Log() { return FLog; }
    void LogLine(const QString& text);
    void LogLine(const zel::platform::TwoLanguageLine& line);

    tagRS232CPara RS232CPara;
    tagTCPIPPara TCPIPPara;
    uint8_t FAutoRun = 0;

private:
    void ApplyCommandLine(const zel::ChipCommandLine& commandLine);
    void CreateLink();
    // The installation values the unlock will need in the current mode; logs each missing
    // one. Checked before the port is opened.
    bool InstallationReady();
    bool SendWithRetries(const zel::ChipSend& send);
    bool TransferImage(bool normalMode);
    bool Unlock(bool normalMode);
    void FinishRun();

    TChipRunObserver& FObserver;
    int FExitCode = 0;
    bool FTcpAddrFromInstallation = false;  // never written back: it belongs to the installation
    zel::platform::MemoLog FLog{nullptr, TLOM6ContDlg::LogOptions()};
};
