#pragma once
// What the line says about records that the day's file does not hold (yet): each record held
// back by a failure and each one lost gets a line of its own naming its reader, so that the
// plant can find every reader its files miss; a lock held by someone else is said once while
// it lasts; the window keeps a warning up while any record is lost or waiting. Pure texts.
#include <QByteArray>
#include <QString>
#include <cstddef>

#include "platform/log/two_language_line.h"

// Who a record line is about, as the lines name it: the port, then the label, the adapter's
// serial number and the device where known ("COM3 (label SN-0042, S/N A10K3XQ2,
// /dev/ttyUSB2)"); a shift marker names itself.
zel::platform::TwoLanguageLine RecordWho(const QByteArray& line);

// A record a failure holds back (a folder or a link where the file should be, a full disk):
// kept, and tried again.
zel::platform::TwoLanguageLine HeldRecordNotice(const QByteArray& line, const QString& error);

// Why a record is lost to this line: the queue of waiting records was full, or the line ended
// with it still unwritten after its last attempt.
enum class RecordLoss { QueueFull, LineEnded };
// A lost record. keptIn: the folder its copy stays in for the next start ("" for none).
zel::platform::TwoLanguageLine LostRecordNotice(const QByteArray& line, RecordLoss loss, const QString& error,
                                                const QString& keptIn);

// Another process holds the records file's lock: said once when records begin to wait.
zel::platform::TwoLanguageLine LockedNotice(const QString& error);
// The records that waited are all written now.
zel::platform::TwoLanguageLine CaughtUpNotice(std::size_t written);

// The window's lasting warning, Japanese first: 「記録ファイルに書き込めなかった記録: 2件 / Records
// not written: 2」; empty while every record is written.
QString RecordWarningText(int lost, int waiting);
