#pragma once
// Which device a COM name stands for on this machine, and which COM names exist.
#include <QList>
#include <QString>
#include <QStringList>

namespace zel::platform {

// The folder named by $ZEL_COM_DIR, or empty.
QString ComDirectory();

// The fixed table: COM1-32 /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31,
// COM65-96 /dev/ttyACM0-31; empty outside 1..96.
QString DefaultDevicePath(int comNumber);

// With $ZEL_COM_DIR set: $ZEL_COM_DIR/comN when that entry exists (a dangling link
// included), else empty: no device. Without it: the fixed table.
QString DevicePathOf(int comNumber);
// The same for a "COMn" name; empty when the name carries no number.
QString DevicePathOfName(const QString& comName);
// The device a COM name stands for with its links resolved; the unresolved path when
// that device does not exist, empty when the name has no device.
QString ResolvedDeviceOfName(const QString& comName);

// "COMn" names, in number order, whose device exists and is a real serial
// port, plus every comN link in $ZEL_COM_DIR that leads to a terminal device.
QStringList ListComPorts();

struct SerialDeviceInfo {
    QString comName, devicePath, description, manufacturer, serialNumber, usbVidPid;
};
// The ports of ListComPorts(), described as far as the system knows them.
QList<SerialDeviceInfo> SerialDevices();

// Short text to show beside a COM name: "/dev/ttyUSB0 – FT232R USB UART (S/N A50285BI)", the
// USB serial number only when the device has one.
QString DescribePort(const QString& comName);
// The same text for a port SerialDevices() found.
QString DescribeDevice(const SerialDeviceInfo& device);
// The same for several names at once, in their order.
QStringList DescribePorts(const QStringList& comNames);

}  // namespace zel::platform
