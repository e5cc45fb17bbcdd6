// The chip link: construction, log, port, ring and receiver, sending and waiting.
#include "chipupdater/LOM6C1.h"

#include <QStringList>
#include <QTimer>
#include <algorithm>

#include "common/hex_text.h"
#include "common/port_names.h"
#include "platform/log/log_mirror.h"
#include "platform/window/message_service.h"
#include "platform/process/stop_signals.h"
#include "platform/app/wait.h"

using zel::chip::RxEvent;

// Filled by the first link constructed and cleared by that same link's destructor; a further link
// alive at the same time leaves it alone.
TLOM6ContDlg* LOM6ContDlg = nullptr;

namespace {
const QString kNoResponse = QStringLiteral("リーダーからの応答がありません。");
const QString kNotConnected = QStringLiteral("リーダーが接続されていない可能性があります。");

}  // namespace

zel::platform::MemoLog::Options TLOM6ContDlg::LogOptions()
{
    return {kMemoLineLimit, true, true};
}

// Delegates with a null log so that the other constructor creates FOwnLog, then attaches the memo
// to it. The cast is needed: a bare nullptr would fit both constructors and the call would be
// ambiguous.
TLOM6ContDlg::TLOM6ContDlg(QObject* Owner, QPlainTextEdit* LogMemo)
    : TLOM6ContDlg(Owner, static_cast<zel::platform::MemoLog*>(nullptr))
{
    FLogMemo->SetMemo(LogMemo);
}

TLOM6ContDlg::TLOM6ContDlg(QObject* Owner, zel::platform::MemoLog* LogMemo)
    : QObject(Owner), CommX1(new zel::platform::TComPort(this)), FOwner(Owner), Timer1(new QTimer(this))
{
    // FLogMemo is set on either path, so AddLog needs no null check. A log handed in stays the
    // caller's and must outlive the link.
    if (!LogMemo) FOwnLog = std::make_unique<zel::platform::MemoLog>(nullptr, LogOptions());
    FLogMemo = LogMemo ? LogMemo : FOwnLog.get();
    // Port name and speed are only starting values, which OpenPort replaces. Parity and flow
    // control are not set again there, so what is chosen here holds for each later opening.
    CommX1->SetPort(QStringLiteral("COM1"));
    CommX1->SetBaudRate(zel::platform::TBaudRate::br115200);
    CommX1->SetParity(zel::platform::TParityBits::prNone);
    CommX1->SetFlowControl(zel::platform::TFlowControl::fcNone);
    connect(CommX1, &zel::platform::TComPort::RxChar, this, &TLOM6ContDlg::CommX1RxChar);
    // A line that hung up ends every wait that follows in its time-out; say why, once.
    connect(CommX1, &zel::platform::TComPort::Error, this, [this](zel::platform::TComErrors errors) {
        // Logged only when an I/O error has also left the port unconnected; an error on a port
        // that is still open adds no line.
        if ((errors & zel::platform::ceIO) != 0 && !CommX1->Connected())
            AddLog(
                {QStringLiteral("NG: シリアルポートが切断されました"), QStringLiteral("NG: ") + CommX1->LastError()});
    });

    // Replies are parsed as they arrive; the timer only picks up bytes that came while a
    // parse was running, 1 ms later, instead of polling the ring a thousand times a second.
    Timer1->setInterval(1);
    // Each start fires once, so an idle link causes no wake-ups. CommX1RxChar and Timer1Timer
    // start it again while the ring still holds bytes.
    Timer1->setSingleShot(true);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &TLOM6ContDlg::Timer1Timer);

    if (!LOM6ContDlg) LOM6ContDlg = this;
}

TLOM6ContDlg::~TLOM6ContDlg()
{
    // Timer and port are children that the QObject base deletes after this class's own members,
    // FOwnLog included, are gone. Both are therefore stopped here, while everything their handlers
    // use still exists.
    Timer1->stop();
    if (CommX1->Connected()) CommX1->Close();
    if (LOM6ContDlg == this) LOM6ContDlg = nullptr;
}

void TLOM6ContDlg::AddLog(const QString& Text)
{
    FLogMemo->Add(Text);
}

void TLOM6ContDlg::AddLog(const zel::platform::TwoLanguageLine& Line)
{
    FLogMemo->Add(Line);
}

bool TLOM6ContDlg::OpenPort(int PortNumber, zel::platform::TBaudRate BaudRate)
{
    if (CommX1->Connected()) CommX1->Close();
    // Ring and parse state are cleared between closing and opening, so half a frame from the
    // former port cannot join the first bytes of the new one.
    RingReset();
    FParseState = 0;
    CommX1->SetBaudRate(BaudRate);
    CommX1->SetPort(PortNameOf(PortNumber));
    const bool opened = CommX1->Open();
    // Written whether or not the opening succeeded; after a failure the reason and the advice
    // follow it.
    AddLog(QStringLiteral("Open : ") + CommX1->Port());
    if (!opened) {
        // Why (no device, no permission for the dialout group, busy) comes first.
        AddLog(CommX1->LastError());
        AddLog(CommX1->Port() + QStringLiteral("がオープン出来ません!!\n") +
               QStringLiteral("  ポートを及びパラメータ設定を再確認してください。"));
    }
    return CommX1->Connected();
}

