#pragma once
// The system journal, spoken to in its native protocol: one datagram per entry to its socket
// ($ZEL_JOURNAL_SOCKET, else /run/systemd/journal/socket). An entry too large for a datagram
// travels in a sealed memory file passed along with an empty datagram. Nothing here waits: an
// entry the journal cannot take at once is not sent.
#include <QByteArray>
#include <QString>

namespace zel::platform {

// Why an entry was not sent: no journal listens there (a container, a machine without
// journald); the journal's queue is full (it has stopped reading, or reads slowly), so the
// entry would have had to wait; or it refused the entry otherwise.
enum class JournalFailure { None, Absent, Full, Refused };

// The socket path entries go to.
QString JournalSocketPath();
// Sends one entry (built by JournalDatagram) without waiting. False, with the reason and its
// kind, when it was not sent.
bool SendToJournal(const QByteArray& datagram, QString* error, JournalFailure* failure = nullptr);

}  // namespace zel::platform
