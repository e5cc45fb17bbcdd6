#pragma once
// A minimal serial client for end-to-end tests: opens a port (a pty slave through its comN
// link), sets its speed as the programs do, writes, and reads with a deadline.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

class PtyClient {
public:
    PtyClient() = default;
    ~PtyClient();
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    // Raw 8N1 without flow control at the given speed. False when the device cannot be opened.
    bool Open(const std::string& path, uint32_t baud);
    // Any rate, standard or custom (termios2 with BOTHER).
    bool SetBaud(uint32_t baud);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    bool Write(const std::vector<uint8_t>& bytes);
    // Reads until count bytes have arrived or timeoutMs has passed; returns what came.
    std::vector<uint8_t> Read(std::size_t count, int timeoutMs);
    // Discards pending input, writes the request and reads replyCount bytes (by default within a
    // deadline generous for a loaded machine; the reply ends the wait).
    std::vector<uint8_t> Exchange(const std::vector<uint8_t>& request, std::size_t replyCount, int timeoutMs = 30000);
    void FlushInput();
    // True when the line went away (the far end hung up) within timeoutMs.
    bool WaitForHangUp(int timeoutMs);

private:
    int fd_ = -1;
};

}  // namespace zel::test
