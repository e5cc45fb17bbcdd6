#include "platform/log/log_mirror.h"

#include "platform/log/console_output.h"
#include "platform/log/progress.h"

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
    bool fileFailed = false;  // a write to the file failed: it is not written again
    bool lostNoted = false;   // the file says that standard output was closed
};

constexpr qsizetype kEarlyLines = 300;

MirrorState& State()
{
    static MirrorState state;
    return state;
}

void WriteStdout(const QByteArray& line)
{
    Progress::BeforeLogLine();
    WriteConsole(ConsoleStream::Out, line + '\n');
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
    if (state.file.size() == 0 || state.file.size() + comingBytes <= LogMirror::kRotateBytes) return;
    state.file.close();
    const QString older = state.path + QStringLiteral(".1");
    QFile::remove(older);
    QFile::rename(state.path, older);
    OpenForAppend(state);
}

QByteArray Stamped(const QByteArray& line)
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8() + line + '\n';
}

// A log file that stops taking lines (a full disk, a file size limit) is said once on
// standard output; the run goes on without it.
void FileWriteFailed(MirrorState& state)
{
    const QString error = state.file.errorString();
    state.fileFailed = true;
    state.file.close();
    WriteStdout(QStringLiteral("ログファイルに書き込めません: %1").arg(state.path).toUtf8());
    WriteStdout(QStringLiteral("The log file %1 cannot be written (%2): the lines go on to standard output only")
                    .arg(state.path, error)
                    .toUtf8());
}

void WriteFile(MirrorState& state, const QByteArray& line)
{
    if (state.path.isEmpty() || state.fileFailed) return;
    if (!state.file.isOpen() && !OpenForAppend(state)) return;  // unwritable: the line still went to standard output
    const QByteArray stamped = Stamped(line);
    RotateIfNeeded(state, stamped.size());
    if (!state.file.isOpen()) return;
    if (state.file.write(stamped) != stamped.size() || !state.file.flush()) FileWriteFailed(state);
}

}  // namespace

void LogMirror::Open(const QString& logFilePath)
{
    MirrorState& state = State();
    const std::lock_guard<std::mutex> guard(state.lock);
    state.file.close();
    state.path = logFilePath;
    state.fileFailed = false;
    OpenForAppend(state);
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
    // Said once, whichever write found standard output gone (a station's worker lines go
    // there without this mirror).
    if (!state.lostNoted && ConsoleLost(ConsoleStream::Out) && !state.path.isEmpty()) {
        state.lostNoted = true;
        WriteFile(state, QByteArrayLiteral("Standard output was closed: the lines go on in this log file only"));
    }
}

void LogMirror::Write(const TwoLanguageLine& line)
{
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

void LogMirror::PassOn(const QByteArray& line)
{
    MirrorState& state = State();
    const std::lock_guard<std::mutex> guard(state.lock);
    WriteStdout(line);
}

QString LogMirror::FilePath()
{
    MirrorState& state = State();
    const std::lock_guard<std::mutex> guard(state.lock);
    return state.path;
}

QString LogMirror::TaggedName(const QString& logFilePath)
{
    QString tag = qEnvironmentVariable("ZEL_LOG_TAG");
    tag.removeIf([](QChar c) { return !(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')); });
    if (tag.isEmpty()) return logFilePath;
    const qsizetype dot = logFilePath.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = logFilePath.lastIndexOf(QLatin1Char('/'));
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
