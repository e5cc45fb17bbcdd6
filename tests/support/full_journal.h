#pragma once
// A journal that has stopped reading: a datagram socket bound at a path whose queue is full, so
// that a sender that would wait for room waits (for as long as its time-out lets it), and one
// that may not wait is refused at once. Nothing is ever read from it.
#include <QString>
#include <vector>

namespace zel::test {

class FullJournal {
public:
    explicit FullJournal(const QString& path);
    ~FullJournal();
    FullJournal(const FullJournal&) = delete;
    FullJournal& operator=(const FullJournal&) = delete;

    // Bound, and full: a new sender's first datagram was refused for want of room.
    bool Full() const { return FFull; }
    // Datagrams queued to fill it.
    int Queued() const { return FQueued; }

private:
    int FSocket = -1;
    std::vector<int> FSenders;
    bool FFull = false;
    int FQueued = 0;
};

}  // namespace zel::test
