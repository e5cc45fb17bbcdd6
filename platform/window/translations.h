#pragma once
// Qt's own texts (the buttons of message boxes, the context menus of text fields, the file
// dialogs) in Japanese, like the rest of the programs.
class QCoreApplication;

namespace zel::platform {

// Loads Qt's Japanese catalogue from Qt's translations folder and installs it. Without the
// catalogue (the translations package missing) Qt's English texts stay, and the log file says
// so once. Returns whether it was loaded.
bool InstallQtTranslations(QCoreApplication& app);

}  // namespace zel::platform
