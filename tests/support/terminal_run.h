#pragma once
// One of the built programs run with its standard output and error on a pseudo-terminal of
// its own, as on a person's terminal: what it writes there, escape sequences included, is
// read whole until it ends.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace zel::test {

struct TerminalRun {
    int exitCode = -1;  // -1: it did not start, crashed, or did not end in time (it is then killed)
    QByteArray output;  // everything written to the terminal
};

// The environment is this process's with the additions; names in remove are taken out.
TerminalRun RunOnTerminal(const QString& program, const QStringList& args, const QProcessEnvironment& additions,
                          const QStringList& remove, int deadlineMs);

}  // namespace zel::test
