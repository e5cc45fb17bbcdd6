#include "updater/line/presence_probe.h"

#include "platform/serial/com_port.h"
#include "updater/core/reader_frames.h"

namespace zel::line {

PresenceProbe::PresenceProbe(int port, QObject* parent) : QObject(parent), FPort(port)
{
    FTimeout.setSingleShot(true);
    connect(&FTimeout, &QTimer::timeout, this,
            [this] { Finish(zel::reader::IsAccepted(FReply) ? ProbeAnswer::Answered : ProbeAnswer::Silent); });
}

PresenceProbe::~PresenceProbe()
{
    delete FCom;
}

void PresenceProbe::Start()
{
    FCom = new zel::platform::TComPort();
    FCom->SetPort(QStringLiteral("COM%1").arg(FPort));
    FCom->SetBaudRate(zel::platform::TBaudRate::br115200);
    if (!FCom->Open()) {
        using zel::platform::TOpenFailure;
        switch (FCom->LastOpenFailure()) {
            case TOpenFailure::NoDevice:
                Finish(ProbeAnswer::NoDevice);
                return;
            case TOpenFailure::Busy:
                Finish(ProbeAnswer::Busy);
                return;
            case TOpenFailure::HungUp:
                Finish(ProbeAnswer::HungUp);
                return;
            default:
                Finish(ProbeAnswer::Silent);
                return;
        }
    }
    connect(FCom, &zel::platform::TComPort::RxChar, this, [this](int) { OnBytes(); });
    connect(FCom, &zel::platform::TComPort::Error, this, [this](zel::platform::TComErrors errors) {
        if (errors & zel::platform::ceIO) Finish(ProbeAnswer::HungUp);
    });
    const zel::reader::Bytes frame = zel::reader::DousaModeSetFrame(0, 0, 8, 0);
    FTimeout.start(kReplyTimeoutMs);
    if (FCom->Write(frame.data(), static_cast<int>(frame.size())) != static_cast<int>(frame.size()))
        Finish(ProbeAnswer::HungUp);
}

void PresenceProbe::OnBytes()
{
    if (FDone || !FCom) return;
    unsigned char buffer[64];
    for (int n; (n = FCom->Read(buffer, sizeof buffer)) > 0;) FReply.insert(FReply.end(), buffer, buffer + n);
    if (FReply.size() >= zel::reader::kDousaModeSet.replyBytes)
        Finish(zel::reader::IsAccepted(FReply) ? ProbeAnswer::Answered : ProbeAnswer::Silent);
}

void PresenceProbe::Finish(ProbeAnswer answer)
{
    if (FDone) return;
    FDone = true;
    FTimeout.stop();
    if (FCom) {
        FCom->Close();
        FCom->ReleaseLock();
    }
    // Said after this call returns, so that the owner may delete the probe in its slot.
    QMetaObject::invokeMethod(
        this, [this, answer] { emit Done(FPort, answer); }, Qt::QueuedConnection);
}

}  // namespace zel::line
