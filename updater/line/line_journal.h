#pragma once
// The line's records sent to the system journal, one entry each, never waiting for it: an
// entry the journal cannot take at once is dropped and said, in the log file. A journal
// that is not there at all (a container, a machine without journald) is said once, since
// then every entry would be; a journal that is there but full drops entries one by one, and
// each drop is said with the reader it was about, so that whoever reconciles the journal with
// the records files knows which readers to take from the files. There is at most one such
// line per finished reader: never a flood.
#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/log/journal.h"

// The log file's line for an entry that was not sent; nothing when none is due (the journal is
// absent and that was said already). who: the reader the entry was about (RecordWho);
// dropped: the entries dropped so far, this one included.
std::optional<QString> JournalNotice(zel::platform::JournalFailure failure, const QString& who, const QString& error,
                                     int dropped, bool absenceSaid);

class LineJournal {
public:
    // Sends the entry; false when it was not sent (the log file says so as JournalNotice
    // decides).
    bool Send(const QByteArray& datagram, const QString& who);
    int Dropped() const { return FDropped; }

private:
    int FDropped = 0;
    bool FAbsenceSaid = false;
};
