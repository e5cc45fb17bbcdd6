#pragma once
// A pseudo-terminal that a program opens as COMn through the comN link in a ports folder,
// while the test plays the device on its master. The test's own raw handle on the slave keeps
// the line up while the program closes and reopens the port, and tells the speed it set.
#include <QString>
#include <cstdint>

namespace zel::test {

class LinkedPty {
public:
    LinkedPty(const QString& comDir, int comNumber);
    ~LinkedPty();
    LinkedPty(const LinkedPty&) = delete;
    LinkedPty& operator=(const LinkedPty&) = delete;

    // The pair is open and the link made.
    bool Ready() const { return ready_; }
    int Master() const { return master_; }
    // The line speed the program set on the slave, in bit/s.
    uint32_t Speed() const;

private:
    int master_ = -1;
    int slave_ = -1;
    bool ready_ = false;
};

}  // namespace zel::test
