#pragma once
// What both programs set up before their first window.
class QApplication;

namespace zel::platform {

// Fonts, standard output as UTF-8 and line-buffered, the 1 ms timer request.
// Call it right after the application object is made, before anything is printed.
void InitPlatform(QApplication& app);

}  // namespace zel::platform
