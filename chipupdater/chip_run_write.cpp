// The write sequence: unlock the chip, send the carried image in bursts or blocks, restart
// the reader and read the chip's version back.
#include <QByteArray>

#include "chipupdater/LOM6C1.h"
#include "chipupdater/core/chip_image.h"
#include "chipupdater/core/write_plan.h"
#include "chipupdater/chip_run.h"
#include "platform/app/clock.h"
#include "platform/log/progress.h"
#include "platform/files/resources.h"
#include "platform/app/wait.h"

namespace {

constexpr uint32_t kAfterBeginPause = 300;
constexpr uint32_t kBeforeRestartPause = 500;
constexpr uint32_t kAfterRestartPause = 1500;

}  // namespace

bool TChipRun::ChipHandshake(int Mode)
{
    // A missing dialog counts as a failed handshake. The leading :: picks the free function of the
    // same name; without it the lookup would stop at this member.
    return LOM6ContDlg && ::ChipHandshake(*LOM6ContDlg, Mode);
}

// Runs unlock, transfer and finish in that order, each started only if the one before succeeded.
// The steps after FinishRun also follow a failed write, so CanCloseFlag goes back to 1 and the
// progress display is ended in both cases.
bool TChipRun::WriteChipFirmware()
{
    FObserver.WriteStarting();
    CanCloseFlag = 0;
    // Read once, so Unlock and TransferImage work in the same mode even if NormalMode changes
    // while messages are processed.
    const bool normalMode = NormalMode != 0;

    bool ok = LOM6ContDlg != nullptr;
    if (ok) {
        LOM6ContDlg->DousaModeSet();
        LOM6ContDlg->WaitAck();  // a reader that missed it still takes the unlock
        zel::platform::ProcessMessages();
        ok = Unlock(normalMode) && TransferImage(normalMode);
    }
    if (ok) FinishRun();

    CanCloseFlag = 1;
    zel::platform::Progress::Done();
    if (FAutoRun == 1) {
        if (LOM6ContDlg) LOM6ContDlg->CommX1->Close();
        // Called before WriteChipFirmware returns, so under RunWrite the exit code of this write
        // is not set yet at this point.
        FObserver.AutoRunEnded();
    }
    return ok;
}

void TChipRun::WriteEnded(bool written)
{
    FExitCode = written ? zel::kChipExitDone : zel::kChipExitWriteFailed;
    if (!written) LogLine(QStringLiteral("書き換えに失敗"));
}

bool TChipRun::RunWrite()
{
    const bool written = WriteChipFirmware();
    WriteEnded(written);
    return written;
}

// A chip whose firmware no longer starts needs a restart between two unlocks, unless it
// takes the restart at once.
bool TChipRun::Unlock(bool normalMode)
{
    TLOM6ContDlg& link = *LOM6ContDlg;
    zel::platform::Progress::Step(QStringLiteral("chip-unlock"), QStringLiteral("内蔵CHIP認証中"));
    if (!ChipHandshake(0)) return false;
    // In normal mode one handshake is enough. In rewrite mode an answered restart ends the unlock;
    // otherwise the full order is handshake 0, restart, handshake 1, restart, handshake 0, and a
    // failure in one of the last three ends it with false.
    if (normalMode) return true;
    link.SendRestart('U');
    if (link.WaitAck()) return true;
    if (!ChipHandshake(1)) return false;
    link.SendRestart('U');
    if (!link.WaitAck()) return false;
    return ChipHandshake(0);
}

// Takes the image line by line through DecodeHexLine and the planner and sends what the planner
// returns, in its order. The first malformed line or unanswered send ends the transfer, and
// EndChipWrite is then not called.
bool TChipRun::TransferImage(bool normalMode)
{
    TLOM6ContDlg& link = *LOM6ContDlg;
    FObserver.TransferStarting();

    const QByteArray image = zel::platform::LoadResource(QStringLiteral("HEXDATA"), QStringLiteral("ChipHex1"));
    if (image.isEmpty()) {
        link.AddLog({QStringLiteral("NG: プログラムに内蔵CHIP用ファームがありません"),
                     QStringLiteral("NG: the chip image is missing from the program")});
        return false;
    }
    link.AddLog(QStringLiteral("書き込み開始"));
    zel::platform::Progress::Step(QStringLiteral("chip"), QStringLiteral("内蔵CHIP書き込み中"));
    link.BeginChipWrite();
    zel::platform::Sleep(kAfterBeginPause);

    FObserver.TransferExtent(static_cast<int>(image.size()));
    // The reader and the lines it returns are views into image, so image must stay alive and
    // unchanged until the loop ends.
    zel::HexLineReader reader(std::string_view(image.constData(), static_cast<std::size_t>(image.size())));
    zel::ChipWritePlanner planner(normalMode);
    std::string_view line;
    int lineNumber = 0;
    while (reader.Next(line)) {
        ++lineNumber;
        const zel::HexLine decoded = zel::DecodeHexLine(line);
        if (decoded.kind == zel::HexLineKind::Malformed) {
            link.AddLog({QStringLiteral("NG: 内蔵CHIP用ファームの %1 行目が Intel HEX ではありません").arg(lineNumber),
                         QStringLiteral("NG: line %1 of the chip image is not Intel HEX").arg(lineNumber)});
            return false;
        }
        if (decoded.kind == zel::HexLineKind::Record) {
            for (const zel::ChipSend& send : planner.Add(decoded.record)) {
                if (!SendWithRetries(send)) return false;
            }
        }
        // SendWithRetries leaves the timeout of its last send behind; this puts the line value
        // back.
        link.ReplyTimeout = static_cast<int32_t>(zel::kLineReplyTimeout);
        FObserver.TransferAt(static_cast<int>(reader.Position()));
        // Position has already moved past the line, so the last line gives 100; in 20000
        // characters, position 5000 gives 25. The size cannot be 0 here, as an empty image has
        // returned above.
        zel::platform::Progress::Percent(
            static_cast<int>(reader.Position() * 100 / static_cast<std::size_t>(image.size())));
    }
    // Rewrite mode ends after the last line, without Finish and without EndChipWrite.
    if (normalMode) {
        for (const zel::ChipSend& send : planner.Finish()) {
            if (!SendWithRetries(send)) return false;
        }
        link.EndChipWrite();
    }
    return true;
}

// A lost reply is answered by sending again at once.
bool TChipRun::SendWithRetries(const zel::ChipSend& send)
{
    TLOM6ContDlg& link = *LOM6ContDlg;
    link.ReplyTimeout = static_cast<int32_t>(send.replyTimeout);
    const auto address = static_cast<uint16_t>(send.address);
    const int count = static_cast<int>(send.data.size());
    for (int attempt = 0; attempt < zel::kChipSendAttempts; ++attempt) {
        const bool answered = send.kind == zel::ChipSend::Kind::Burst
                                  ? link.WriteChipBurst(address, count, send.data.data())
                                  : link.WriteChipBlock(address, count, send.data.data());
        if (answered) return true;
    }
    return false;
}

void TChipRun::FinishRun()
{
    zel::platform::Sleep(kBeforeRestartPause);
    LOM6ContDlg->SendRestart('N');
    zel::platform::Sleep(kAfterRestartPause);
    // The restart's own answer may have come during the pause; taken in now, it cannot pass
    // for the answer to the version request.
    zel::platform::ProcessMessages();
    LOM6ContDlg->ParseReplies();
    ReadChipVersion();
    FObserver.WriteSucceeded();
}
