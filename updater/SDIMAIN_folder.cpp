// The data folder and the chip updater the program carries into it.
#include <QFile>
#include <QFileDevice>
#include <QSaveFile>

#include "platform/folders.h"
#include "platform/log_mirror.h"
#include "platform/resources.h"
#include "updater/SDIMAIN.h"
#include "updater/core/data_folder.h"

QString ChipUpdaterFileName()
{
#ifdef _WIN32
    return QStringLiteral("ZELCHIPFWUpdate.exe");
#else
    return QStringLiteral("ZELCHIPFWUpdate");
#endif
}

bool ProbeFolder(const QString& folder)
{
    QFile probe(folder + QStringLiteral("/test.dat"));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate) && !probe.open(QIODevice::ReadWrite))
        return false;
    const bool written = probe.write("ZEL!", 4) == 4 && probe.flush();
    probe.close();
    const bool removed = probe.remove();
    return written && removed;
}

QString ChooseDataFolder(const TAppPaths& paths)
{
    const QString preferred =
        QString::fromStdString(zel::PreferredDataFolder(paths.programPath.toStdString()));
    if (zel::platform::MakeFolders(preferred) && ProbeFolder(preferred)) return preferred;
    const QString fallback =
        QString::fromStdString(zel::FallbackDataFolder(paths.userDataFolder.toStdString()));
    zel::platform::MakeFolders(fallback);
    return fallback;
}

void TRXProgAppForm::PrepareDataFolder(const TAppPaths& paths)
{
    FDataFolder = ChooseDataFolder(paths);
    zel::platform::LogMirror::Open(FDataFolder + QStringLiteral("/ZELFWUpdate.log"));
}

// Written at every start so the folder always holds the chip updater this program carries.
// A file that cannot be replaced is left as it is: the update uses whatever is there.
void TRXProgAppForm::WriteChipUpdater()
{
    const QByteArray program =
        zel::platform::LoadResource(QStringLiteral("CHIPUPDATEF"), QStringLiteral("CHIPUPDATETT"));
    if (program.isEmpty()) return;
    // A new file renamed over the old one also replaces a chip updater that is running.
    QSaveFile file(FDataFolder + QLatin1Char('/') + ChipUpdaterFileName());
    if (!file.open(QIODevice::WriteOnly)) return;
    if (file.write(program) != program.size()) {
        file.cancelWriting();
        return;
    }
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                        QFileDevice::ExeOther | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.commit();
}
