/*
 * Asks one COM port for a reader and reports a single TPortAnswer through Done. Start opens the
 * port and Send writes a frame and starts the timer; a full reply or the timeout then leads to
 * Judge, which either finishes or sends again. Every ending passes through Finish, where FDone
 * lets the first answer win.
 */
#include "updater/line/presence_probe.h"

#include "platform/serial/com_port.h"
#include "updater/core/reader_frames.h"

namespace zel::line {

PresenceProbe::PresenceProbe(int port, QObject* parent) : QObject(parent), FPort(port)
{
    FTimeout.setSingleShot(true);
    connect(&FTimeout, &QTimer::timeout, this, [this] { Judge(); });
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
        // An open failure of any other kind counts as Silent, so the owner still gets its Done.
        switch (FCom->LastOpenFailure()) {
            case TOpenFailure::NoDevice:
                Finish(TPortAnswer::NoDevice);
                return;
            case TOpenFailure::Busy:
                Finish(TPortAnswer::Busy);
                return;
            case TOpenFailure::HungUp:
                Finish(TPortAnswer::HungUp);
                return;
            default:
                Finish(TPortAnswer::Silent);
                return;
        }
    }
    connect(FCom, &zel::platform::TComPort::RxChar, this, [this](int) { OnBytes(); });
    connect(FCom, &zel::platform::TComPort::Error, this, [this](zel::platform::TComErrors errors) {
        // Other error bits are ignored and leave the attempt to the reply or the timeout.
        if (errors & zel::platform::ceIO) Finish(TPortAnswer::HungUp);
    });
    Send();
}

void PresenceProbe::Send()
{
    // Bytes of an earlier attempt must not count towards this one's reply.
    FReply.clear();
    const zel::reader::Bytes frame = FDetection.NextFrame();
    FTimeout.start(static_cast<int>(FDetection.ReplyTimeoutMs()));
    // A short write is taken as a lost line; Finish also stops the timer started just above.
    if (FCom->Write(frame.data(), static_cast<int>(frame.size())) != static_cast<int>(frame.size()))
        Finish(TPortAnswer::HungUp);
}

void PresenceProbe::Judge()
{
    if (FDone) return;
    if (const std::optional<TPortAnswer> answer = FDetection.Judge(FReply))
        Finish(*answer);
    else
        Send();
}

void PresenceProbe::OnBytes()
{
    if (FDone || !FCom) return;
    unsigned char buffer[64];
    // Reads until nothing is left, since a reply may come in several pieces or exceed the buffer.
    for (int n; (n = FCom->Read(buffer, sizeof buffer)) > 0;) FReply.insert(FReply.end(), buffer, buffer + n);
    // A full reply is judged at once; a shorter one waits for the timeout.
    if (FReply.size() >= zel::reader::Detection::ReplyBytes()) Judge();
}

void PresenceProbe::Finish(TPortAnswer answer)
{
    if (FDone) return;
    FDone = true;
    FTimeout.stop();
    // Closed and unlocked before Done is queued, so the port is free when the owner hears the
    // answer.
    if (FCom) {
        FCom->Close();
        FCom->ReleaseLock();
    }
    // Said after this call returns, so that the owner may delete the probe in its slot.
    QMetaObject::invokeMethod(
        this, [this, answer] { emit Done(FPort, answer); }, Qt::QueuedConnection);
}

}  // namespace zel::line
