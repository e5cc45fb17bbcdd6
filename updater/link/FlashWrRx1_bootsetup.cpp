// Boot-mode set-up: from the boot program's first byte at 19200 bit/s to the
// programming/erasure state, passing the ID code check when the device asks for it.
#include <QByteArray>
#include <QString>

#include "FlashWrRx1.h"
#include "platform/app/clock.h"
#include "platform/files/installation.h"
#include "updater/core/boot_packets.h"
#include "updater/core/boot_plan.h"

namespace boot = zel::boot;

namespace {

constexpr int32_t kCpuTypeRx231 = 5;
constexpr int32_t kRomSize256K = 11;
constexpr uint8_t kRatio1 = 2;
constexpr uint8_t kRatio2 = 1;
constexpr uint16_t kFrequencyField = 0;  // the boot program measures its clock itself
// The boot program needs this long after reset before it watches the line.
constexpr uint32_t kMatchStartPauseMs = 100;

}  // namespace

bool TFlashWrRXCont::MatchBitRate()
{
    zel::platform::Sleep(kMatchStartPauseMs);
    // Each zero goes in a write of its own, and nothing is flushed: the device answers
    // once it has measured enough of them. Any byte it sends back will do.
    namespace command = boot::command;
    const auto answered = [this] { return RxCount() >= 1; };
    for (int i = 1; i < boot::kMatchZeroCount; ++i) SendBytes(&command::kMatchZeros.code, 1, 0);
    if (!Exchange({command::kMatchZeros.code}, command::kMatchZeros.timeoutMs, answered, {}, false)) return false;
    return Exchange({command::kMatch.code}, command::kMatch.timeoutMs, answered) && RxByte() == command::kMatch.ack;
}

bool TFlashWrRXCont::StartBootSetup()
{
    FSettings.fCPUType = kCpuTypeRx231;
    FSettings.fROMSize = kRomSize256K;
    SetTarget(kCpuTypeRx231, kRomSize256K);

    if (!MatchBitRate()) {
        Failure(QStringLiteral("NG: ビットレート合わせ込み"), 1);
        return false;
    }
    if (!SelectDevice(FDeviceCode)) {
        Failure(QStringLiteral("NG: デバイス選択"), 1);
        return false;
    }
    const uint16_t rate = boot::NewBitRateField(FSettings.BPSspeed);
    FSettings.teibai1 = kRatio1;
    FSettings.teibai2 = kRatio2;
    const bool switched = SelectNewBitRate(rate, kFrequencyField, kRatio1, kRatio2);
    AddLog(QString::fromStdString(boot::SpeedLine(rate)), 1);
    if (!switched) Failure(QStringLiteral("NG: 新ビットレート選択"), 1);
    return switched;
}

bool TFlashWrRXCont::EnterProgErase(bool code1First)
{
    uint8_t reply = 0;
    bool answered = false;
    bool reached = TransitToProgErase(reply, &answered);
    if (reached && reply == boot::kIdCodeRequired) {
        const auto [first, second] = boot::IdCodeOrder(code1First);
        reached = TryIdCode(first) || TryIdCode(second);
        if (!reached)
            // Always shown: the step's own line does not say which code or why.
            Failure({QStringLiteral("NG: IDコードが一致しません (設置ファイルの IdCode1 と IdCode2 を確認)"),
                     QStringLiteral("NG: the boot program accepted neither ID code: check IdCode1 and IdCode2 in the "
                                    "installation file against the reader's")},
                    1);
    } else if (!reached) {
        const QString replyHex = QString::number(reply, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        Failure(
            answered
                ? zel::platform::
                      TwoLanguageLine{QStringLiteral("NG: 書き込み状態への移行が拒否されました (応答 0x%1)")
                                          .arg(replyHex),
                                      QStringLiteral(
                                          "NG: the boot program refused the switch to programming (reply 0x%1)")
                                          .arg(replyHex)}
                : zel::platform::TwoLanguageLine{QStringLiteral("NG: 書き込み状態への移行に応答がありません"),
                                                 QStringLiteral(
                                                     "NG: the boot program did not answer the switch to programming")},
            1);
    }
    if (!reached) Failure(QStringLiteral("NG: ID コードチェック"), 0);
    return reached;
}

bool TFlashWrRXCont::TryIdCode(bool useFirst)
{
    const auto installation = zel::platform::Installation::Load();
    std::optional<QByteArray> code = useFirst ? installation.IdCode1() : installation.IdCode2();
    if (!code || code->size() != static_cast<qsizetype>(boot::kIdCodeLength)) {
        // Names the key and where it was looked for, never a value.
        AddLog(installation.MissingMessage(useFirst ? QStringLiteral("IdCode1") : QStringLiteral("IdCode2")), 1);
        return false;
    }
    const bool accepted = CheckIdCode(reinterpret_cast<const uint8_t*>(code->constData()));
    code->fill('\0');
    return accepted;
}
