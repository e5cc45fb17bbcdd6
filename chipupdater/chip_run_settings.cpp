// The settings file (section "Option", kept whole so unknown keys and sections survive)
// and the values the command line brings.
#include "chipupdater/core/chip_paths.h"
#include "chipupdater/chip_run.h"
#include "platform/files/files.h"
#include "platform/files/folders.h"
#include "platform/files/install_layout.h"
#include "platform/files/ini_file.h"
#include "platform/files/installation.h"

namespace {

const QString kSection = QStringLiteral("Option");
// Both TCPPort and TCPServPort start from this number when the settings file has no value for
// them.
constexpr int kDefaultTcpPort = 9004;

}  // namespace

// The path rules in ChipFilesOf work on std::string, so this function first answers the platform's
// questions (is the program installed, where are the user's folders), passes the answers in as
// text and turns the two resulting paths back into QString.
TChipFilePaths ChipFilesFor(const QString& programPath)
{
    const zel::ChipFiles files = zel::ChipFilesOf(
        programPath.toStdString(), zel::platform::IsInstalledProgram(programPath),
        zel::platform::UserConfigFolder().toStdString(), zel::platform::UserDataFolder().toStdString());
    return {QString::fromStdString(files.settingsFile), QString::fromStdString(files.logFile)};
}

// Assigns the serial and TCP/IP values without looking at what they held, so it has to run before
// ApplyCommandLine; run afterwards, it would replace the values from the command line.
// RS232CPara.PortNumber is not touched here.
void TChipRun::LoadSettings()
{
    const zel::platform::IniFile ini(IniFileName);
    // A failed load is logged, with the file name in the Japanese line and the error in the
    // English one, and the method goes on so that the fields below are still assigned.
    if (!ini.LoadError().isEmpty()) {
        LogLine(QStringLiteral("設定ファイルを読み込めません: %1 (初期値で始めます)").arg(IniFileName));
        LogLine(QStringLiteral("The settings file %1; starting from the defaults").arg(ini.LoadError()));
    }
    RS232CPara.ComPort = ini.ReadString(kSection, QStringLiteral("ComPort"), QStringLiteral("1"));
    RS232CPara.ComSpeed = ini.ReadInteger(kSection, QStringLiteral("ComSpeed"), 0);
    RS232CPara.Parity = ini.ReadInteger(kSection, QStringLiteral("Parity"), 0);
    // Fixed, not read. SaveSettings writes 0 as well, so another InterFaceType in the file is
    // replaced at the next save.
    RS232CPara.InterFaceType = 0;
    TCPIPPara.TCPPort = ini.ReadInteger(kSection, QStringLiteral("TCPPort"), kDefaultTcpPort);
    TCPIPPara.fTCPServer = ini.ReadInteger(kSection, QStringLiteral("fTCPServer"), 0);
    TCPIPPara.TCPServPort = ini.ReadInteger(kSection, QStringLiteral("TCPServPort"), kDefaultTcpPort);
    TCPIPPara.TCPServAddr = ini.ReadString(kSection, QStringLiteral("TCPServAddr"), QString());

    // An empty address counts as unset, so an installation that gains its default later
    // reaches settings files written before.
    FTcpAddrFromInstallation = false;
    if (!TCPIPPara.TCPServAddr.isEmpty()) return;
    const zel::platform::Installation installation = zel::platform::Installation::Load();
    if (const std::optional<QString> address = installation.TCPServAddr()) {
        TCPIPPara.TCPServAddr = *address;
        // Tells SaveSettings to write an empty address in place of this one, so the next load asks
        // the installation again.
        FTcpAddrFromInstallation = true;
    } else {
        LogLine(installation.MissingMessage(QStringLiteral("TCPServAddr")));
    }
}

// Lays the command line over the loaded settings: a part that was not given leaves its fields as
// they are. NormalMode can be cleared here but not set again.
void TChipRun::ApplyCommandLine(const zel::ChipCommandLine& commandLine)
{
    if (commandLine.rewriteMode) NormalMode = 0;
    if (commandLine.comPort) {
        RS232CPara.ComPort = QString::fromStdString(*commandLine.comPort);
        RS232CPara.PortNumber = commandLine.portNumber;
    }
    if (commandLine.tcp) {
        TCPIPPara.fTCPServer = commandLine.tcp->fTCPServer;
        TCPIPPara.TCPPort = commandLine.tcp->TCPPort;
        TCPIPPara.TCPServPort = commandLine.tcp->TCPServPort;
        TCPIPPara.TCPServAddr = QString::fromStdString(commandLine.tcp->TCPServAddr);
        // The address is now the command line's, so SaveSettings must not take it for the
        // installation's default.
        FTcpAddrFromInstallation = false;
    }
}

void TChipRun::SaveSettings()
{
    // A file that cannot be made, or that its owner made read-only, is left as it is.
    if (!zel::platform::FileExists(IniFileName)) {
        zel::platform::MakeFoldersFor(IniFileName);
        if (!zel::platform::CreateEmptyFile(IniFileName)) return;
    } else if (zel::platform::IsReadOnlyFile(IniFileName)) {
        return;
    }
    zel::platform::IniFile ini(IniFileName);
    ini.WriteString(kSection, QStringLiteral("ComPort"), RS232CPara.ComPort);
    ini.WriteInteger(kSection, QStringLiteral("ComSpeed"), RS232CPara.ComSpeed);
    ini.WriteInteger(kSection, QStringLiteral("Parity"), RS232CPara.Parity);
    ini.WriteInteger(kSection, QStringLiteral("InterFaceType"), 0);
    ini.WriteInteger(kSection, QStringLiteral("TCPPort"), TCPIPPara.TCPPort);
    ini.WriteInteger(kSection, QStringLiteral("fTCPServer"), TCPIPPara.fTCPServer);
    ini.WriteInteger(kSection, QStringLiteral("TCPServPort"), TCPIPPara.TCPServPort);
    // The installation's default address stays in the installation.
    ini.WriteString(kSection, QStringLiteral("TCPServAddr"),
                    FTcpAddrFromInstallation ? QString() : TCPIPPara.TCPServAddr);
    ini.UpdateFile();
}
