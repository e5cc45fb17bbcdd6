#pragma once
// The line's tally: OK, NG, current, other model and running, as the operator sees it. A
// station's tally is read back from the day's records file, so a restart continues it.
#include <QByteArray>
#include <string>

#include "updater/core/run_report.h"

struct LineTally {
    int ok = 0, ng = 0, current = 0, otherModel = 0, running = 0;
    // Records of this line the day's file does not hold: lost, and waiting to be written.
    // Counted by the running line only; the readers they are about count above all the same.
    int notWritten = 0, waiting = 0;
    bool operator==(const LineTally&) const = default;
};

// The records of that station after its last shift marker; lines that are not whole records
// (garbage, another station's, the torn end of a file) are skipped.
LineTally TallyOfRecords(const QByteArray& fileContents, const std::string& station);
// Counts one finished reader.
void AddToTally(LineTally& tally, const zel::RunReport& reader);
// "OK 2 / NG 2 / 最新 1 / 対応外 1", and " / 実行中 1" while readers are running, " / 記録できず 1"
// while records are lost and " / 記録待ち 2" while records wait; a line whose records are all
// written keeps the text it always had.
std::string TallyText(const LineTally& tally);
