// What an update needs before it may touch the reader, and the chip updater it will start.
#include <QString>

#include "platform/files.h"
#include "platform/installation.h"
#include "updater/FlashWrRx1.h"
#include "updater/SDIMAIN.h"

namespace {

// Whether the installation holds a usable value for key; the values never leave here.
bool HasValue(const zel::platform::Installation& installation, const std::string& key)
{
    // Names are compared as exact text and anything else falls through to false. A key that
    // RequiredInstallationKeys can return therefore needs its own branch here, or Preflight
    // reports it as missing on every installation.
    if (key == "ProgramModeCode") return installation.ProgramModeCode().has_value();
    if (key == "IdCode1") return installation.IdCode1().has_value();
    if (key == "IdCode2") return installation.IdCode2().has_value();
    if (key == "HandshakeSeed0") return installation.HandshakeSeed(0).has_value();
    if (key == "HandshakeSeed1") return installation.HandshakeSeed(1).has_value();
    return false;
}

}  // namespace

QString TRXProgAppForm::ChipUpdaterPath() const
{
    // Existence is checked through the callback, so the choosing itself touches no disk. An empty
    // result means no candidate was chosen, and Preflight takes it as no chip updater present.
    const auto files = zel::ChipUpdaterFilesIn(FDataFolder.toStdString(), FVersionDigits.toStdString());
    const auto program = zel::ChooseChipUpdater(
        files, [](const std::string& path) { return zel::platform::FileExists(QString::fromStdString(path)); });
    return program ? QString::fromStdString(*program) : QString();
}

bool TRXProgAppForm::Preflight(std::optional<bool> chipInfoOk)
{
    // Lowered by each check but not returned at once, so one attempt lists everything that has to
    // be put right.
    bool ok = true;
    // A missing link object counts as no image; the null test must come first because the right
    // side reads through the pointer.
    if (!FlashWrRXCont || FlashWrRXCont->FImageLoaded == 0) {
        const QString why = FlashWrRXCont ? FlashWrRXCont->FImageProblem : QString();
        AddLog({QStringLiteral("NG: 書き込むファームウェアがありません"),
                QStringLiteral("NG: no firmware image to write") +
                    (why.isEmpty() ? QString() : QStringLiteral(": ") + why)},
               1);
        ok = false;
    }
    zel::PreflightInput input;
    input.rewriteMode = FlashWrRXCont && FlashWrRXCont->FRewriteMode != 0;
    input.chipUpdaterPresent = !ChipUpdaterPath().isEmpty();
    // Handed on as an optional, so "no value" stays distinct from false when the required keys are
    // worked out.
    input.chipInfoOk = chipInfoOk;
    const zel::platform::Installation installation = zel::platform::Installation::Load();
    for (const std::string& key : zel::RequiredInstallationKeys(input)) {
        if (HasValue(installation, key)) continue;
        AddLog({QStringLiteral("NG: 設置ファイルの %1 がありません").arg(QString::fromStdString(key)),
                QStringLiteral("NG: ") + installation.MissingMessage(QString::fromStdString(key))},
               1);
        ok = false;
    }
    if (!ok)
        AddLog({QStringLiteral("NG: アップデートは開始していません (R/Wは変更なし)。上記を直して再度実行してください"),
                QStringLiteral(
                    "NG: the update was not started (the reader was not changed): fix the above and start it again")},
               1);
    return ok;
}
