/*
 * Rebuilds the row of an ended run from its stored record, and puts a port on hold so that the
 * rewrite can be done by hand. The two functions are independent: one fills a new row, the other
 * changes the state of an existing port.
 */
#include "updater/line/recovered_row.h"

RecoveredRow RecoveredRowOf(const QJsonObject& record, const zel::RunReport& reader, int id)
{
    RecoveredRow row;
    // Held on the heap so that presence.reader, set below to this object, stays valid when the row
    // is moved.
    row.reader = std::make_unique<StationReader>();
    StationReader& ended = *row.reader;
    ended.port = reader.port;
    ended.devicePath = QString::fromStdString(reader.device);
    ended.state = StationReader::State::Done;
    ended.report = reader;
    ended.model = QString::fromStdString(reader.model);
    ended.romBefore = QString::fromStdString(reader.romBefore);
    ended.chipBefore = QString::fromStdString(reader.chipBefore);

    LinePresence& p = row.presence;
    p.id = id;
    p.port = reader.port;
    const QJsonObject slot = record.value(QStringLiteral("slot")).toObject();
    p.slot = LineSlot{slot.value(QStringLiteral("serial")).toString().toStdString(),
                      slot.value(QStringLiteral("byId")).toString().toStdString(),
                      slot.value(QStringLiteral("byPath")).toString().toStdString()};
    if (record.value(QStringLiteral("label")).isString()) p.label = record.value(QStringLiteral("label")).toString();
    p.start = QDateTime::fromString(record.value(QStringLiteral("start")).toString(), Qt::ISODateWithMs);
    p.end = QDateTime::fromString(record.value(QStringLiteral("end")).toString(), Qt::ISODateWithMs);
    // Set whatever the record says: the caller has to pick records whose reader was left in boot
    // mode.
    p.phase = LinePresence::Phase::Finished;
    p.rewriteOffered = true;
    p.reader = &ended;
    return row;
}

bool HoldForRewrite(zel::line::PortPresence& port, int64_t nowMs)
{
    using zel::line::PortState;
    // The whole test comes before the first change, so a refusal leaves the port as it was. A
    // second call is refused too, as rowOpen is set by then.
    if (port.probing || port.rowOpen || (port.state != PortState::Absent && port.state != PortState::Seeking))
        return false;
    port.state = PortState::BootLeft;
    port.rowOpen = true;
    port.silentShown = false;
    port.appearedAt = -1;
    // The boot-mode pause, as after a run of this line that left its reader in boot mode.
    port.pollAt = port.timing.bootLeftPauseMs >= 0 ? nowMs + port.timing.bootLeftPauseMs : -1;
    port.unanswered = 0;
    return true;
}
