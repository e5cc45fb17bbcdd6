#pragma once
// SIGUSR1 as a request to say where a long run stands (the line's tally): caught, never acted
// on inside the handler; Received() is emitted on the GUI thread for each one.
#include <QObject>

namespace zel::platform {

class TallySignal : public QObject {
    Q_OBJECT
public:
    // Catches SIGUSR1 from now on. Call once, after the application object exists.
    static TallySignal* Install();

signals:
    void Received();

private:
    explicit TallySignal(QObject* parent);
    void OnReadable();
};

}  // namespace zel::platform
