#pragma once
// The requests to end that come from outside: SIGTERM, SIGINT and SIGHUP (a closed terminal).
// They are caught, never acted on inside the handler: the program hears of them on its GUI
// thread through Received(), or asks Pending() where it processes no events, and then ends
// its work cleanly itself.
#include <QObject>

namespace zel::platform {

class StopSignals : public QObject {
    Q_OBJECT
public:
    // Catches the three signals from now on; a signal the program was started with set to
    // be ignored (nohup, a background job) stays ignored. Call once, after the application
    // object exists. Returns the one instance.
    static StopSignals* Install();
    static StopSignals* Instance();

    // The first signal caught and not yet taken, or 0. Safe at any time, also where no
    // events are processed.
    static int Pending();

    // How many signals were caught so far, and the last one (0: none): a program that goes on
    // after the first (a line that drains) asks these for a second.
    static int Caught();
    static int Last();

    // "SIGTERM", "SIGINT", "SIGHUP", or "signal n".
    static QString Name(int signalNumber);

    // A descriptor that becomes readable once a signal is pending (-1 when not installed):
    // fixed pauses wait on it so that they end early.
    static int WakeDescriptor();

    // Ends the process at once with code, after the caller has done its own clean-up:
    // standard output and error are flushed and the log file closed; no destructor runs.
    [[noreturn]] static void EndProcess(int code);

signals:
    // Emitted on the GUI thread for the first signal; later ones are not reported again.
    void Received(int signalNumber);

private:
    explicit StopSignals(QObject* parent);
    void OnReadable();
};

}  // namespace zel::platform
