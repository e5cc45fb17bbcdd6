#pragma once
// Asks a port whether a supported reader is there by the detection rule every caller uses
// (reader_detection.h): at 115200 bit/s the detection frame, the reply judged by the same rule,
// the port closed again. Only that frame, never more. Asynchronous: many ports are asked at
// once and nothing waits in a nested event loop. A port another program holds (the device
// lock) is busy and never touched.
#include <QObject>
#include <QTimer>
#include <vector>

#include "updater/core/reader_detection.h"

namespace zel::platform {
class TComPort;
}

namespace zel::line {

class PresenceProbe : public QObject {
    Q_OBJECT
public:
    // One attempt of 1000 ms, not the described two of 4000: a reader answers within
    // milliseconds, and the line asks every free port again each cycle, so a silent port must
    // not hold its cycle for eight seconds.
    static constexpr zel::reader::DetectionPlan kPlan{1, 1000};

    explicit PresenceProbe(int port, QObject* parent = nullptr);
    ~PresenceProbe() override;

    int Port() const { return FPort; }
    // Opens the port and sends the frame; Done follows once (also for a port that did not open).
    void Start();

signals:
    void Done(int port, TPortAnswer answer);

private:
    void OnBytes();
    void Send();
    // The reply of the attempt, complete or as far as it came.
    void Judge();
    void Finish(TPortAnswer answer);

    int FPort;
    zel::platform::TComPort* FCom = nullptr;
    QTimer FTimeout;
    zel::reader::Detection FDetection{kPlan};
    std::vector<unsigned char> FReply;
    bool FDone = false;
};

}  // namespace zel::line
