#pragma once
// One finished reader of the line mode as the plant keeps it: a line of the day's records
// file (the report's reader object plus where, when and with what it was updated), the shift
// marker that restarts a station's tally, and the same fields as a system journal entry in the
// journal's native datagram protocol. Pure: nothing here touches a file or a socket.
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "updater/core/run_report.h"

// The slot a reader was connected at: the adapter's serial number and its by-id and by-path
// names; "" when unknown.
struct LineSlot {
    std::string serial, byId, byPath;
};

struct LineRecordContext {
    std::string program = "ZELFWUpdate", version, image, imageCrc, host, station;  // station = instance name
    LineSlot slot;
    std::optional<std::string> label;  // none: the record has "label": null
    std::string start, end;            // UTC ISO 8601 with milliseconds and Z: 2026-12-15T21:04:05.123Z
    // Written by a later start of the line from the work a line left behind when it was
    // killed (or lost power) before it could write the record itself.
    bool recovered = false;
};

// The record of one reader: ReportToJson's object with the context's fields added.
QJsonObject LineRecord(const zel::RunReport& reader, const LineRecordContext& context);
// The record as one line of the records file: compact JSON and '\n'.
QByteArray LineRecordLine(const QJsonObject& record);
// {"shift":"reset","station":...,"at":...,"host":...}: the station's tally starts again after it.
QJsonObject ShiftMarker(const std::string& station, const std::string& at, const std::string& host);
// "ZELFWUpdate-2026-12-15.jsonl": the file of that UTC date.
std::string RecordFileName(const QDateTime& utc);
// A time as records write it: UTC, milliseconds, Z.
std::string RecordTime(const QDateTime& time);

// The journal entry of a record: MESSAGE (the verdict line), MESSAGE_ID, PRIORITY,
// SYSLOG_IDENTIFIER, then every record field as ZEL_<UPPER_SNAKE> (romVersionBefore →
// ZEL_ROM_VERSION_BEFORE, slot.byId → ZEL_SLOT_BY_ID, advice → its lines joined by "\n");
// a null or absent field is left out.
std::vector<std::pair<std::string, std::string>> JournalFields(const QJsonObject& record, const zel::RunReport& reader);
// The fields in the journal's native protocol: KEY=value\n, or for a value holding a newline
// or another control byte KEY\n, its length as 64-bit little-endian, the value and \n.
QByteArray JournalDatagram(const std::vector<std::pair<std::string, std::string>>& fields);
// 6 (informational) for OK and current, 3 (error) for NG and interrupted, 4 (warning) for
// anything else.
int JournalPriority(const zel::RunReport& reader);

// Every line-mode record in the journal carries this id.
inline constexpr const char* kLineMessageId = "d6886315156d4bc9ac9e9d581e7ceb3a";
