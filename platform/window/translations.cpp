#include "platform/window/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/log/log_mirror.h"

namespace zel::platform {

bool InstallQtTranslations(QCoreApplication& app)
{
    // The programs speak Japanese whatever the user's locale, so the catalogue is chosen by
    // name, not by the locale.
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_ja"), folder)) {
        LogMirror::WriteToFileOnly(QStringLiteral("Qt's Japanese texts (qtbase_ja.qm) were not found in %1: "
                                                  "Qt's buttons stay in English")
                                       .arg(folder));
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

}  // namespace zel::platform
