#pragma once
// What both programs set up before their first window.
class QApplication;
class QByteArray;

namespace zel::platform {

// Qt's own messages (the platform plugin, the sound server, ...) go to the log file only,
// not to the terminal: what a user sees there is the program's own lines. alsoToTerminal
// (--debug) shows them on standard error as well. Call it first, before the application
// object is made, so that its messages are caught too.
void RouteQtMessages(bool alsoToTerminal);

// Standard output as UTF-8 and line-buffered, the 1 ms timer request: all a program without
// windows needs.
void InitConsole();

// Whether a run that needs no person must use Qt's offscreen platform: neither DISPLAY nor
// WAYLAND_DISPLAY names a display and the user chose no platform (QT_QPA_PLATFORM).
bool NeedsOffscreen(const QByteArray& display, const QByteArray& waylandDisplay, const QByteArray& qpaPlatform);

// For a run without windows a person must see (--auto, --probe, --list-ports and the chip
// updater they start): without a display, QT_QPA_PLATFORM=offscreen for this process and
// the processes it starts. Call it before the application object is made.
void UseOffscreenWithoutDisplay();

// A window a person must see cannot be shown: no display is named and no platform chosen
// (Qt would end the program with an abort). Ask it before the application object is made.
bool NoDisplayForWindows();

// InitConsole, the fonts the windows need and Qt's Japanese texts.
// Call it right after the application object is made, before anything is printed.
void InitPlatform(QApplication& app);

}  // namespace zel::platform
