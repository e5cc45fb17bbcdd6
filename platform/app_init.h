#pragma once
// What both programs set up before their first window.
class QApplication;

namespace zel::platform {

// Fonts, standard output as UTF-8, the 1 ms timer request.
void InitPlatform(QApplication& app);

}  // namespace zel::platform
