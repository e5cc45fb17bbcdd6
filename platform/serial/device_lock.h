#pragma once
// One lock per serial device for a whole run: an flock on
// /run/lock/zel-fwupdate-<major>-<minor>.lock (keyed by the device node's st_rdev), taken
// before the first open and kept across every close and reopen, so that no other program of
// ours (a probe, a second instance, a station worker) reaches the reader at a hand-over. The
// holder's program and pid are written into the file so that a refused program can name it.
// The kernel drops the lock of a process that ends, however it ends: no stale locks.
#include <QString>
#include <vector>

namespace zel::platform {

struct DeviceLockResult {
    bool held = false;  // this process holds the device's lock now
    bool busy = false;  // another process of ours holds it (holder says which)
    // "ZELFWUpdate (pid 1234)" when the holder line names a process that holds the lock now;
    // empty when it does not (the line is only the last holder's) or cannot be read.
    QString holder;
    QString error;  // why no lock could be taken, when neither held nor busy
};

// A hold on one device's lock. Holds in the same process share one lock; the lock is let go
// when the last hold is released (or the process ends). Never waits: a lock held elsewhere
// gives busy at once.
class DeviceLockHold {
public:
    DeviceLockHold() = default;
    ~DeviceLockHold() { Release(); }
    DeviceLockHold(const DeviceLockHold&) = delete;
    DeviceLockHold& operator=(const DeviceLockHold&) = delete;

    // Holds the lock of the device at devicePath (a device node; links resolved). Holding the
    // same device again does nothing; another device lets the previous one go first.
    DeviceLockResult Hold(const QString& devicePath);
    void Release();
    bool Held() const { return FHeld; }

private:
    bool FHeld = false;
    unsigned long long FKey = 0;  // st_rdev of the device
};

// The lock file of a device: /run/lock/zel-fwupdate-<major>-<minor>.lock, or the same name
// in $XDG_RUNTIME_DIR when /run/lock cannot be used; empty when the device cannot be looked at.
QString DeviceLockPath(const QString& devicePath);

// Who holds the device's lock now ("ZELFWUpdate (pid 1234)", or "another process" when the
// holder line names a process that does not hold it), empty when nobody does. Looks without
// taking the lock, so that asking never makes a run's own reopen fail.
QString DeviceLockHolder(const QString& devicePath);

// The locks this process holds, as a child it starts is to inherit them: the environment
// variable LockVariable() ("<rdev>=<fd>;...") and the descriptors to leave open in the child.
// A program that finds its device's lock inherited uses it and does not lock again.
QString LocksForChild();
std::vector<int> LockDescriptorsForChild();
QString LockVariable();

}  // namespace zel::platform
