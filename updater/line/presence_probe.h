#pragma once
// Asks a port whether a supported reader is there, the way the updater's detection begins:
// at 115200 bit/s the detection frame it sends first, the reply judged by the same rule, the
// port closed again. Only that frame, never more. Asynchronous: many ports are asked at
// once and nothing waits in a nested event loop. A port another program holds (the device
// lock) is busy and never touched.
#include <QObject>
#include <QTimer>
#include <vector>

namespace zel::platform {
class TComPort;
}

namespace zel::line {

enum class ProbeAnswer { Answered, Silent, Busy, HungUp, NoDevice };

class PresenceProbe : public QObject {
    Q_OBJECT
public:
    // How long the reply may take: a reader answers within milliseconds.
    static constexpr int kReplyTimeoutMs = 1000;

    explicit PresenceProbe(int port, QObject* parent = nullptr);
    ~PresenceProbe() override;

    int Port() const { return FPort; }
    // Opens the port and sends the frame; Done follows once (also for a port that did not open).
    void Start();

signals:
    void Done(int port, zel::line::ProbeAnswer answer);

private:
    void OnBytes();
    void Finish(ProbeAnswer answer);

    int FPort;
    zel::platform::TComPort* FCom = nullptr;
    QTimer FTimeout;
    std::vector<unsigned char> FReply;
    bool FDone = false;
};

}  // namespace zel::line
