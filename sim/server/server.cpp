#include "sim/server/server.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace zel::sim {
namespace {

// Split replies leave at least this far apart, so that a reader sees them byte by byte.
constexpr auto kSplitGap = std::chrono::microseconds(300);

}  // namespace

Server::Server(const SimOptions& options, PtyLine& line, int stopFd)
    : options_(options), line_(line), stopFd_(stopFd), model_(options.reader)
{
}

void Server::Run()
{
    const auto start = SteadyClock::now();
    const auto deadline = options_.maxSeconds > 0
                              ? start + std::chrono::duration_cast<SteadyClock::duration>(
                                            std::chrono::duration<double>(options_.maxSeconds))
                              : SteadyClock::time_point::max();
    for (;;) {
        const auto now = SteadyClock::now();
        if (now >= deadline)
            return;
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {line_.MasterFd(), POLLIN, 0}};
        // Only output that is due waits for the line to take it; a paced reply that is not
        // due yet waits in the poll time-out, or the loop would spin until it is.
        if (output_.DueCount(now) > 0)
            fds[1].events |= POLLOUT;
        const nfds_t count = line_.IsOpen() ? 2 : 1;
        if (poll(fds, count, PollTimeoutMs(now, deadline)) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN)
            return;
        if (!line_.IsOpen())
            continue;
        if (fds[1].revents & POLLIN)
            ReadInput(SteadyClock::now());
        if (line_.IsOpen())
            WriteDue(SteadyClock::now());
    }
}

int Server::PollTimeoutMs(SteadyClock::time_point now, SteadyClock::time_point deadline) const
{
    auto until = deadline;
    if (const auto due = output_.NextDue())
        until = std::min(until, *due);
    if (until == SteadyClock::time_point::max())
        return -1;
    if (until <= now)
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

void Server::ReadInput(SteadyClock::time_point now)
{
    uint8_t buffer[4096];
    const ssize_t n = read(line_.MasterFd(), buffer, sizeof buffer);
    if (n <= 0)
        return;
    if (hangupPending_) {
        // The line goes away while the program is talking: what it just sent is lost.
        hangupPending_ = false;
        output_ = OutputQueue();
        line_.HangUp();
        stats_.hungUp = true;
        stats_.faultsInjected.emplace_back("hangup");
        return;
    }
    // The speed now on the line is the speed these bytes were sent at.
    const uint32_t baud = line_.LineBaud();
    stats_.lastLineBaud = baud;
    stats_.bytesIn += static_cast<uint64_t>(n);
    auto perByte = options_.pace ? ByteTime(baud) : SteadyClock::duration::zero();
    // Paced, the last byte reaches the reader only after the whole chunk's wire time.
    inputDone_ = std::max(inputDone_, now) + perByte * n;
    const std::vector<uint8_t> reply = model_.Feed(buffer, static_cast<std::size_t>(n), baud);
    if (reply.empty())
        return;
    ++stats_.replies;
    if (options_.splitReplies) {
        perByte = std::max<SteadyClock::duration>(perByte, kSplitGap);
        if (stats_.faultsInjected.empty() || stats_.faultsInjected.back() != "split")
            stats_.faultsInjected.emplace_back("split");
    }
    output_.Add(reply, options_.pace ? inputDone_ : now, perByte);
    if (options_.hangupAfterReplies > 0 && stats_.replies == static_cast<uint64_t>(options_.hangupAfterReplies))
        hangupPending_ = true;
}

void Server::WriteDue(SteadyClock::time_point now)
{
    std::size_t due = output_.DueCount(now);
    if (options_.splitReplies)
        due = std::min<std::size_t>(due, 1);
    if (due == 0)
        return;
    std::vector<uint8_t> bytes = output_.Take(due);
    const ssize_t written = write(line_.MasterFd(), bytes.data(), bytes.size());
    const std::size_t sent = written > 0 ? static_cast<std::size_t>(written) : 0;
    stats_.bytesOut += sent;
    // The slave's input queue is full: the rest goes first in the next round.
    if (sent < bytes.size())
        output_.PutBack(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(sent), bytes.end()), now);
}

}  // namespace zel::sim
