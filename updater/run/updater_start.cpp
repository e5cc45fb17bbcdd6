#include "updater/run/updater_start.h"

#include "platform/files/files.h"
#include "platform/files/folders.h"
#include "platform/files/ini_file.h"
#include "platform/files/install_layout.h"
#include "platform/files/resources.h"
#include "updater/core/data_folder.h"
#include "updater/core/update_rules.h"

void InitCarriedResources()
{
    // The carried data lives in a static library; naming its initialisers keeps the linker
    // from dropping it.
    Q_INIT_RESOURCE(updater);
    Q_INIT_RESOURCE(chipupdater_embed);
}

TAppPaths TAppPaths::Current()
{
    return For(zel::platform::ProgramFilePath());
}

TAppPaths TAppPaths::For(const QString& programPath)
{
    return {programPath, zel::platform::UserDataFolder(), zel::platform::IsInstalledProgram(programPath),
            zel::platform::UserConfigFolder()};
}

QString TAppPaths::SettingsFile() const
{
    return QString::fromStdString(
        zel::UpdaterSettingsFileOf(programPath.toStdString(), installed, userConfigFolder.toStdString()));
}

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

bool WriteUpdaterSettings(const QString& iniFileName, const TUpdaterSettings& values, QString* error)
{
    const TLinkSettings& s = values.link;
    // An installed program keeps it in the user's configuration folder, which may not exist yet.
    zel::platform::MakeFoldersFor(iniFileName);
    zel::platform::IniFile ini(iniFileName);
    const QString section = QStringLiteral("Option");
    auto put = [&](const char* key, int value) { ini.WriteInteger(section, QLatin1String(key), value); };
    put("Port", s.Port);
    put("BaudRate", s.BaudRate);
    put("ParityBits", s.ParityBits);
    put("FlowCont", s.FlowCont);
    put("BpsMode", s.BpsMode);
    put("BPSspeed", s.BPSspeed);
    put("fCPUType", s.fCPUType);
    put("fROMSize", s.fROMSize);
    put("freq", static_cast<int>(s.freq * 100.0));
    put("teibai1", s.teibai1);
    put("teibai2", s.teibai2);
    put("fCpuProg", values.fCpuProg);
    put("ResWaitTime", values.ResWaitTime);
    put("fDispDebugInfo", values.fDispDebugInfo);
    put("fDispTxInfo", values.fDispTxInfo);
    put("fDispRecInfo", values.fDispRecInfo);
    if (ini.UpdateFile()) return true;
    if (error) *error = ini.LastError();
    return false;
}
