#pragma once
// The system journal, spoken to in its native protocol: one datagram per entry to its socket
// ($ZEL_JOURNAL_SOCKET, else /run/systemd/journal/socket). An entry too large for a datagram
// travels in a sealed memory file passed along with an empty datagram.
#include <QByteArray>
#include <QString>

namespace zel::platform {

// The socket path entries go to.
QString JournalSocketPath();
// Sends one entry (built by JournalDatagram). False, with the reason, when there is no journal
// to send to or it refused; the caller says so once and goes on.
bool SendToJournal(const QByteArray& datagram, QString* error);

}  // namespace zel::platform
