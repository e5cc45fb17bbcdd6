#pragma once
// What the screenshot tools share: their start (the folder to save in, the programs' folder),
// waiting for the window system, saving the screen or a window, and waiting for a state with
// a word on what it gave up on.
#include <QString>
#include <functional>

class QWidget;

namespace zel::test {

// The folder named on the command line, made; ZEL_BIN_DIR the tool's own build folder's bin/
// unless it is set. Empty after a usage line on standard error when no folder is named.
QString ScreensFolder(int argc, char* argv[], const char* tool);

// Lets the window system map and paint what changed last.
void Settle(int ms = 700);

// The whole screen into FOLDER/NAME.png, said on standard output.
bool SaveScreen(const QString& folder, const QString& name);

// The window into FOLDER/NAME.png, and the whole screen, window frame included, into
// FOLDER/NAME-screen.png where a window system draws one; said on standard output.
bool SaveWindow(QWidget& window, const QString& folder, const QString& name);

// Waits up to three minutes for condition; says on standard error what the tool gave up on.
bool WaitOrSay(const char* tool, const char* what, const std::function<bool()>& condition);

}  // namespace zel::test
