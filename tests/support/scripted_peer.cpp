/*
 * Plays a scripted device on its own thread, which polls the line in 10 ms turns until stop_ is
 * set. Received bytes and their speeds grow in step under mutex_, so the copies handed to the test
 * are consistent.
 */
#include "tests/support/scripted_peer.h"

#include <poll.h>
#include <unistd.h>

namespace zel::test {

ScriptedPeer::ScriptedPeer(Script script) : script_(std::move(script))
{
    comDir_ = std::make_unique<ScopedEnv>("ZEL_COM_DIR", dir_.path().toStdString());
    pty_ = std::make_unique<LinkedPty>(dir_.path(), kComNumber);
    if (!pty_->Ready()) return;
    thread_ = std::thread([this] {
        while (!stop_) ReadAvailable(10);
    });
}

ScriptedPeer::~ScriptedPeer()
{
    Stop();
}

void ScriptedPeer::Stop()
{
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    // Runs only after the join, so two threads never read the line at once; with stop_ set, it
    // records without answering.
    ReadAvailable(0);
}

ScriptedPeer::Bytes ScriptedPeer::Received()
{
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<uint32_t> ScriptedPeer::Speeds()
{
    std::lock_guard lock(mutex_);
    return speeds_;
}

void ScriptedPeer::ReadAvailable(int timeoutMs)
{
    pollfd pfd{pty_->Master(), POLLIN, 0};
    if (poll(&pfd, 1, timeoutMs) <= 0 || !(pfd.revents & POLLIN)) return;
    uint8_t chunk[512];
    const ssize_t n = read(pty_->Master(), chunk, sizeof chunk);
    const uint32_t speed = pty_->Speed();
    for (ssize_t i = 0; i < n; ++i) {
        // The count is taken under the lock, but the script lookup and write happen outside it, so
        // a slow write does not hold up Received or Speeds.
        std::size_t count;
        {
            std::lock_guard lock(mutex_);
            received_.push_back(chunk[i]);
            speeds_.push_back(speed);
            count = received_.size();
        }
        if (stop_) continue;  // collecting only
        if (auto reply = script_.find(count); reply != script_.end()) [[maybe_unused]]
            ssize_t w = write(pty_->Master(), reply->second.data(), reply->second.size());
    }
}

}  // namespace zel::test
