/*
 * Turns asynchronous stop signals into something that both the event loop and polling code can
 * see. The handler stores the signal number in atomics and writes a byte to a pipe; a socket
 * notifier on the read end then emits Received once. Code that runs no event loop can read the
 * atomics or wait on the same pipe.
 */
#include "platform/process/stop_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>

#include "platform/log/log_mirror.h"
#include <atomic>
#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zel::platform {

namespace {

std::atomic<int> gPending{0};
std::atomic<int> gCaught{0};
std::atomic<int> gLast{0};
int gPipe[2] = {-1, -1};
StopSignals* gInstance = nullptr;
bool gReported = false;

#ifdef Q_OS_UNIX
void OnSignal(int number)
{
    int expected = 0;
    // Succeeds only while the value is 0, so the first signal stays: SIGINT (2) followed by
    // SIGTERM (15) leaves gPending at 2 and gLast at 15.
    gPending.compare_exchange_strong(expected, number);
    gLast.store(number);
    gCaught.fetch_add(1);
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
}

void Catch(int number)
{
    struct sigaction previous {};
    // An inherited SIG_IGN is left in place, except for SIGTERM, which is caught regardless.
    if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN && number != SIGTERM) return;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
}
#endif

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {}

StopSignals* StopSignals::Install()
{
    if (gInstance) return gInstance;
    gInstance = new StopSignals(QCoreApplication::instance());
#ifdef Q_OS_UNIX
    // The pipe must exist before the handlers are set, since they write to it; O_NONBLOCK keeps a
    // full pipe from blocking a handler.
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, gInstance);
        connect(notifier, &QSocketNotifier::activated, gInstance, &StopSignals::OnReadable);
        Catch(SIGTERM);
        Catch(SIGINT);
        Catch(SIGHUP);
    }
#endif
    return gInstance;
}

StopSignals* StopSignals::Instance()
{
    return gInstance;
}

int StopSignals::Pending()
{
    return gPending.load();
}

int StopSignals::Caught()
{
    return gCaught.load();
}

int StopSignals::Last()
{
    return gLast.load();
}

int StopSignals::WakeDescriptor()
{
    return gPipe[0];
}

QString StopSignals::Name(int signalNumber)
{
#ifdef Q_OS_UNIX
    switch (signalNumber) {
        case SIGTERM:
            return QStringLiteral("SIGTERM");
        case SIGINT:
            return QStringLiteral("SIGINT");
        case SIGHUP:
            return QStringLiteral("SIGHUP");
        default:
            break;
    }
#endif
    return QStringLiteral("signal %1").arg(signalNumber);
}

void StopSignals::EndProcess(int code)
{
    LogMirror::Close();
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit runs no atexit handlers or static destructors and need not flush stdio, hence the
    // explicit flushes above.
    std::_Exit(code);
}

void StopSignals::OnReadable()
{
#ifdef Q_OS_UNIX
    // The pipe stays readable (nothing is drained) so that fixed pauses keep ending early;
    // the notifier has done its work once.
    if (auto* notifier = qobject_cast<QSocketNotifier*>(sender())) notifier->setEnabled(false);
#endif
    if (gReported) return;
    gReported = true;
    emit Received(gPending.load());
}

}  // namespace zel::platform
