// What an update needs before it may touch the reader, and the chip updater it will start.
#include <QString>

#include "platform/files/files.h"
#include "platform/files/installation.h"
#include "platform/window/message_service.h"
#include "updater/core/installation_notice.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/run/run_host.h"
#include "updater/core/carried_versions.h"

QString zel::RunHost::ChipUpdaterPath() const
{
    if (FDataFolder.isEmpty()) return {};
    const auto files = zel::ChipUpdaterFilesIn(FDataFolder.toStdString(), FVersionDigits.toStdString());
    const auto program = zel::ChooseChipUpdater(
        files, [](const std::string& path) { return zel::platform::FileExists(QString::fromStdString(path)); });
    return program ? QString::fromStdString(*program) : QString();
}

bool zel::RunHost::ChipUpdaterReady(bool chipInfoOk)
{
    FSkipChipUpdater = false;
    // The file is chosen by this program's version, which the caption's timer may not have
    // taken in yet when an unattended run gets here right after detection.
    if (FVersionDigits.isEmpty()) FVersionDigits = ReadVersionString().remove(QLatin1Char('.'));
    QString why;
    QString program = ChipUpdaterPath();
    if (FDataFolder.isEmpty()) {
        why = QStringLiteral("there is no data folder to hold it (see the \"No data folder\" line above)");
    } else {
        // Nothing there: the file the update would start is the plain one the program writes.
        if (program.isEmpty())
            program = QString::fromStdString(zel::ChipUpdaterFilesIn(FDataFolder.toStdString(), "").plain);
        if (zel::platform::IsRunnableFile(program, &why)) return true;
    }
    // The write is not needed when the chip already holds what this update would install.
    const std::optional<zel::FirmwareVersions> declared = zel::DeclaredVersions(FCommandLine);
    const bool rewriteMode = FlashWrRXCont && FlashWrRXCont->FRewriteMode != 0;
    const std::string chipNow = FlashWrRXCont ? std::string(FlashWrRXCont->FChipVersion) : std::string();
    if (!rewriteMode && chipInfoOk && declared && declared->chip == chipNow) {
        AddLog(QStringLiteral("The chip updater %1 cannot be run (%2); the RF chip already holds %3, the version this "
                              "update installs, so its write is left out")
                   .arg(program.isEmpty() ? QStringLiteral("(no data folder)") : program, why,
                        QString::fromStdString(zel::QuotedVersion(chipNow))),
               1);
        FSkipChipUpdater = true;
        return true;
    }
    const QString folder = FDataFolder.isEmpty() ? QStringLiteral("(none)") : FDataFolder;
    Failure({QStringLiteral("NG: チップ更新プログラムを起動できません（フォルダ %1）").arg(folder),
             QStringLiteral("NG: the chip updater in the data folder %1 cannot be run: %2").arg(folder, why)},
            1);
    AddLog({QStringLiteral("ヒント: データフォルダを書き込みと実行ができる場所にしてください"),
            QStringLiteral("Hint: the data folder must be a writable folder on a file system that allows running "
                           "programs (not mounted noexec); a file in its place, a read-only or noexec home, or no "
                           "$HOME keeps the chip updater from being written there")},
           1);
    return false;
}

bool zel::RunHost::Preflight(std::optional<bool> chipInfoOk)
{
    bool ok = true;
    if (!FlashWrRXCont || FlashWrRXCont->FImageLoaded == 0) {
        const QString why = FlashWrRXCont ? FlashWrRXCont->FImageProblem : QString();
        Failure({QStringLiteral("NG: 書き込むファームウェアがありません"),
                 QStringLiteral("NG: no firmware image to write") +
                     (why.isEmpty() ? QString() : QStringLiteral(": ") + why)},
                1);
        ok = false;
    }
    zel::PreflightInput input;
    input.rewriteMode = FlashWrRXCont && FlashWrRXCont->FRewriteMode != 0;
    // After detection the chip updater must be able to run, unless its write can be left out.
    if (chipInfoOk.has_value() && !ChipUpdaterReady(*chipInfoOk)) ok = false;
    input.chipUpdaterPresent = chipInfoOk.has_value() ? !FSkipChipUpdater : !ChipUpdaterPath().isEmpty();
    input.chipInfoOk = chipInfoOk;
    const zel::platform::Installation installation = zel::platform::Installation::Load();
    for (const std::string& key : zel::RequiredInstallationKeys(input)) {
        if (installation.HasUsableValue(key)) continue;
        Failure({QStringLiteral("NG: 設置ファイルの %1 がありません").arg(QString::fromStdString(key)),
                 QStringLiteral("NG: ") + installation.MissingMessage(QString::fromStdString(key))},
                1);
        ok = false;
    }
    if (!ok)
        Failure({QStringLiteral("NG: アップデートは開始していません (R/Wは変更なし)。上記を直して再度実行してください"),
                 QStringLiteral(
                     "NG: the update was not started (the reader was not changed): fix the above and start it again")},
                1);
    return ok;
}

void zel::RunHost::CheckInstallationAtStart()
{
    zel::PreflightInput input;
    input.chipUpdaterPresent = !ChipUpdaterPath().isEmpty();
    input.chipInfoOk = true;  // what a normal update needs; rewrite mode asks for more
    const zel::platform::Installation installation = zel::platform::Installation::Load();
    std::vector<zel::InstallationProblem> problems;
    for (const std::string& key : zel::RequiredInstallationKeys(input)) {
        if (installation.HasUsableValue(key)) continue;
        problems.push_back({key, installation.HasKey(QString::fromStdString(key))});
    }
    std::vector<std::string> places;
    for (const QString& place : zel::platform::Installation::SearchPlaces()) places.push_back(place.toStdString());
    const std::string text = zel::InstallationNoticeText(problems, places, installation.Path().toStdString());
    if (text.empty()) return;
    // The program goes on: the preflight stops an update until the file is complete.
    zel::platform::MessageService::ShowOneButton(zel::platform::MsgKind::Warning,
                                                 QString::fromUtf8(zel::kInstallationNoticeCaption),
                                                 QString::fromStdString(text), zel::platform::MsgButton::Ok);
}
