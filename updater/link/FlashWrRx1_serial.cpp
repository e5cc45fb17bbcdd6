// The link's serial port: opening and line settings, the receive ring, sending and waiting.
#include <QString>
#include <stdexcept>
#include <vector>

#include "common/port_names.h"
#include "platform/window/message_service.h"
#include "platform/process/stop_signals.h"
#include "platform/app/wait.h"
#include "updater/link/FlashWrRx1.h"
#include "common/hex_text.h"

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
        // the log in full; the box keeps the program's own words and names the cause below.
        AddLog(CommX1->LastError(), 1);
        zel::platform::MessageService::ShowMessage(
            CommX1->Port() +
            QStringLiteral("がオープン出来ません!!\n\n  ポートを及びパラメータ設定を再確認してください。\n") +
            zel::platform::OpenFailureCause(CommX1->LastOpenFailure(), CommX1->LastBusyHolder()));
        return false;
    }
    return CommX1->Connected();
}

void TFlashWrRXCont::ClosePort()
{
    if (CommX1->Connected()) CommX1->Close();
}

bool TFlashWrRXCont::PortOpen() const
{
    return CommX1->Connected();
}

void TFlashWrRXCont::UseUpdateStartSpeed(bool normalMode)
{
    // The reader's firmware listens at 115200 bit/s; a reader in rewrite mode already runs
    // its boot program, which starts at 19200 bit/s.
    CommX1->SetBaudRate(normalMode ? zel::platform::TBaudRate::br115200 : zel::platform::TBaudRate::br19200);
}

void TFlashWrRXCont::SwitchRtsOn()
{
    CommX1->SetRTS(true);
}

void TFlashWrRXCont::ApplyLineSettings()
{
    const int parity = FSettings.ParityBits & 0xFF;
    CommX1->SetParity(parity <= 4 ? static_cast<TParityBits>(parity) : TParityBits::prNone);
    switch (FSettings.FlowCont) {
        case 1:
            CommX1->SetFlowControl(TFlowControl::fcHardware);
            break;
        case 2:
            CommX1->SetFlowControl(TFlowControl::fcSoftware);
            break;
        default:
            CommX1->SetFlowControl(TFlowControl::fcNone);
            break;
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
    FSettings.BaudRate = rate == zel::platform::TBaudRate::brCustom ? CommX1->CustomBaudRate()
                                                                    : zel::platform::BaudRateToStr(rate).toInt();
    FSettings.ParityBits = static_cast<int32_t>(CommX1->Parity());
    switch (CommX1->FlowControl()) {
        case TFlowControl::fcHardware:
            FSettings.FlowCont = 1;
            break;
        case TFlowControl::fcSoftware:
            FSettings.FlowCont = 2;
            break;
        default:
            FSettings.FlowCont = 0;
            break;
    }
    return FSettings;
}

int32_t TFlashWrRXCont::RxCount() const
{
    return RingCount();
}

uint8_t TFlashWrRXCont::RxByte()
{
    return RingTake();
}

void TFlashWrRXCont::FlushRx()
{
    RingFlush();
}

int TFlashWrRXCont::SendBytes(const uint8_t* Buffer, int Count, int FlushFirst, int MaskFirst, int MaskCount)
{
    if (FlushFirst != 0) FlushRx();
    if (!CommX1->Connected()) return 0;
    // Once the program has been asked to end, nothing more reaches the reader.
    if (zel::platform::StopSignals::Pending() != 0) return 0;
    const int written = CommX1->Write(Buffer, Count);
    if (fDispTxInfo != 0) {
        const std::string dump = zel::HexDump("TX: ", Buffer, static_cast<std::size_t>(Count),
                                              static_cast<std::size_t>(MaskFirst), static_cast<std::size_t>(MaskCount));
        AddLog(QString::fromStdString(dump), 0);
    }
    return written;
}

bool TFlashWrRXCont::Exchange(const std::vector<uint8_t>& Packet, uint32_t TimeoutMs, const std::function<bool()>& Done,
                              zel::reader::MaskRange Mask, bool FlushFirst)
{
    const auto send = [&] {
        SendBytes(Packet.data(), static_cast<int>(Packet.size()), FlushFirst ? 1 : 0, static_cast<int>(Mask.first),
                  static_cast<int>(Mask.count));
    };
    return zel::platform::Exchange(send, Done, TimeoutMs, FClock);
}

bool TFlashWrRXCont::WaitFor(uint32_t TimeoutMs, const std::function<bool()>& Done)
{
    return zel::platform::WaitUntil(Done, TimeoutMs, FClock);
}

int TFlashWrRXCont::WaitRx(uint32_t TimeoutMs, int32_t Count)
{
    return WaitFor(TimeoutMs, [this, Count] { return RxCount() >= Count; }) ? 1 : 0;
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
        Failure(QStringLiteral("NG: 受信バッファが一杯です (%1 バイトを破棄)").arg(got - stored), 1);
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
        Failure({QStringLiteral("NG: シリアルポートが切断されました"), QStringLiteral("NG: ") + CommX1->LastError()},
                1);
}
