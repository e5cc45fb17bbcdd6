// The main window's settings: start values and the settings file written at close.
#include <QString>

#include "platform/ini_file.h"
#include "updater/FlashWrRx1.h"
#include "updater/SDIMAIN.h"

void TRXProgAppForm::SetStartSettings()
{
    // Every start begins from these values; the settings file is only written.
    FSettings = TLinkSettings{};
    fCpuProg = 1;
    ResWaitTime = 1500;
    fDispDebugInfo = 0;
    fDispTxInfo = 0;
    fDispRecInfo = 0;
    if (FCommandLine.debugLines) {
        fDispDebugInfo = 1;
        fDispTxInfo = 1;
        fDispRecInfo = 1;
    }
}

bool TRXProgAppForm::SaveSettings()
{
    if (FlashWrRXCont) FSettings = FlashWrRXCont->GetPortSettings();
    zel::platform::IniFile ini(FIniFileName);
    const QString section = QStringLiteral("Option");
    auto put = [&](const char* key, int value) { ini.WriteInteger(section, QLatin1String(key), value); };
    put("Port", FSettings.Port);
    put("BaudRate", FSettings.BaudRate);
    put("ParityBits", FSettings.ParityBits);
    put("FlowCont", FSettings.FlowCont);
    put("BpsMode", FSettings.BpsMode);
    put("BPSspeed", FSettings.BPSspeed);
    put("fCPUType", FSettings.fCPUType);
    put("fROMSize", FSettings.fROMSize);
    put("freq", static_cast<int>(FSettings.freq * 100.0));
    put("teibai1", FSettings.teibai1);
    put("teibai2", FSettings.teibai2);
    put("fCpuProg", fCpuProg);
    put("ResWaitTime", ResWaitTime);
    put("fDispDebugInfo", fDispDebugInfo);
    put("fDispTxInfo", fDispTxInfo);
    put("fDispRecInfo", fDispRecInfo);
    if (ini.UpdateFile()) return true;
    // Closing must not hang on a settings file; say what was lost and go on.
    AddLog(QStringLiteral("NG: 設定ファイルを書き込めません: ") + ini.LastError(), 1);
    return false;
}
