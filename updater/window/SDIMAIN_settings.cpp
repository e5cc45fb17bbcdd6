// The main window's settings: start values and the settings file written at close.
#include <QString>

#include "platform/files/folders.h"
#include "platform/files/ini_file.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/window/SDIMAIN.h"

void TRXProgAppForm::SetStartSettings()
{
    // Every start begins from these values; the settings file is only written.
    FSettings = TLinkSettings{};
    fCpuProg = 1;
    ResWaitTime = 1500;
    fDispDebugInfo = 0;
    fDispTxInfo = 0;
    fDispRecInfo = 0;
    // The programming rate of this run; the file records it, as ever, and it is not read back.
    if (FCommandLine.bps) FSettings.BPSspeed = *FCommandLine.bps;
    // The port named on the command line is the one the port dialog preselects, too.
    if (FCommandLine.port) FSettings.Port = *FCommandLine.port;
    if (FCommandLine.debugLines) {
        fDispDebugInfo = 1;
        fDispTxInfo = 1;
        fDispRecInfo = 1;
    }
}

bool TRXProgAppForm::SaveSettings()
{
    if (FlashWrRXCont) FSettings = FlashWrRXCont->GetPortSettings();
    QString error;
    if (WriteUpdaterSettings(FIniFileName,
                             {FSettings, fCpuProg, ResWaitTime, fDispDebugInfo, fDispTxInfo, fDispRecInfo}, &error))
        return true;
    // Closing must not hang on a settings file; say what was lost and go on.
    AddLog({QStringLiteral("NG: 設定ファイルを書き込めません: ") + error,
            QStringLiteral("NG: the settings file cannot be written: ") + error},
           1);
    return false;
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
