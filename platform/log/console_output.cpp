#include "platform/log/console_output.h"

#include <atomic>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace zel::platform {

namespace {

std::atomic<bool> gLost[2] = {false, false};

std::atomic<bool>& LostFlag(ConsoleStream stream)
{
    return gLost[stream == ConsoleStream::Out ? 0 : 1];
}

}  // namespace

void IgnoreLostOutputSignals()
{
#ifdef Q_OS_UNIX
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool WriteConsole(ConsoleStream stream, const QByteArray& bytes)
{
    std::atomic<bool>& lost = LostFlag(stream);
    if (lost.load()) return false;
    FILE* file = stream == ConsoleStream::Out ? stdout : stderr;
    const size_t size = static_cast<size_t>(bytes.size());
    // A line-buffered stream may flush inside fwrite and still count the bytes as written;
    // the error flag is what tells.
    const bool written =
        std::fwrite(bytes.constData(), 1, size, file) == size && std::fflush(file) == 0 && !std::ferror(file);
    if (written) return true;
    // What stdio still holds of it would only fail again at exit.
    std::clearerr(file);
    lost.store(true);
    return false;
}

bool ConsoleLost(ConsoleStream stream)
{
    return LostFlag(stream).load();
}

}  // namespace zel::platform
