#pragma once
// The window that shows which serial devices the machine has, in place of a
// system device manager.
#include <functional>

class QWidget;

namespace zel::platform {

// A modeless window listing SerialDevices(): COM name, device path,
// description, manufacturer, serial number, USB VID:PID; with a Refresh button.
// onRefresh, when given, also runs at each Refresh.
void ShowSerialDeviceList(QWidget* parent, std::function<void()> onRefresh = {});

}  // namespace zel::platform
