#include "tests/support/full_journal.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace zel::test {

namespace {

// The queue's bound is the receiver's (net.unix.max_dgram_qlen), but each sender's send buffer
// holds its datagrams until they are read: one sender may run out of its own room first, so
// new senders are taken until the queue refuses a fresh one.
constexpr int kMostSenders = 256;

}  // namespace

FullJournal::FullJournal(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    FSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return;
    const char datagram[] = "MESSAGE=filling\n";
    for (int s = 0; s < kMostSenders && !FFull; ++s) {
        const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (sender < 0) return;
        FSenders.push_back(sender);
        for (bool first = true;; first = false) {
            if (::sendto(sender, datagram, sizeof(datagram) - 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address),
                         sizeof(address)) >= 0) {
                ++FQueued;
                continue;
            }
            if (errno != EAGAIN) return;
            FFull = first;
            break;
        }
    }
}

FullJournal::~FullJournal()
{
    for (int sender : FSenders) ::close(sender);
    if (FSocket >= 0) ::close(FSocket);
}

}  // namespace zel::test
