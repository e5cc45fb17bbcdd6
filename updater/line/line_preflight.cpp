/*
 * Checks the image file, if one was named, and the installation values, and gathers the complaints
 * in pairs of Japanese and English lines. A failed check does not end the others, so one start
 * shows everything to fix, and the closing pair follows whenever there was a failure.
 */
#include "updater/line/line_preflight.h"

#include "platform/files/installation.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/core/update_rules.h"

bool LinePreflight(const zel::UpdaterCommandLine& options, QStringList* lines)
{
    bool ok = true;
    if (!options.imageFile.empty()) {
        // The loader every run uses for --image, on a link that never opens its port.
        TFlashWrRXCont link(nullptr, static_cast<zel::platform::MemoLog*>(nullptr), TLinkSettings{});
        // Only 1 means the file was loaded. The reason for anything else is read from the link
        // itself, so the link must live until the message is built.
        if (link.LoadRomFile(QString::fromStdString(options.imageFile)) != 1) {
            *lines << QStringLiteral("NG: ファイルを読み込めませんでした")
                   << QStringLiteral("NG: ") + link.FLoadProblem;
            ok = false;
        }
    }
    zel::PreflightInput input;
    input.rewriteMode = false;  // the line never starts rewrite mode by itself
    input.chipUpdaterPresent = true;
    const zel::platform::Installation installation = zel::platform::Installation::Load();
    for (const std::string& key : zel::RequiredInstallationKeys(input)) {
        if (installation.HasUsableValue(key)) continue;
        *lines << QStringLiteral("NG: 設置ファイルの %1 がありません").arg(QString::fromStdString(key))
               << QStringLiteral("NG: ") + installation.MissingMessage(QString::fromStdString(key));
        ok = false;
    }
    if (!ok)
        *lines << QStringLiteral(
                      "NG: ラインを開始していません (R/Wには何も送っていません)。上記を直して再度実行してください")
               << QStringLiteral(
                      "NG: the line was not started (nothing was sent to any reader): fix the above and "
                      "start it again");
    return ok;
}
