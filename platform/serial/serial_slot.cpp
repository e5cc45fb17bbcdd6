/*
 * Looks a tty up in the udev database and copies out its short serial number and its first by-id
 * and by-path links. Whatever is not found stays empty, without an error.
 */
#include "platform/serial/serial_slot.h"

#include <QFileInfo>
#include <QStringList>
#include <libudev.h>

namespace zel::platform {

SerialSlot SlotOfDevice(const QString& devicePath)
{
    SerialSlot slot;
    if (devicePath.isEmpty() || devicePath.startsWith(QLatin1String("/dev/pts/"))) return slot;
    udev* context = udev_new();
    if (!context) return slot;
    const QByteArray name = QFileInfo(devicePath).fileName().toLocal8Bit();
    // udev finds the device by its kernel name, "ttyUSB0" for "/dev/ttyUSB0", which is why links
    // must be resolved beforehand.
    if (udev_device* device = udev_device_new_from_subsystem_sysname(context, "tty", name.constData())) {
        if (const char* serial = udev_device_get_property_value(device, "ID_SERIAL_SHORT"))
            slot.serial = QString::fromLocal8Bit(serial);
        if (const char* links = udev_device_get_property_value(device, "DEVLINKS")) {
            for (const QString& link : QString::fromLocal8Bit(links).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                if (slot.byId.isEmpty() && link.startsWith(QLatin1String("/dev/serial/by-id/"))) slot.byId = link;
                if (slot.byPath.isEmpty() && link.startsWith(QLatin1String("/dev/serial/by-path/"))) slot.byPath = link;
            }
        }
        // The property strings belong to the device, so they are copied before this release.
        udev_device_unref(device);
    }
    udev_unref(context);
    return slot;
}

}  // namespace zel::platform
