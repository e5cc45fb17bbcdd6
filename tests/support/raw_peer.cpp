/*
 * Answers requests from the Qt event loop: the notifier fires when the line has input, OnReadable
 * gathers the bytes in FPending, cuts whole frames off its front, records each and writes back
 * what answer returns.
 */
#include "tests/support/raw_peer.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zel::test {

RawPeer::RawPeer() = default;

RawPeer::~RawPeer() = default;  // the notifier goes before the line it watches

bool RawPeer::Open(const QString& comDir, int number)
{
    FPty = std::make_unique<LinkedPty>(comDir, number);
    if (!FPty->Ready()) return false;
    // Without O_NONBLOCK the read loop in OnReadable would block the event loop once the line is
    // empty.
    fcntl(FPty->Master(), F_SETFL, fcntl(FPty->Master(), F_GETFL) | O_NONBLOCK);
    FNotifier = std::make_unique<QSocketNotifier>(FPty->Master(), QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
    return true;
}

void RawPeer::OnReadable()
{
    uint8_t buffer[256];
    ssize_t n;
    while ((n = read(FPty->Master(), buffer, sizeof buffer)) > 0) FPending.insert(FPending.end(), buffer, buffer + n);
    // A request is complete once its L + 7 bytes are in.
    while (FPending.size() >= 4 && FPending.size() >= std::size_t{FPending[3]} + 7) {
        // The fourth byte is L: with L = 2 the frame takes 9 bytes, and any further ones stay
        // pending.
        const Bytes request(FPending.begin(), FPending.begin() + FPending[3] + 7);
        FPending.erase(FPending.begin(), FPending.begin() + FPending[3] + 7);
        requests.push_back(request);
        const Bytes reply = answer(request);
        if (!reply.empty() && write(FPty->Master(), reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
            ADD_FAILURE() << "the peer could not write its reply";
    }
}

}  // namespace zel::test
