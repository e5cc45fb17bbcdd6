/*
 * Moves bytes over one non-blocking descriptor, with each wait in poll measured against a deadline
 * fixed on entry, so partial transfers share a single time budget. Open must succeed first, as it
 * also sets the speed and drops old input. Exchange chains flush, write and read, which keeps a
 * late reply to an earlier request from being taken for the new one.
 */
#include "tests/support/pty_client.h"

#include "sim/pty/line_settings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace zel::test {
namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Zero makes poll check once and return; a negative timeout would make it wait without end.
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyClient::~PtyClient()
{
    Close();
}

bool PtyClient::Open(const std::string& path, uint32_t baud)
{
    Close();
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    if (!SetBaud(baud)) {
        Close();
        return false;
    }
    FlushInput();
    return true;
}

bool PtyClient::SetBaud(uint32_t baud)
{
    return zel::pty::MakeRaw(fd_, baud);
}

void PtyClient::Close()
{
    if (fd_ >= 0) ::close(fd_);
    // The reset lets the destructor run after an explicit Close without closing a descriptor
    // number that may since belong to something else.
    fd_ = -1;
}

bool PtyClient::Write(const std::vector<uint8_t>& bytes)
{
    std::size_t done = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // EAGAIN means the line's buffer is full, so poll waits for room in what is left of the
        // two seconds.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p = {fd_, POLLOUT, 0};
        if (poll(&p, 1, RemainingMs(deadline)) <= 0) return false;
    }
    return true;
}

std::vector<uint8_t> PtyClient::Read(std::size_t count, int timeoutMs)
{
    std::vector<uint8_t> bytes;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (bytes.size() < count) {
        pollfd p = {fd_, POLLIN, 0};
        const int ready = poll(&p, 1, RemainingMs(deadline));
        if (ready <= 0 || !(p.revents & POLLIN)) break;
        uint8_t buffer[4096];
        // The cap leaves bytes beyond count for the next Read: for 5000, at most 4096 are taken
        // first, then at most 904.
        const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

std::vector<uint8_t> PtyClient::Exchange(const std::vector<uint8_t>& request, std::size_t replyCount, int timeoutMs)
{
    FlushInput();
    if (!Write(request)) return {};
    return Read(replyCount, timeoutMs);
}

void PtyClient::FlushInput()
{
    if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
}

bool PtyClient::WaitForHangUp(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p = {fd_, POLLIN, 0};
        const int ready = poll(&p, 1, RemainingMs(deadline));
        if (ready <= 0) return false;
        if (p.revents & (POLLHUP | POLLERR)) return true;
        // Pending input is read and thrown away, since otherwise poll would report it again at
        // once and the loop would spin.
        uint8_t byte;
        const ssize_t n = ::read(fd_, &byte, 1);
        if (n == 0 || (n < 0 && errno == EIO)) return true;
    }
}

}  // namespace zel::test
