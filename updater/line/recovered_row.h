#pragma once
// A reader a killed line left in boot mode, shown by the next start as a row of its own: the
// run as its record tells it, ended, with the rewrite-mode action offered, and its port held for
// that action as after a run of this line that left its reader in boot mode. Pure.
#include <QJsonObject>
#include <memory>

#include "updater/core/run_report.h"
#include "updater/line/line_runner.h"
#include "updater/line/presence.h"

struct RecoveredRow {
    LinePresence presence;                  // presence.reader points at reader
    std::unique_ptr<StationReader> reader;  // the ended run, from the record
};

// The row of a recovered record (reader: the record's reader object) with the presence id.
RecoveredRow RecoveredRowOf(const QJsonObject& record, const zel::RunReport& reader, int id);

// Holds the port for the rewrite by hand, as a run that left its reader in boot mode does: polled
// again only after the boot-mode pause (headless) or when a person asks (the window), its row
// gone on removal or hang-up. False, and nothing changed, when something is under way there (a
// probe, a run, a reader found).
bool HoldForRewrite(zel::line::PortPresence& port, int64_t nowMs);