// The reply state is cleared before any early return, so an old reply cannot satisfy the wait that
// follows, even when nothing was sent. The 1 given for a closed port or a pending stop is no
// measure of success; callers learn the outcome by waiting.
int TLOM6ContDlg::SendFrame(const uint8_t* Buffer, int Count)
{
    Reset();
    if (!CommX1->Connected()) return 1;
    // Once the program has been asked to end, nothing more reaches the reader.
    if (zel::platform::StopSignals::Pending() != 0) return 1;
    return CommX1->Write(Buffer, Count);
}

void TLOM6ContDlg::CommX1RxChar(int Count)
{
    // Read what the port holds, at most a ring's worth at a time, split at the ring's end.
    while (Count > 0) {
        const int32_t chunk = std::min(Count, kRingSize);
        // With 10 bytes announced and 4 places left before the ring's end, first is 4 and the
        // other 6 go to the start of the buffer.
        const int32_t first = RingFirstPart(chunk);
        int32_t got = CommX1->Read(FRxBuffer + FRxWrite, first);
        // The second read runs only when the first part was filled completely; after a short read,
        // bytes placed at the start would leave a gap in the ring.
        if (got == first && chunk > first) got += CommX1->Read(FRxBuffer, chunk - first);
        if (got <= 0) return;
        RingAdvance(got);
        Count -= got;
    }
    ParseReplies();
    // Bytes remain here when ParseReplies was refused because a parse was already running, or when
    // more came in during the parse. Without the timer they would lie there until the next arrival
    // or wait.
    if (RingUnread() > 0) Timer1->start();
}

void TLOM6ContDlg::Timer1Timer()
{
    if (!CommX1->Connected()) return;
    ParseReplies();
    if (RingUnread() > 0) Timer1->start();
}

void TLOM6ContDlg::ParseReplies()
{
    // The message box below lets events through, so CommX1RxChar or the timer can call this again
    // in the middle of the loop. A nested parse would take bytes out of turn and change the frame
    // being shown.
    if (ParseBusy == 1) return;
    ParseBusy = 1;
    // The count is taken once. Bytes that arrive while the box is open are left for the next pass,
    // which the callers arrange through Timer1.
    for (int32_t n = RingUnread(); n > 0; --n) {
        switch (Feed(RingTake())) {
            case RxEvent::ReaderSumError: {
                AddLog(QStringLiteral("SUM EEROR"));
                zel::platform::MessageService::ShowOneButton(
                    zel::platform::MsgKind::Confirmation, QString(),
                    QString::fromStdString(
                        zel::HexDump("SUM EEROR: ", FReplyFrame, static_cast<std::size_t>(FFrameLast))),
                    zel::platform::MsgButton::Yes);
                break;
            }
            case RxEvent::ChipCrcError:
                AddLog(QStringLiteral("NG : CRC"));
                break;
            // Other events need no action here, since the waits look at the receiver's own state
            // fields.
            default:
                break;
        }
    }
    ParseBusy = 0;
}

bool TLOM6ContDlg::Exchange(const std::vector<uint8_t>& Frame, uint32_t TimeoutMs, const std::function<bool()>& Done)
{
    // The count from SendFrame is dropped, so a closed port or a pending stop surfaces as the wait
    // running out.
    return zel::platform::Exchange([&] { SendFrame(Frame.data(), static_cast<int>(Frame.size())); }, Done, TimeoutMs,
                                   FClock);
}

bool TLOM6ContDlg::WaitFor(uint32_t TimeoutMs, const std::function<bool()>& Done)
{
    return zel::platform::WaitUntil(Done, TimeoutMs, FClock);
}

bool TLOM6ContDlg::WaitAck()
{
    // Failure is logged however short ReplyTimeout is, unlike in WaitReply, which keeps quiet
    // about short waits.
    if (WaitFor(static_cast<uint32_t>(ReplyTimeout), [this] { return AckInFrame(); })) return true;
    AddLog(kNoResponse + QLatin1Char('\n') + kNotConnected);
    return false;
}

// Parses the ring itself so that a wait sees fresh bytes without depending on the timer, but stays
// out while another parse runs. Whatever status differs from kNoReply counts as an arrival; which
// one it is makes no difference here.
bool TLOM6ContDlg::ReplyArrived()
{
    if (CommX1->Connected() && ParseBusy == 0) ParseReplies();
    return FReplyStatus != zel::chip::kNoReply;
}

// A wait of exactly 500 ms is still silent. ReadChipVersion shows both sides: its first wait of
// 100 ms logs nothing, its second of 2500 ms logs the lines.
void TLOM6ContDlg::NoReplyLines(uint32_t TimeoutMs)
{
    // The short waits of the write sequence fail silently; a lost reply is sent again.
    if (TimeoutMs > 500) AddLog(kNoResponse + QStringLiteral("\r\n") + kNotConnected);
}

bool TLOM6ContDlg::WaitReply(uint32_t TimeoutMs)
{
    if (WaitFor(TimeoutMs, [this] { return ReplyArrived(); })) return true;
    NoReplyLines(TimeoutMs);
    return false;
}

bool TLOM6ContDlg::ExchangeReply(const std::vector<uint8_t>& Frame, uint32_t TimeoutMs)
{
    if (Exchange(Frame, TimeoutMs, [this] { return ReplyArrived(); })) return true;
    NoReplyLines(TimeoutMs);
    return false;
}

bool TLOM6ContDlg::CheckTimeOut(int Mode, uint32_t Ms)
{
    return FClock.CheckTimeOut(Mode, Ms) == 1;
}

QString TLOM6ContDlg::PortNameOf(int n)
{
    return QString::fromStdString(zel::PortNameOf(n));
}
