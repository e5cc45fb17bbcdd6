// The data folder and the chip updater the program carries into it.
#include "platform/files/files.h"
#include "platform/files/folders.h"
#include "platform/log/log_mirror.h"
#include "platform/files/resources.h"
#include "updater/window/SDIMAIN.h"
#include "updater/core/data_folder.h"
#include "updater/core/update_rules.h"

QString ChooseDataFolder(const TAppPaths& paths, QString* note)
{
    QString why;
    // An installed program writes nothing beside itself, not even when it could (root).
    if (paths.installed) {
        if (paths.userDataFolder.isEmpty()) {
            if (note)
                *note = QStringLiteral(
                    "No data folder: neither $XDG_DATA_HOME nor $HOME names an absolute folder; the log is "
                    "kept on standard output only and no chip updater can be written");
            return {};
        }
        const QString folder = QString::fromStdString(zel::FallbackDataFolder(paths.userDataFolder.toStdString()));
        if (!zel::platform::MakeFolders(folder))
            why = QStringLiteral("it cannot be made");
        else
            zel::platform::ProbeFolder(folder, &why);
        if (note)
            *note = why.isEmpty() ? QStringLiteral("Data folder: %1").arg(folder)
                                  : QStringLiteral("Data folder: %1 (it cannot be written: %2)").arg(folder, why);
        return folder;
    }
    const QString preferred = QString::fromStdString(zel::PreferredDataFolder(paths.programPath.toStdString()));
    const bool made = zel::platform::MakeFolders(preferred);
    if (!made) why = QStringLiteral("it cannot be made");
    if (made && zel::platform::ProbeFolder(preferred, &why)) {
        if (note) *note = QStringLiteral("Data folder: %1").arg(preferred);
        return preferred;
    }
    // Without a user data folder there is no fallback: nothing is made below "/".
    if (paths.userDataFolder.isEmpty()) {
        if (note)
            *note = QStringLiteral(
                        "No data folder: %1 cannot be used (%2), and neither $XDG_DATA_HOME nor $HOME names "
                        "an absolute folder; the log is kept on standard output only and no chip updater "
                        "can be written")
                        .arg(preferred, why);
        return {};
    }
    const QString fallback = QString::fromStdString(zel::FallbackDataFolder(paths.userDataFolder.toStdString()));
    QString fallbackWhy;
    if (!zel::platform::MakeFolders(fallback))
        fallbackWhy = QStringLiteral("it cannot be made");
    else
        zel::platform::ProbeFolder(fallback, &fallbackWhy);
    if (note) {
        *note = QStringLiteral("Data folder: %1 (%2 cannot be used: %3)").arg(fallback, preferred, why);
        if (!fallbackWhy.isEmpty()) *note += QStringLiteral("; it cannot be written either: ") + fallbackWhy;
    }
    return fallback;
}

void TRXProgAppForm::PrepareDataFolder(const TAppPaths& paths)
{
    // A probe writes nothing: no folder, no log file; its lines go to standard output.
    if (FCommandLine.probe) return;
    QString note;
    FDataFolder = ChooseDataFolder(paths, &note);
    if (!FDataFolder.isEmpty())
        zel::platform::LogMirror::Open(
            zel::platform::LogMirror::TaggedName(FDataFolder + QStringLiteral("/ZELFWUpdate.log")));
    AddLog(note, 1);
}

// Written at every start so the folder always holds the chip updater this program carries.
// A file that cannot be replaced is left as it is: the update uses whatever is there. A new
// file renamed over the old one also replaces a chip updater that is running.
bool WriteCarriedChipUpdater(const QString& dataFolder)
{
    const QByteArray program =
        zel::platform::LoadResource(QStringLiteral("CHIPUPDATEF"), QStringLiteral("CHIPUPDATETT"));
    if (program.isEmpty() || dataFolder.isEmpty()) return false;
    const QString path = dataFolder + QLatin1Char('/') + QString::fromStdString(zel::ChipUpdaterFileName());
    return zel::platform::WriteFileAtomically(path, program, nullptr, true);
}

void TRXProgAppForm::WriteChipUpdater()
{
    // A station writes it once for all its workers; a probe writes nothing.
    if (IsWorker() || FCommandLine.probe) return;
    WriteCarriedChipUpdater(FDataFolder);
}
