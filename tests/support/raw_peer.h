#pragma once
// The device end of a line for byte-exact tests of the reader frames: collects each request
// frame the link sends (complete once its L + 7 bytes are in) and writes back exactly the
// bytes the test's answer gives for it. It runs on the GUI thread, so it answers while the
// link's wait processes events. With no answer set it never says anything.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tests/support/linked_pty.h"

class QSocketNotifier;

namespace zel::test {

class RawPeer {
public:
    using Bytes = std::vector<uint8_t>;
    using Answer = std::function<Bytes(const Bytes& request)>;

    RawPeer();
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Links the line as COM<number> in comDir. False when the line cannot be made.
    bool Open(const QString& comDir, int number);

    Answer answer = [](const Bytes&) { return Bytes{}; };
    std::vector<Bytes> requests;

private:
    void OnReadable();

    std::unique_ptr<LinkedPty> FPty;
    std::unique_ptr<QSocketNotifier> FNotifier;
    Bytes FPending;
};

}  // namespace zel::test
