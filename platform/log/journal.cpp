/*
 * Sends one finished entry to the journal's Unix socket and reports the reason when that fails.
 * SendToJournal builds the address, opens a socket for this one call and tries the entry as a
 * plain datagram. When the kernel finds it too large or lacks buffer space, SendThroughMemoryFile
 * passes it as a file descriptor over the same socket. KindOf sorts a failed send's errno into a
 * kind of failure. No connection is kept between calls, so a journal that comes back is found by
 * the next entry.
 */
#include "platform/log/journal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace zel::platform {

namespace {

QString Errno(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool Fail(QString* error, const QString& why)
{
    // The reason is optional. The fixed false lets callers report and leave in one return
    // statement.
    if (error) *error = why;
    return false;
}

// What a send's errno says about the journal.
JournalFailure KindOf(int error)
{
    // EAGAIN is how a send that may not wait reports a full queue. The group after it means that
    // the path leads to no datagram socket this process can reach.
    switch (error) {
        case EAGAIN:
            return JournalFailure::Full;
        case ENOENT:
        case ECONNREFUSED:
        case ENOTSOCK:
        case EPROTOTYPE:
        case ENOTDIR:
        case EACCES:
            return JournalFailure::Absent;
        default:
            return JournalFailure::Refused;
    }
}

// The entry in a sealed memory file, its descriptor passed with an empty datagram: how the
// journal takes entries larger than a datagram may be.
bool SendThroughMemoryFile(int sock, const sockaddr_un& address, socklen_t length, const QByteArray& datagram,
                           QString* error, JournalFailure* failure)
{
    *failure = JournalFailure::Refused;
    // Without MFD_ALLOW_SEALING the F_ADD_SEALS call below would fail.
    const int memory = ::memfd_create("zel-journal", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memory < 0)
        return Fail(error, QStringLiteral("the entry is too large and no memory file: %1").arg(Errno(errno)));
    qsizetype done = 0;
    while (done < datagram.size()) {
        // write may take only part of the bytes, so the loop goes on from done until everything is
        // in the file.
        const ssize_t n = ::write(memory, datagram.constData() + done, static_cast<size_t>(datagram.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved first because close may change it before the message is built.
            const int why = errno;
            ::close(memory);
            return Fail(error, QStringLiteral("the memory file cannot be written: %1").arg(Errno(why)));
        }
        done += n;
    }
    // From here on nobody can change the content or size, this process included, so all the bytes
    // must be written before. F_SEAL_SEAL fixes the set of seals itself.
    if (::fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        const int why = errno;
        ::close(memory);
        return Fail(error, QStringLiteral("the memory file cannot be sealed: %1").arg(Errno(why)));
    }
    // The union gives the byte buffer the alignment that a cmsghdr needs.
    union {
        cmsghdr header;
        char space[CMSG_SPACE(sizeof(int))];
    } control{};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_un*>(&address);
    message.msg_namelen = length;
    message.msg_control = control.space;
    // Must be set before CMSG_FIRSTHDR, which returns null when the length has no room for a
    // header.
    message.msg_controllen = sizeof(control.space);
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN leaves out the padding at the end that CMSG_SPACE counts: on 64-bit Linux 20 bytes
    // against 24 for one descriptor.
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &memory, sizeof(int));
    ssize_t sent = -1;
    for (;;) {
        sent = ::sendmsg(sock, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0 || errno != EINTR) break;
    }
    // Closing our descriptor is right even after a successful send: the message in flight holds
    // its own reference to the file.
    const int why = errno;
    ::close(memory);
    if (sent < 0) {
        *failure = KindOf(why);
        return Fail(error, QStringLiteral("the journal refused the entry: %1").arg(Errno(why)));
    }
    return true;
}

}  // namespace

QString JournalSocketPath()
{
    const QString path = qEnvironmentVariable("ZEL_JOURNAL_SOCKET");
    return path.isEmpty() ? QStringLiteral("/run/systemd/journal/socket") : path;
}

bool SendToJournal(const QByteArray& datagram, QString* error, JournalFailure* failure)
{
    JournalFailure ignored = JournalFailure::None;
    // Lets the code below set the kind without testing for null each time.
    if (!failure) failure = &ignored;
    *failure = JournalFailure::Absent;
    const QString path = JournalSocketPath();
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A name that fills sun_path completely is turned away too, since the ending zero needs a
    // byte.
    if (name.isEmpty() || name.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return Fail(error, QStringLiteral("the journal socket name %1 is too long").arg(path));
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    // Counts the family field, the name and its ending zero: on Linux 2 + 27 + 1 = 30 for the
    // default path.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        *failure = JournalFailure::Refused;
        return Fail(error, QStringLiteral("no socket for the journal: %1").arg(Errno(errno)));
    }
    // Never waits: a journal that has stopped reading would otherwise hold the line's event
    // loop (its signals, its new readers) for every entry.
    ssize_t sent = -1;
    for (;;) {
        sent = ::sendto(sock, datagram.constData(), static_cast<size_t>(datagram.size()), MSG_NOSIGNAL | MSG_DONTWAIT,
                        reinterpret_cast<const sockaddr*>(&address), length);
        if (sent >= 0 || errno != EINTR) break;
    }
    bool ok = sent >= 0;
    // These two errors concern the entry's size or buffer space, not the journal, so the memory
    // file gets a try before the entry is given up.
    if (!ok && (errno == EMSGSIZE || errno == ENOBUFS)) {
        ok = SendThroughMemoryFile(sock, address, length, datagram, error, failure);
    } else if (!ok) {
        const int why = errno;
        *failure = KindOf(why);
        Fail(error, *failure == JournalFailure::Full
                        ? QStringLiteral("the journal at %1 takes no more entries now: %2").arg(path, Errno(why))
                        : QStringLiteral("the journal at %1 cannot be reached: %2").arg(path, Errno(why)));
    }
    // Clears the kind set in advance, here or in SendThroughMemoryFile.
    if (ok) *failure = JournalFailure::None;
    ::close(sock);
    return ok;
}

}  // namespace zel::platform
