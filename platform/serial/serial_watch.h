#pragma once
// Tells when serial devices come or go: the kernel's device events for ttys (through
// libudev) and, for the stand-in, entries made or removed in the ports folder $ZEL_COM_DIR.
// It says only that something changed; the port map is asked again for what is there now.
// Used by the port dialog; a mode that updates readers as they are plugged in can use it too.
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace zel::platform {

class SerialDeviceWatch : public QObject {
    Q_OBJECT
public:
    explicit SerialDeviceWatch(QObject* parent = nullptr);
    ~SerialDeviceWatch() override;

    // Whether the kernel's device events are heard (false without udev, as in a container);
    // the ports folder is watched either way.
    bool HearsDeviceEvents() const { return FMonitor != nullptr; }

signals:
    // A tty device was added or removed, or the ports folder changed.
    void Changed();

private:
    void ReadDeviceEvents();

    ::udev* FUdev = nullptr;
    ::udev_monitor* FMonitor = nullptr;
    QSocketNotifier* FNotifier = nullptr;
    QFileSystemWatcher* FFolderWatch = nullptr;
};

}  // namespace zel::platform
