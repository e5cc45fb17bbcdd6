#pragma once
// The device end of a line for byte-exact tests of a link: records each byte the link sends
// with the line speed it was sent at, and answers from a script keyed on the number of bytes
// received so far. It answers on a thread of its own, so a link may block while it waits.
// The peer is COM7 in a ports folder of its own, named by ZEL_COM_DIR while the peer lives.
#include <QTemporaryDir>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/linked_pty.h"
#include "tests/support/scoped_env.h"

namespace zel::test {

class ScriptedPeer {
public:
    using Bytes = std::vector<uint8_t>;
    // After the Nth byte received (counted from 1), these bytes are sent.
    using Script = std::map<std::size_t, Bytes>;
    static constexpr int kComNumber = 7;

    explicit ScriptedPeer(Script script);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    bool Ready() const { return pty_ && pty_->Ready(); }
    // Ends the answering and collects what the link has written until now.
    void Stop();
    Bytes Received();
    std::vector<uint32_t> Speeds();

private:
    void ReadAvailable(int timeoutMs);

    Script script_;
    QTemporaryDir dir_;
    std::unique_ptr<ScopedEnv> comDir_;
    std::unique_ptr<LinkedPty> pty_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Bytes received_;
    std::vector<uint32_t> speeds_;
    std::thread thread_;
};

}  // namespace zel::test
