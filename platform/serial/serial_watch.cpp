/*
 * Merges udev's tty events and a directory watch on the ports folder into one signal, Changed.
 * Both arrive through the Qt event loop, so nothing is noticed while that loop does not run.
 * Either source can be missing without disturbing the other.
 */
#include "platform/serial/serial_watch.h"

#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <cstring>
#include <libudev.h>

#include "platform/serial/port_map.h"

namespace zel::platform {

SerialDeviceWatch::SerialDeviceWatch(QObject* parent) : QObject(parent)
{
    FUdev = udev_new();
    if (FUdev) FMonitor = udev_monitor_new_from_netlink(FUdev, "udev");
    if (FMonitor && (udev_monitor_filter_add_match_subsystem_devtype(FMonitor, "tty", nullptr) < 0 ||
                     udev_monitor_enable_receiving(FMonitor) < 0)) {
        // A null monitor is also what makes HearsDeviceEvents return false.
        udev_monitor_unref(FMonitor);
        FMonitor = nullptr;
    }
    if (FMonitor) {
        FNotifier = new QSocketNotifier(udev_monitor_get_fd(FMonitor), QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, &SerialDeviceWatch::ReadDeviceEvents);
    }
    const QString folder = ComDirectory();
    if (!folder.isEmpty()) {
        FFolderWatch = new QFileSystemWatcher(this);
        FFolderWatch->addPath(folder);
        connect(FFolderWatch, &QFileSystemWatcher::directoryChanged, this, &SerialDeviceWatch::Changed);
    }
}

SerialDeviceWatch::~SerialDeviceWatch()
{
    // The notifier watches the monitor's descriptor, so it must go first; left to the QObject
    // parent, it would outlive that descriptor.
    delete FNotifier;
    if (FMonitor) udev_monitor_unref(FMonitor);
    if (FUdev) udev_unref(FUdev);
}

void SerialDeviceWatch::ReadDeviceEvents()
{
    // Every pending event is taken, so that the notifier does not fire again for them.
    bool changed = false;
    while (udev_device* device = udev_monitor_receive_device(FMonitor)) {
        const char* action = udev_device_get_action(device);
        if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) changed = true;
        udev_device_unref(device);
    }
    // Ten adds in one batch give one signal.
    if (changed) emit Changed();
}

}  // namespace zel::platform
