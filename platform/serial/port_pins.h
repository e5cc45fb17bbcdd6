#pragma once
// Which device a COM name stands for during a run: resolved once, at its first open, and
// never another device afterwards.
#include <QString>

namespace zel::platform {

// The device to open for a COM name. Its first open in this run pins the device (its path
// and, where the system tells, the identity of its node, so that a node made anew under the
// same path, as when an adapter is unplugged and another plugged in, counts as another
// device). Every later open must find the same device behind the name, or it is refused with
// an error naming both.
struct PortResolution {
    QString device;  // canonical device path; empty when refused
    QString error;
};
PortResolution ResolveForOpen(const QString& comName);

// Lets the name go: its next open pins whatever device is behind it then. For a program that
// outlives one reader's run on the port (the line, where readers and adapters are plugged in
// one after another); a single run never lets go.
void ForgetPin(const QString& comName);

// The pins of this run's ports folder, as a child process is to inherit them in the
// environment variable PinsVariable() ("COM5=/dev/pts/3@identity;..."): a program started
// on the same port then opens the same device or none.
QString PinsForChild();
QString PinsVariable();

}  // namespace zel::platform
