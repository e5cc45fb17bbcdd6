#pragma once
// The pseudo-terminal the stand-in serves on, and its comN link in the ports folder.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zel::sim {

class PtyLine {
public:
    PtyLine() = default;
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // Opens the pty, puts the slave into raw mode at 115200 bit/s and keeps a handle on it,
    // so that programs may close and reopen the port without the line going away.
    // Returns an error text, or empty.
    std::string Open();
    // Makes comDir/comN point at the slave; number 0 takes the first free N from 1 on.
    // A link of that name whose device is gone is replaced. Returns an error text, or empty.
    std::string Link(const std::string& comDir, int number);
    void Unlink();

    int MasterFd() const { return master_; }
    int Number() const { return number_; }
    const std::string& SlavePath() const { return slavePath_; }
    // The speed the program last set on the line.
    uint32_t LineBaud() const;
    // Closes both ends: programs on the port see the line go away.
    void HangUp();
    bool IsOpen() const { return master_ >= 0; }

private:
    int master_ = -1;
    int slave_ = -1;
    int number_ = 0;
    std::string slavePath_;
    std::string linkPath_;
};

}  // namespace zel::sim
