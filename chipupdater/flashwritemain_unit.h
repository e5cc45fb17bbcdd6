#pragma once
// The chip updater's main window: start-up, settings, the port, and the write command.
//   flashwritemain_unit.cpp           construction, caption, port, timer, buttons, closing
//   flashwritemain_unit_settings.cpp  the settings file and the command line's values
//   flashwritemain_unit_write.cpp     the write sequence and the unlock exchange
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>

#include "chipupdater/LOM6C1.h"
#include "chipupdater/core/chip_command_line.h"
#include "platform/log/memo_log.h"
#include "ui_flashwritemain_unit.h"

class QTimer;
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

class TSDIAppForm : public QWidget, public Ui::TSDIAppForm {
    Q_OBJECT
public:
    // programPath names the settings file (tests give their own). Construction opens the
    // port (by dialog, or from the command line) and may end the program: see Ended().
    explicit TSDIAppForm(const zel::ChipCommandLine& commandLine, const QString& programPath,
                         QWidget* parent = nullptr);
    ~TSDIAppForm() override;

    void LoadSettings();
    void SaveSettings();
    // Mode 0 by the port dialog, 1 from the command line. True when the port is open.
    bool ConnectReader(int Mode);
    bool WriteChipFirmware();
    bool ChipHandshake(int Mode);
    QString ReadVersionString() const;

    void ExecuteButtonClick();
    void CloseButtonClick();
    void Timer1Timer();
    void FormClose();

    // True once the window was closed: the program is to end.
    bool Ended() const { return FEnded; }
    // What the program ends with: 1 when the last write it started failed, else 0.
    int ExitCode() const { return FExitCode; }

    // A request to end from outside (SIGTERM, SIGINT, SIGHUP): nothing more is sent, the port
    // is closed, the interruption logged, and the program ends with 128 + the signal number.
    [[noreturn]] void Interrupt(int signalNumber);

    tagRS232CPara RS232CPara;
    tagTCPIPPara TCPIPPara;
    uint8_t FAutoRun = 0;
    QTimer* Timer1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ApplyCommandLine(const zel::ChipCommandLine& commandLine);
    void CreateLink();
    void ReadChipVersion();
    void LogLine(const QString& text);
    void LogLine(const zel::platform::TwoLanguageLine& line);
    bool SendWithRetries(const zel::ChipSend& send);
    bool TransferImage(bool normalMode);
    bool Unlock(bool normalMode);
    void FinishRun();

    // The installation values the unlock will need in the current mode; logs each missing
    // one. Checked before the port is opened.
    bool InstallationReady();

    bool FEnded = false;
    int FExitCode = 0;
    bool FTcpAddrFromInstallation = false;  // never written back: it belongs to the installation
    // The log of Memo1, written by the window and its link alike.
    zel::platform::MemoLog FLog{nullptr, TLOM6ContDlg::LogOptions()};
};
