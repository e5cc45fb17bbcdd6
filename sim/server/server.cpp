#include "sim/server/server.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace zel::sim {
namespace {

// Split replies leave at least this far apart, so that a reader sees them byte by byte.
constexpr auto kSplitGap = std::chrono::microseconds(300);
// Paced: how long before a due byte, and after handing the program a reply, the stand-in
// polls instead of sleeping.
constexpr auto kSpinAhead = std::chrono::microseconds(500);
constexpr auto kSpinAfterHandover = std::chrono::milliseconds(2);
// Each poll then naps this long: short enough to stay awake, long enough to leave the
// processor to the program when both share one.
constexpr auto kSpinNap = std::chrono::microseconds(20);

uint64_t Micros(SteadyClock::duration d)
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

}  // namespace

Server::Server(const SimOptions& options, PtyLine& line, int stopFd, TranscriptFile& transcript,
               uint64_t linkCreatedEpochMs)
    : options_(options),
      line_(line),
      stopFd_(stopFd),
      transcript_(transcript),
      model_(std::make_unique<ReaderModel>(options.reader)),
      replies_(std::chrono::milliseconds(options.adapterLatencyMs)),
      connected_(!options.disconnected)
{
    stats_.linkCreatedEpochMs = linkCreatedEpochMs;
}

LineStats Server::Stats() const
{
    LineStats stats = stats_;
    stats.adapter = replies_.Adapter();
    return stats;
}

void Server::Run(const std::function<void()>& onSnapshot)
{
    const auto start = SteadyClock::now();
    const auto deadline = options_.maxSeconds > 0 ? start + std::chrono::duration_cast<SteadyClock::duration>(
                                                                std::chrono::duration<double>(options_.maxSeconds))
                                                  : SteadyClock::time_point::max();
    for (;;) {
        const auto now = SteadyClock::now();
        if (now >= deadline) return;
        if (line_.IsOpen()) Advance(now);
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {line_.MasterFd(), POLLIN, 0}};
        // Only bytes handed to the program wait for the line to take them; a paced or held
        // reply waits in the poll time-out, or the loop would spin until it is due.
        if (!toWrite_.empty()) fds[1].events |= POLLOUT;
        const nfds_t count = line_.IsOpen() ? 2 : 1;
        replyDue_ = replies_.NextEvent();
        const std::optional<timespec> timeout = PollTimeout(now, deadline);
        if (ppoll(fds, count, timeout ? &*timeout : nullptr, nullptr) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) {
            char byte = 0;
            bool stop = false;
            while (read(stopFd_, &byte, 1) == 1)
                if (byte == kToggleByte) {
                    connected_ = !connected_;
                    if (connected_) ++stats_.connects;
                    if (connected_ && options_.swapOnConnect) SwapReader();
                } else if (byte == kSnapshotByte) {
                    ++stats_.snapshots;
                    if (onSnapshot) onSnapshot();
                } else {
                    stop = true;
                }
            if (stop) return;
        }
        if (!line_.IsOpen()) continue;
        if (fds[1].revents & POLLIN) ReadInput(SteadyClock::now());
        if (line_.IsOpen()) {
            Advance(SteadyClock::now());
            WritePending();
        }
    }
}

std::optional<timespec> Server::PollTimeout(SteadyClock::time_point now, SteadyClock::time_point deadline) const
{
    auto until = deadline;
    const auto next = replies_.NextEvent();
    if (next) until = std::min(until, *next);
    if (options_.pace) {
        // A cable hands a byte over when it is due and takes the program's answer when it is
        // sent. Waking from an idle processor can take hundreds of microseconds, so close to
        // a due byte, and while the program's answer to what it was just handed may come,
        // the stand-in does not sleep but polls.
        const bool answerDue = replyHanded_ && now - *replyHanded_ < kSpinAfterHandover;
        if (answerDue || (next && *next - now <= kSpinAhead))
            until = std::min(until, now + kSpinNap);
        else if (next)
            until = std::min(until, *next - kSpinAhead);
    }
    if (until == SteadyClock::time_point::max()) return std::nullopt;
    const auto wait =
        std::clamp<SteadyClock::duration>(until - now, SteadyClock::duration::zero(), std::chrono::seconds(60));
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return timeout;
}

