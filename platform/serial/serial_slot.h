#pragma once
// Where a serial device sits: the USB-serial adapter's serial number and the device's stable
// names under /dev/serial/by-id and /dev/serial/by-path, as the kernel's device database
// (udev) knows them. A device without them (a pseudo-terminal, no udev) has empty ones.
#include <QString>

namespace zel::platform {

struct SerialSlot {
    QString serial, byId, byPath;
};

// devicePath: the device with its links resolved ("/dev/ttyUSB0").
SerialSlot SlotOfDevice(const QString& devicePath);

}  // namespace zel::platform
