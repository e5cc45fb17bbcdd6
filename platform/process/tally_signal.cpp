/*
 * Turns SIGUSR1 into a Qt signal through a pipe: the handler writes one byte, a socket notifier
 * watches the read end, and OnReadable empties the pipe and emits Received.
 */
#include "platform/process/tally_signal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace zel::platform {
namespace {

int gPipe[2] = {-1, -1};
TallySignal* gInstance = nullptr;

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
}

void Unblock()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void HoldTallySignal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void IgnoreTallySignal()
{
    // Set before unblocking: a SIGUSR1 that arrived while blocked is then discarded instead of
    // ending the process.
    std::signal(SIGUSR1, SIG_IGN);
    Unblock();
}

TallySignal::TallySignal(QObject* parent) : QObject(parent) {}

TallySignal* TallySignal::Install()
{
    if (gInstance) return gInstance;
    gInstance = new TallySignal(QCoreApplication::instance());
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, gInstance);
        connect(notifier, &QSocketNotifier::activated, gInstance, &TallySignal::OnReadable);
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGUSR1, &action, nullptr);
    }
    // Comes after sigaction so that a held signal meets the handler, not the default action.
    Unblock();
    return gInstance;
}

void TallySignal::OnReadable()
{
    // Reading goes on until the non-blocking pipe is empty; bytes left behind would make the
    // notifier fire again.
    char buffer[64];
    while (::read(gPipe[0], buffer, sizeof buffer) > 0) emit Received();
}

}  // namespace zel::platform
