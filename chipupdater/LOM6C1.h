#pragma once
// The chip link: the one object that owns the serial port to the reader, collects what
// arrives in a ring, recognises the replies (reader frames and chip frames), sends frames,
// waits for replies and writes the log its run keeps (the main window's memo shows it). It
// is never shown.
//   LOM6C1.cpp           construction, log, port, ring, receiver, sending and waiting
//   LOM6C1_commands.cpp  the reader commands, the chip frames and the unlock exchange
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "chipupdater/core/chip_receiver.h"
#include "chipupdater/core/chip_ring.h"
#include "common/timeout_clock.h"
#include "platform/serial/com_port.h"
#include "platform/log/memo_log.h"

class QPlainTextEdit;
class QTimer;

// The ring (FRxBuffer, FRxWrite, FRxRead) and the receiver state (FParseState,
// FReplyFrame, FFrameIndex, FFrameLast, FReplyStatus, FAckReceived) are the link's own
// fields; their rules live in pure value types so they are tested without a port.
class TLOM6ContDlg : public QObject, public zel::chip::ChipRxRing, public zel::chip::ChipReceiver {
    Q_OBJECT
public:
    // Owner is the run the main window drives (or a run without a window), LogMemo the log the
    // link writes to (null: a log of its own, without a memo). The port stays closed; the
    // 1 ms receiver timer runs from here on.
    TLOM6ContDlg(QObject* Owner, zel::platform::MemoLog* LogMemo);
    // A link with a log of its own into LogMemo (may be null: lines then only go to the
    // mirror).
    TLOM6ContDlg(QObject* Owner, QPlainTextEdit* LogMemo);
    ~TLOM6ContDlg() override;

    // ---- Log ---------------------------------------------------------------------------
    // Empties the memo first once it holds 250 lines; every piece between line feeds is a
    // line of its own. Every line is mirrored to standard output and the log file.
    void AddLog(const QString& Text);
    void AddLog(const zel::platform::TwoLanguageLine& Line);
    static constexpr int kMemoLineLimit = 250;
    // The options of the chip updater's log.
    static zel::platform::MemoLog::Options LogOptions();

    // ---- Transport ---------------------------------------------------------------------
    // Closes the port if open, resets ring and receiver, opens "COM" + PortNumber.
    bool OpenPort(int PortNumber, zel::platform::TBaudRate BaudRate);
    // Clears the reply state, then writes the frame. Bytes written; 1 when the port is
    // closed (nothing is sent, and the following wait runs into its time-out).
    int SendFrame(const uint8_t* Buffer, int Count);
    void CommX1RxChar(int Count);
    void Timer1Timer();
    void ParseReplies();
    // The one exchange of the link: the frame sent (the reply state cleared first), then
    // the wait in the event loop until Done holds or TimeoutMs passes.
    bool Exchange(const std::vector<uint8_t>& Frame, uint32_t TimeoutMs, const std::function<bool()>& Done);
    // The wait alone, on the link's own clock.
    bool WaitFor(uint32_t TimeoutMs, const std::function<bool()>& Done);
    // true when an accepted reader frame arrived within ReplyTimeout; else logs the two
    // no-response lines.
    bool WaitAck();
    // true when any complete reply arrived within TimeoutMs; logs the no-response lines
    // only for waits longer than 500 ms.
    bool WaitReply(uint32_t TimeoutMs);
    // The frame sent, then WaitReply (TimeoutMs): how every chip command is answered.
    bool ExchangeReply(const std::vector<uint8_t>& Frame, uint32_t TimeoutMs);
    // Mode 0 starts the program's clock and returns true; Mode 1: Ms have passed.
    bool CheckTimeOut(int Mode, uint32_t Ms);
    static QString PortNameOf(int n);

    // ---- Reader commands (LOM6C1_commands.cpp) ------------------------------------------
    // These only send; the caller waits (WaitReply / WaitAck) as the sequence needs.
    int RequestChipVersion();
    int SendRestart(char Letter);  // 'U' (the caller may WaitAck) or 'N' (no wait follows)
    int DousaModeSet();
    int TxSetParamData(uint8_t Param, uint8_t D0, uint8_t D1);
    // Sends, then waits up to ReplyTimeout for an accepted reply. true when its first data
    // byte is 0x74: Out receives the reply's data bytes from the second on (L bytes are
    // copied; Out must hold 256). false at once for another first byte; false and the
    // no-response lines at the time-out.
    bool ReadParam(uint8_t Param, uint8_t* Out);
    // The version characters of the last reply (see RequestChipVersion).
    QString ChipVersionText() const;

    // ---- Chip commands (LOM6C1_commands.cpp) ---------------------------------------------
    // Each sends its chip frame and returns WaitReply(ReplyTimeout): any complete reply
    // counts, its content is not examined.
    bool SendChipFrame(uint8_t Type, uint8_t Code, const uint8_t* Data, int Count);
    bool BeginChipWrite();
    bool WriteChipBlock(uint16_t Address, int Count, const uint8_t* Data);
    bool WriteChipBurst(uint16_t Address, int Count, const uint8_t* Data);
    bool EndChipWrite();

    // ---- State -------------------------------------------------------------------------
    // 1 while ParseReplies runs (its message box pumps events; it must not be entered again).
    int32_t ParseBusy = 0;
    // Milliseconds WaitAck, ReadParam and the chip commands wait; the write sequence sets it.
    int32_t ReplyTimeout = 3000;

private:
    bool ReplyArrived();
    void NoReplyLines(uint32_t TimeoutMs);

    zel::TimeOutClock FClock;
    std::unique_ptr<zel::platform::MemoLog> FOwnLog;  // when no log was given

public:
    zel::platform::TComPort* CommX1;   // owned through the QObject tree
    zel::platform::MemoLog* FLogMemo;  // not owned (or FOwnLog)
    QObject* FOwner;                   // what owns the link
    QTimer* Timer1;                    // 1 ms; parses bytes a running parse left in the ring
};

// The one link of the program; the main window creates it and sets this.
extern TLOM6ContDlg* LOM6ContDlg;

// The unlock exchange for handshake mode 0 or 1: asks the reader for its challenge
// (ReadParam 0xFF), answers with the CRC over the access code and the challenge from the
// mode's seed (TxSetParamData 0xFF, low byte first) and waits for the acknowledgement.
// The access code and the seeds come from the installation; a missing or malformed value
// fails the exchange with an NG line and a line naming the key and where it was looked
// for. The values themselves never reach the log.
bool ChipHandshake(TLOM6ContDlg& Link, int Mode);
