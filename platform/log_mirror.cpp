#include "platform/log_mirror.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <mutex>

namespace zel::platform {

namespace {

struct MirrorState {
    std::mutex lock;
    QString path;  // empty: standard output only
    QFile file;
};

MirrorState& State()
{
    static MirrorState state;
    return state;
}

void WriteStdout(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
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
    if (state.file.size() == 0 || state.file.size() + comingBytes <= LogMirror::kRotateBytes)
        return;
    state.file.close();
    const QString older = state.path + QStringLiteral(".1");
    QFile::remove(older);
    QFile::rename(state.path, older);
    OpenForAppend(state);
}

void WriteFile(MirrorState& state, const QByteArray& line)
{
    if (state.path.isEmpty())
        return;
    if (!state.file.isOpen() && !OpenForAppend(state))
        return;  // unwritable: the line still went to standard output
    const QByteArray stamped =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8() + line + '\n';
    RotateIfNeeded(state, stamped.size());
    if (!state.file.isOpen())
        return;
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
}

void LogMirror::Write(const QString& line)
{
    MirrorState& state = State();
    const std::lock_guard<std::mutex> guard(state.lock);
    const QByteArray bytes = line.toUtf8();
    WriteStdout(bytes);
    WriteFile(state, bytes);
}

void LogMirror::Close()
{
    MirrorState& state = State();
    const std::lock_guard<std::mutex> guard(state.lock);
    state.file.close();
    state.path.clear();
}

}  // namespace zel::platform
