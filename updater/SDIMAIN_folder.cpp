// The data folder and the chip updater the program carries into it.
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log_mirror.h"
#include "platform/resources.h"
#include "updater/SDIMAIN.h"
#include "updater/core/data_folder.h"
#include "updater/core/update_rules.h"

QString ChooseDataFolder(const TAppPaths& paths)
{
    // An installed program writes nothing beside itself, not even when it could (root).
    if (paths.installed) {
        const QString folder = QString::fromStdString(zel::FallbackDataFolder(paths.userDataFolder.toStdString()));
        zel::platform::MakeFolders(folder);
        return folder;
    }
    const QString preferred = QString::fromStdString(zel::PreferredDataFolder(paths.programPath.toStdString()));
    if (zel::platform::MakeFolders(preferred) && zel::platform::ProbeFolder(preferred)) return preferred;
    const QString fallback = QString::fromStdString(zel::FallbackDataFolder(paths.userDataFolder.toStdString()));
    zel::platform::MakeFolders(fallback);
    return fallback;
}

void TRXProgAppForm::PrepareDataFolder(const TAppPaths& paths)
{
    FDataFolder = ChooseDataFolder(paths);
    zel::platform::LogMirror::Open(
        zel::platform::LogMirror::TaggedName(FDataFolder + QStringLiteral("/ZELFWUpdate.log")));
}

// Written at every start so the folder always holds the chip updater this program carries.
// A file that cannot be replaced is left as it is: the update uses whatever is there. A new
// file renamed over the old one also replaces a chip updater that is running.
bool WriteCarriedChipUpdater(const QString& dataFolder)
{
    const QByteArray program =
        zel::platform::LoadResource(QStringLiteral("CHIPUPDATEF"), QStringLiteral("CHIPUPDATETT"));
    if (program.isEmpty()) return false;
    const QString path = dataFolder + QLatin1Char('/') + QString::fromStdString(zel::ChipUpdaterFileName());
    return zel::platform::WriteFileAtomically(path, program, nullptr, true);
}

void TRXProgAppForm::WriteChipUpdater()
{
    // A station writes it once for all its workers.
    if (IsWorker()) return;
    WriteCarriedChipUpdater(FDataFolder);
}
