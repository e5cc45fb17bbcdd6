#pragma once
// A line this project adds to the system's own log lines (an "NG:" cause, a "Hint:"), in
// both languages: a technician reads the Japanese line, which comes first; the English line
// stays as it was for whoever searches logs and reports for it (a report's cause is the
// English line).
#include <QString>
#include <QStringList>

namespace zel::platform {

struct TwoLanguageLine {
    QString japanese;
    QString english;

    // The lines in the order they are written.
    QStringList Lines() const { return {japanese, english}; }
};

}  // namespace zel::platform
