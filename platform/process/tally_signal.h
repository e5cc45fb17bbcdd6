#pragma once
// SIGUSR1 as a request to say where a long run stands (the line's tally): caught, never acted
// on inside the handler; Received() is emitted on the GUI thread for each one.
#include <QObject>

namespace zel::platform {

// SIGUSR1 reaches every process of a service (`systemctl kill -s SIGUSR1` without
// --kill-whom=main) and, by default, ends the process it reaches. So a program blocks it as
// its first act (HoldTallySignal), and then either catches it (TallySignal::Install, the line)
// or ignores it for good (IgnoreTallySignal, everything else: the processes a line starts
// inherit that).
void HoldTallySignal();
void IgnoreTallySignal();

class TallySignal : public QObject {
    Q_OBJECT
public:
    // Catches SIGUSR1 from now on (one held since the start is taken now). Call once, after
    // the application object exists.
    static TallySignal* Install();

signals:
    void Received();

private:
    explicit TallySignal(QObject* parent);
    void OnReadable();
};

}  // namespace zel::platform
