#pragma once
// The window that shows which serial devices the machine has, in place of a
// system device manager.
class QWidget;

namespace zel::platform {

// A modeless window listing SerialDevices(): COM name, device path,
// description, manufacturer, serial number, USB VID:PID; with a Refresh button.
void ShowSerialDeviceList(QWidget* parent);

}  // namespace zel::platform
