/*
 * Sends records to the system journal and words the log line for those that fail. Send counts the
 * drops and remembers whether the absence was said; JournalNotice decides from these whether a
 * line is due.
 */
#include "updater/line/line_journal.h"

#include "platform/log/log_mirror.h"

using zel::platform::JournalFailure;

std::optional<QString> JournalNotice(JournalFailure failure, const QString& who, const QString& error, int dropped,
                                     bool absenceSaid)
{
    switch (failure) {
        case JournalFailure::None:
            return std::nullopt;
        case JournalFailure::Absent:
            if (absenceSaid) return std::nullopt;
            return QStringLiteral("The system journal does not take the records: %1; the records file holds them")
                .arg(error);
        case JournalFailure::Full:
        case JournalFailure::Refused:
            break;
    }
    return QStringLiteral("Journal: the entry of %1 was dropped (%2 dropped so far); the records file holds it: %3")
        .arg(who)
        .arg(dropped)
        .arg(error);
}

bool LineJournal::Send(const QByteArray& datagram, const QString& who)
{
    QString error;
    JournalFailure failure = JournalFailure::None;
    if (zel::platform::SendToJournal(datagram, &error, &failure)) return true;
    // An absent journal is not counted, so the number in the notice covers only entries a present
    // journal did not take.
    if (failure != JournalFailure::Absent) ++FDropped;
    const std::optional<QString> notice = JournalNotice(failure, who, error, FDropped, FAbsenceSaid);
    // Set after the notice is made; set earlier, the first absence would never be said.
    if (failure == JournalFailure::Absent) FAbsenceSaid = true;
    if (notice) zel::platform::LogMirror::WriteToFileOnly(*notice);
    return false;
}
