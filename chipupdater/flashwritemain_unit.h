#pragma once
// The chip updater's main window: start-up, the port, and the write command. The run itself
// (settings, link, port, version, write sequence) is a TChipRun the window drives and
// observes: its memo shows the run's log, its gauge and labels follow the write.
//   flashwritemain_unit.cpp  construction, caption, port dialog, timer, buttons, closing
#include <QString>
#include <QWidget>
#include <cstdint>

#include "chipupdater/LOM6C1.h"
#include "chipupdater/chip_run.h"
#include "chipupdater/core/chip_command_line.h"
#include "ui_flashwritemain_unit.h"

class QTimer;

class TSDIAppForm : public QWidget, public Ui::TSDIAppForm, private TChipRunObserver {
    Q_OBJECT
public:
    // programPath names the settings file (tests give their own). Construction opens the
    // port (by dialog, or from the command line) and may end the program: see Ended().
    explicit TSDIAppForm(const zel::ChipCommandLine& commandLine, const QString& programPath,
                         QWidget* parent = nullptr);
    ~TSDIAppForm() override;

    void LoadSettings() { FRun.LoadSettings(); }
    void SaveSettings() { FRun.SaveSettings(); }
    // Mode 0 by the port dialog, 1 from the command line. True when the port is open.
    bool ConnectReader(int Mode);
    bool WriteChipFirmware() { return FRun.WriteChipFirmware(); }
    bool ChipHandshake(int Mode) { return FRun.ChipHandshake(Mode); }
    QString ReadVersionString() const;

    void ExecuteButtonClick();
    void CloseButtonClick();
    void Timer1Timer();
    void FormClose();

    // True once the window was closed: the program is to end.
    bool Ended() const { return FEnded; }
    // What the program ends with: 1 when the last write it started failed, else 0.
    int ExitCode() const { return FRun.ExitCode(); }

private:
    TChipRun FRun{*this};

public:
    // The run's values, under the window's names.
    tagRS232CPara& RS232CPara = FRun.RS232CPara;
    tagTCPIPPara& TCPIPPara = FRun.TCPIPPara;
    uint8_t& FAutoRun = FRun.FAutoRun;
    QTimer* Timer1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // What the window shows of the run (TChipRunObserver).
    void WriteStarting() override;
    void TransferStarting() override;
    void TransferExtent(int total) override;
    void TransferAt(int position) override;
    void WriteSucceeded() override;
    void AutoRunEnded() override;

    bool FEnded = false;
};