void Server::ReadInput(SteadyClock::time_point now)
{
    uint8_t buffer[4096];
    const ssize_t n = read(line_.MasterFd(), buffer, sizeof buffer);
    if (n <= 0) return;
    if (stats_.firstInputEpochUs == 0) {
        stats_.firstInputEpochUs = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        stats_.firstByteEpochMs = stats_.firstInputEpochUs / 1000;
    }
    // Nothing is at the far end of the cable: the bytes reach no reader.
    if (!connected_) {
        stats_.bytesWhileDisconnected += static_cast<uint64_t>(n);
        return;
    }
    if (replyHanded_ && toWrite_.empty() && !replies_.NextEvent()) {
        stats_.turnaroundUs += Micros(now - *replyHanded_);
        ++stats_.turnarounds;
    }
    replyHanded_.reset();
    if (hangupPending_) {
        HangUp();
        return;
    }
    // The speed now on the line is the speed these bytes were sent at; the reply leaves at
    // the speed the reader listened at when they came.
    const uint32_t baud = line_.LineBaud();
    const uint32_t replyBaud = model_->ListenBaud();
    stats_.lastLineBaud = baud;
    stats_.bytesIn += static_cast<uint64_t>(n);
    auto perByte = options_.pace ? ByteTime(baud) : SteadyClock::duration::zero();
    // Paced, the last byte reaches the reader only after the whole chunk's wire time.
    inputDone_ = std::max(inputDone_, now) + perByte * n;
    std::vector<bool> secret;
    const std::vector<uint8_t> reply = model_->Feed(buffer, static_cast<std::size_t>(n), baud, secret);
    transcript_.In(baud, buffer, static_cast<std::size_t>(n), secret);
    if (reply.empty()) return;
    ++stats_.replies;
    if (options_.splitReplies) {
        perByte = std::max<SteadyClock::duration>(perByte, kSplitGap);
        if (stats_.faultsInjected.empty() || stats_.faultsInjected.back() != "split")
            stats_.faultsInjected.emplace_back("split");
    }
    replies_.Send(reply, options_.pace ? inputDone_ : now, perByte, replyBaud);
    if (options_.hangupAfterReplies > 0 && stats_.replies == static_cast<uint64_t>(options_.hangupAfterReplies))
        hangupPending_ = true;
}

// Another reader at the far end of the cable: one from the box, as the options describe it
// but without their faults, running its firmware. What the last one was sending is lost.
void Server::SwapReader()
{
    ReaderConfig fresh = options_.reader;
    fresh.faults = ReaderFaults{};
    fresh.bootFaults = BootFaults{};
    fresh.startInBoot = false;
    model_ = std::make_unique<ReaderModel>(fresh);
    replies_.Drop();
    toWrite_.clear();
    ++stats_.swaps;
}

// The line goes away while the program is talking: what it just sent is lost, and so is
// every reply still on its way.
void Server::HangUp()
{
    hangupPending_ = false;
    replies_.Drop();
    toWrite_.clear();
    line_.HangUp();
    stats_.hungUp = true;
    stats_.faultsInjected.emplace_back("hangup");
}

void Server::Advance(SteadyClock::time_point now)
{
    ReplyPath::Moved moved = replies_.Advance(now);
    for (const WireByte& w : moved.crossed) transcript_.Out(w.baud, w.byte);
    toWrite_.insert(toWrite_.end(), moved.delivered.begin(), moved.delivered.end());
}

void Server::WritePending()
{
    if (toWrite_.empty()) return;
    const std::size_t count = options_.splitReplies ? 1 : toWrite_.size();
    const ssize_t written = write(line_.MasterFd(), toWrite_.data(), count);
    // A full input queue on the program's side takes the rest in a later round.
    const std::size_t sent = written > 0 ? static_cast<std::size_t>(written) : 0;
    stats_.bytesOut += sent;
    toWrite_.erase(toWrite_.begin(), toWrite_.begin() + static_cast<std::ptrdiff_t>(sent));
    if (sent > 0 && toWrite_.empty()) {
        const auto handed = SteadyClock::now();
        if (replyDue_) {
            ++stats_.handovers;
            if (handed > *replyDue_) stats_.replyLateUs += Micros(handed - *replyDue_);
        }
        replyHanded_ = handed;
    }
}

}  // namespace zel::sim
