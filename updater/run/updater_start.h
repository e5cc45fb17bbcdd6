#pragma once
// What every face of the updater needs from the place it runs in: where the program lives and
// where its data goes, the data folder rule, the carried files it writes there, and the
// settings file.
#include <QString>
#include <cstdint>

#include "updater/core/link_settings.h"

// Where the program lives and where the user's data goes; tests give their own.
struct TAppPaths {
    QString programPath;     // the executable
    QString userDataFolder;  // holds the fallback data folder
    // Installed (its real path under the install prefix): the data folder is the one under
    // userDataFolder and the settings file lies under userConfigFolder, never beside the program.
    bool installed = false;
    QString userConfigFolder{};
    static TAppPaths Current();
    // The paths of the program at programPath, as this machine has them.
    static TAppPaths For(const QString& programPath);
    // The settings file ZELFWUpdate.ini of this layout.
    QString SettingsFile() const;
};

// The values the settings file holds: the link's record and the window's own.
struct TUpdaterSettings {
    TLinkSettings link;
    int32_t fCpuProg = 1;
    int32_t ResWaitTime = 1500;
    int32_t fDispDebugInfo = 0;
    int32_t fDispTxInfo = 0;
    int32_t fDispRecInfo = 0;
};
// Writes the settings file, section "Option", the keys in their order; false (and error) when
// it could not be written.
bool WriteUpdaterSettings(const QString& iniFileName, const TUpdaterSettings& values, QString* error);

// The carried data (image, sounds, chip updater) is registered; call before the first use.
void InitCarriedResources();
// Writes the chip updater the program carries into the data folder (replacing what is there,
// through a file renamed into place); false when it could not.
bool WriteCarriedChipUpdater(const QString& dataFolder);

// The data folder rule: beside the program when a probe file can be created, written and
// deleted there; otherwise under the user's data folder; none (empty) when that is needed and
// there is none. note: the always-shown line that names the folder and, after a fallback, why
// the first choice failed.
QString ChooseDataFolder(const TAppPaths& paths, QString* note = nullptr);
