/*
 * Writes log lines to standard output and, stamped with the local time, to a file. The public
 * methods that touch the shared State() take its lock first; the helpers take none and count on it
 * being held. WriteToFileOnly queues its lines while no path is set, and Open writes them out.
 * Close empties the path, so Write then reaches standard output alone and WriteToFileOnly queues
 * again.
 */
#include "platform/log_mirror.h"

#include "platform/progress.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cstdio>
#include <mutex>

namespace zel::platform {

namespace {

struct MirrorState {
    std::mutex lock;
    QString path;  // empty: standard output only
    QFile file;
    QList<QByteArray> early;  // file-only lines from before Open
};

// Once this many are waiting, later lines are dropped: the earliest are the ones kept.
constexpr qsizetype kEarlyLines = 300;

MirrorState& State()
{
    static MirrorState state;
    return state;
}

void WriteStdout(const QByteArray& line)
{
    Progress::BeforeLogLine();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    Progress::AfterLogLine();
}

bool OpenForAppend(MirrorState& state)
{
    state.file.setFileName(state.path);
    return state.file.open(QIODevice::WriteOnly | QIODevice::Append);
}

// The file never grows past the limit: before a line would cross it, the file becomes
// "<file>.1" (replacing an older one) and a new file is started.
void RotateIfNeeded(MirrorState& state, qint64 comingBytes)
{
    // At 1048500 bytes a line of 100 would make 1048600, over the 1048576 allowed, so the file is
    // rotated first. An empty file takes a line of any length, as rotating it would gain no room.
    if (state.file.size() == 0 || state.file.size() + comingBytes <= LogMirror::kRotateBytes) return;
    state.file.close();
    const QString older = state.path + QStringLiteral(".1");
    // QFile::rename does not replace an existing file, so the older copy has to go first.
    QFile::remove(older);
    QFile::rename(state.path, older);
    OpenForAppend(state);
}

void WriteFile(MirrorState& state, const QByteArray& line)
{
    if (state.path.isEmpty()) return;
    if (!state.file.isOpen() && !OpenForAppend(state)) return;  // unwritable: the line still went to standard output
    const QByteArray stamped =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8() + line + '\n';
    RotateIfNeeded(state, stamped.size());
    if (!state.file.isOpen()) return;
    state.file.write(stamped);
    state.file.flush();
}

}  // namespace

void LogMirror::Open(const QString& logFilePath)
{
    MirrorState& state = State();
    const std::lock_guard<std::mutex> guard(state.lock);
    state.file.close();
    state.path = logFilePath;
    OpenForAppend(state);
    // WriteFile stamps these with the time of Open, not the time they were logged.
    for (const QByteArray& line : state.early) WriteFile(state, line);
    state.early.clear();
}

void LogMirror::Write(const QString& line)
{
    Write(line, line.startsWith(QLatin1String("NG")) ? TerminalTone::Ng : TerminalTone::Plain);
}

void LogMirror::Write(const QString& line, TerminalTone tone)
{
    MirrorState& state = State();
    const std::lock_guard<std::mutex> guard(state.lock);
    const QByteArray bytes = line.toUtf8();
    WriteStdout(InTone(bytes, tone, UseColour()));
    WriteFile(state, bytes);
}

void LogMirror::Write(const TwoLanguageLine& line)
{
    // No lock is taken here: Write takes it for each text, and a std::mutex must not be locked
    // twice by one thread.
    for (const QString& text : line.Lines()) Write(text);
}

void LogMirror::WriteToFileOnly(const QString& line)
{
    MirrorState& state = State();
    const std::lock_guard<std::mutex> guard(state.lock);
    if (state.path.isEmpty()) {
        if (state.early.size() < kEarlyLines) state.early.append(line.toUtf8());
        return;
    }
    WriteFile(state, line.toUtf8());
}

QString LogMirror::TaggedName(const QString& logFilePath)
{
    QString tag = qEnvironmentVariable("ZEL_LOG_TAG");
    // Dots and slashes go too, so the tag can neither change the folder nor add an extension:
    // "../a 1" becomes "a1".
    tag.removeIf([](QChar c) { return !(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')); });
    if (tag.isEmpty()) return logFilePath;
    const qsizetype dot = logFilePath.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = logFilePath.lastIndexOf(QLatin1Char('/'));
    // A dot before the last slash belongs to a folder: with tag A1, "logs.d/run" becomes
    // "logs.d/run-A1", while "logs/run.log" becomes "logs/run-A1.log". With neither character both
    // positions are -1 and the tag goes at the end.
    if (dot <= slash) return logFilePath + QLatin1Char('-') + tag;
    return logFilePath.left(dot) + QLatin1Char('-') + tag + logFilePath.mid(dot);
}

void LogMirror::Close()
{
    MirrorState& state = State();
    const std::lock_guard<std::mutex> guard(state.lock);
    state.file.close();
    state.path.clear();
}

}  // namespace zel::platform
