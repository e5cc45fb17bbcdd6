/*
 * Runs the updater in its watching mode through a ProgramRun and reads back what it did from two
 * sides. Start must come first; after it, WaitForLine, Count and Events search the whole output
 * gathered so far, while Records, PendingFolders and Log read the files below the data folder
 * given at construction. The file readers need no running process, so they also serve after
 * Finish.
 */
#include "tests/support/line_process.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "tests/support/paths.h"

namespace zel::test {

namespace {

constexpr int kStartDeadlineMs = 30000;

}  // namespace

LineProcess::LineProcess(QString dataHome, QString journalSocket)
    : FDataHome(std::move(dataHome)), FJournal(std::move(journalSocket))
{
}

// A false result may leave the program running, if it started but did not announce its watch in
// time; FRun still owns it and ends it when destroyed.
bool LineProcess::Start(const QStringList& args)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_DATA_HOME"), FDataHome);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZEL_JOURNAL_SOCKET"), FJournal);
    env.insert(QStringLiteral("ZEL_LINE_INSTANCE"), QStringLiteral("bench1"));
    // These variables override inherited ones, and ZEL_UNATTENDED is taken out so that the setting
    // of the surrounding test run does not reach the program.
    if (!FRun.Start(BuiltProgram(QStringLiteral("ZELFWUpdate")),
                    QStringList{QStringLiteral("--auto"), QStringLiteral("--watch")} + args, env,
                    {QStringLiteral("ZEL_UNATTENDED")}))
        return false;
    return FRun.WaitForOutput(QStringLiteral(" - watching "), kStartDeadlineMs);
}

// Searches the output from its beginning, so a line printed before the call counts too.
bool LineProcess::WaitForLine(const QString& pattern, int deadlineMs)
{
    const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < deadlineMs) {
        if (re.match(FRun.Output()).hasMatch()) return true;
        // Returns as soon as output comes, or after a short while without any.
        FRun.WaitForOutput(QStringLiteral("\x01never"), 200);
    }
    // A last look catches a line that came during the final wait; with a deadline of 0 it is the
    // only look.
    return re.match(FRun.Output()).hasMatch();
}

int LineProcess::Count(const QString& pattern)
{
    int n = 0;
    for (auto it = QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(Output()); it.hasNext();
         it.next())
        ++n;
    return n;
}

std::vector<QJsonObject> LineProcess::Events(const QString& event)
{
    std::vector<QJsonObject> records;
    // A line such as "...Z COM3 finished {...}" gives the part in braces. The event name goes into
    // the pattern unescaped.
    const QRegularExpression re(QStringLiteral("^\\S+Z COM\\d+ %1 (\\{.*\\})$").arg(event),
                                QRegularExpression::MultilineOption);
    // Text in braces that is not valid JSON becomes an empty object, so the number of records
    // still equals the number of matching lines.
    for (auto it = re.globalMatch(Output()); it.hasNext();)
        records.push_back(QJsonDocument::fromJson(it.next().captured(1).toUtf8()).object());
    return records;
}

QString LineProcess::DataFolder() const
{
    // build/bin holds a file named like the folder beside the program: the fallback applies.
    return FDataHome + QStringLiteral("/NORVEK/ZELFWUpdate");
}

QString LineProcess::RecordsFile(int daysFromToday) const
{
    // Days are counted in UTC, so -1 names yesterday's file even where the local date differs.
    return DataFolder() + QStringLiteral("/records/ZELFWUpdate-%1.jsonl")
                              .arg(QDateTime::currentDateTimeUtc().date().addDays(daysFromToday).toString(Qt::ISODate));
}

std::vector<QJsonObject> LineProcess::Records() const
{
    std::vector<QJsonObject> lines;
    // Names carry the date as year, month, day, so sorting by name is sorting by day.
    const QDir records(DataFolder() + QStringLiteral("/records"));
    // A test that runs across midnight UTC finds its records in two files.
    for (const QString& name : records.entryList({QStringLiteral("ZELFWUpdate-*.jsonl")}, QDir::Files, QDir::Name)) {
        QFile file(records.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

QStringList LineProcess::PendingFolders() const
{
    // Hidden folders are listed too; a missing line-pending folder gives an empty list.
    return QDir(DataFolder() + QStringLiteral("/line-pending"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

QString LineProcess::Log() const
{
    QFile file(DataFolder() + QStringLiteral("/ZELFWUpdate.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace zel::test
