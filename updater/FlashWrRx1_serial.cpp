// The link's serial port: opening and line settings, the receive ring, sending and waiting.
#include <QString>
#include <stdexcept>
#include <vector>

#include "common/port_names.h"
#include "common/timeout_clock.h"
#include "platform/message_service.h"
#include "platform/stop_signals.h"
#include "platform/wait.h"
#include "updater/FlashWrRx1.h"
#include "updater/core/hex_dump.h"

using zel::platform::TFlowControl;
using zel::platform::TParityBits;

bool TFlashWrRXCont::OpenPort(uint8_t n)
{
    ClosePort();
    FRxWrite = 0;
    FRxRead = 0;
    CommX1->SetPort(QString::fromStdString(zel::PortNameOf(n)));
    if (!CommX1->Open()) {
        // Why it failed (no device, no permission for the dialout group, busy) goes to
        // the log; the box keeps the program's own words.
        AddLog(CommX1->LastError(), 1);
        zel::platform::MessageService::ShowMessage(
            CommX1->Port() + QStringLiteral("がオープン出来ません!!\n\n  ポートを及びパラメータ設定を再確認してください。"));
        return false;
    }
    return CommX1->Connected();
}

void TFlashWrRXCont::ClosePort()
{
    if (CommX1->Connected()) CommX1->Close();
}

void TFlashWrRXCont::ApplyLineSettings()
{
    const int parity = FSettings.ParityBits & 0xFF;
    CommX1->SetParity(parity <= 4 ? static_cast<TParityBits>(parity) : TParityBits::prNone);
    switch (FSettings.FlowCont) {
    case 1: CommX1->SetFlowControl(TFlowControl::fcHardware); break;
    case 2: CommX1->SetFlowControl(TFlowControl::fcSoftware); break;
    default: CommX1->SetFlowControl(TFlowControl::fcNone); break;
    }
}

TLinkSettings& TFlashWrRXCont::GetPortSettings()
{
    try {
        FSettings.Port = zel::PortNumberOf(CommX1->Port().toStdString());
    } catch (const std::invalid_argument&) {
        // The link only ever names ports "COMn"; keep the number it was given.
    }
    const zel::platform::TBaudRate rate = CommX1->BaudRate();
    FSettings.BaudRate = rate == zel::platform::TBaudRate::brCustom
                             ? CommX1->CustomBaudRate()
                             : zel::platform::BaudRateToStr(rate).toInt();
    FSettings.ParityBits = static_cast<int32_t>(CommX1->Parity());
    switch (CommX1->FlowControl()) {
    case TFlowControl::fcHardware: FSettings.FlowCont = 1; break;
    case TFlowControl::fcSoftware: FSettings.FlowCont = 2; break;
    default: FSettings.FlowCont = 0; break;
    }
    return FSettings;
}

int32_t TFlashWrRXCont::RxCount() const { return RingCount(); }

uint8_t TFlashWrRXCont::RxByte() { return RingTake(); }

void TFlashWrRXCont::FlushRx() { RingFlush(); }

int TFlashWrRXCont::SendBytes(const uint8_t* Buffer, int Count, int FlushFirst, int MaskFirst,
                              int MaskCount)
{
    if (FlushFirst != 0) FlushRx();
    if (!CommX1->Connected()) return 0;
    // Once the program has been asked to end, nothing more reaches the reader.
    if (zel::platform::StopSignals::Pending() != 0) return 0;
    const int written = CommX1->Write(Buffer, Count);
    if (fDispTxInfo != 0) {
        const std::string dump =
            zel::HexDump("TX: ", Buffer, static_cast<std::size_t>(Count), static_cast<std::size_t>(MaskFirst),
                         static_cast<std::size_t>(MaskCount));
        AddLog(QString::fromStdString(dump), 0);
    }
    return written;
}

int TFlashWrRXCont::WaitRx(uint32_t TimeoutMs, int32_t Count)
{
    CheckTimeOut(0, 0);
    for (;;) {
        zel::platform::ProcessMessages();
        if (RxCount() >= Count) return 1;
        zel::platform::ProcessMessages();
        if (CheckTimeOut(1, TimeoutMs) == 1) return 0;
        // Sleep in the event loop until bytes (or anything else) arrive or time is up;
        // not when the second pass has just stored them, or the wait would sleep to the end.
        if (RxCount() < Count) zel::platform::WaitForEvents(zel::TimeOutRemaining(TimeoutMs));
    }
}

void TFlashWrRXCont::CommX1RxChar(int Count)
{
    if (Count <= 0) return;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(Count));
    const int got = CommX1->Read(bytes.data(), Count);
    if (got <= 0) return;
    const int32_t stored = RingStore(bytes.data(), got);
    if (stored < got) {
        // No protocol leaves this much unread; keep what is there and say what was lost.
        AddLog(QStringLiteral("NG: 受信バッファが一杯です (%1 バイトを破棄)").arg(got - stored), 1);
    }
    if (fDispRecInfo != 0)
        AddLog(QString::fromStdString(zel::HexDump("RX: ", bytes.data(), static_cast<std::size_t>(got))), 0);
}

void TFlashWrRXCont::CommX1Error(zel::platform::TComErrors Errors)
{
    if (fDispDebugInfo != 0) AddLog(zel::platform::ComErrorsToStr(Errors), 0);
    // A line that hung up or a device that went away ends every exchange that follows in
    // its time-out; say why once, whatever the debug setting.
    if ((Errors & zel::platform::ceIO) != 0 && !CommX1->Connected())
        AddLog(QStringLiteral("NG: ") + CommX1->LastError(), 1);
}

int SendBytes(const uint8_t* Buffer, int Count, int FlushFirst, int MaskFirst, int MaskCount)
{
    return FlashWrRXCont ? FlashWrRXCont->SendBytes(Buffer, Count, FlushFirst, MaskFirst, MaskCount) : 0;
}

void FlushRx()
{
    if (FlashWrRXCont) FlashWrRXCont->FlushRx();
}
