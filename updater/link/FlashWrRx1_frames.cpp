// The reader's command frames: mode set, identity texts, program mode, restart and the probe.
#include <QString>
#include <algorithm>
#include <string_view>

#include "platform/files/installation.h"
#include "updater/link/FlashWrRx1.h"
#include "common/hex_text.h"
#include "updater/core/reader_frames.h"

namespace {

using zel::reader::Bytes;
using zel::reader::CommandTraits;
using zel::reader::MaskRange;

// The label and the frame's bytes, written before sending when transmissions are shown.
void DumpBeforeSending(TFlashWrRXCont& link, const CommandTraits& command, const Bytes& frame, MaskRange mask)
{
    if (link.fDispTxInfo == 0 || std::string_view(command.label).empty()) return;
    link.AddLog(QString::fromUtf8(command.label), 0);
    link.AddLog(QString::fromStdString(zel::HexDump("", frame.data(), frame.size(), mask.first, mask.count)),
                command.forcedDump ? 1 : 0);
}

// Sends the frame on an emptied ring; true once the reply's minimum length has arrived.
bool ExchangeCommand(TFlashWrRXCont& link, const CommandTraits& command, const Bytes& frame, MaskRange mask = {})
{
    DumpBeforeSending(link, command, frame, mask);
    const auto replyBytes = static_cast<int32_t>(command.replyBytes);
    return link.Exchange(
        frame, command.timeoutMs, [&link, replyBytes] { return link.RxCount() >= replyBytes; }, mask);
}

Bytes Take(TFlashWrRXCont& link, std::size_t count)
{
    Bytes bytes(count);
    for (uint8_t& b : bytes) b = link.RxByte();
    return bytes;
}

// Takes the leading bytes and the nine text bytes of an identity reply into field.
void TakeIdentity(TFlashWrRXCont& link, std::size_t skip, char (&field)[10])
{
    const auto text = zel::reader::IdentityText(Take(link, skip + zel::reader::kIdentityLength), skip);
    std::copy(text.begin(), text.end(), field);
}

int StatusJudged(TFlashWrRXCont& link, const CommandTraits& command, const Bytes& frame)
{
    if (!ExchangeCommand(link, command, frame)) return 0;
    return zel::reader::IsAccepted(Take(link, 3)) ? 1 : 0;
}

const QString kTimeOver = QStringLiteral("Time Over(10)");

}  // namespace

int TFlashWrRXCont::DousaModeSet(uint8_t P1, uint8_t P2, uint8_t P3, uint16_t Word)
{
    return StatusJudged(*this, zel::reader::kDousaModeSet, zel::reader::DousaModeSetFrame(P1, P2, P3, Word));
}

int TFlashWrRXCont::RestartReader()
{
    return StatusJudged(*this, zel::reader::kRestart, zel::reader::RestartFrame());
}

int TFlashWrRXCont::ReadRomVersion(int Log)
{
    if (!ExchangeCommand(*this, zel::reader::kRomVersion, zel::reader::RomVersionFrame())) {
        AddLog(kTimeOver, 0);
        return 0;
    }
    TakeIdentity(*this, zel::reader::kRomVersionSkip, FRomVersion);
    if (Log != 0) AddLog(QStringLiteral("ROM Version : ") + QString::fromLatin1(FRomVersion), 1);
    return 1;
}

int TFlashWrRXCont::ReadChipVersion(int Log)
{
    if (!ExchangeCommand(*this, zel::reader::kChipVersion, zel::reader::ChipVersionFrame())) {
        AddLog(kTimeOver, 0);
        return 0;
    }
    TakeIdentity(*this, zel::reader::kChipVersionSkip, FChipVersion);
    if (Log != 0) AddLog(QStringLiteral("CHIP Version : ") + QString::fromLatin1(FChipVersion), 1);
    return 1;
}

int TFlashWrRXCont::ReadModelName(int Log)
{
    FlushRx();
    if (!ExchangeCommand(*this, zel::reader::kModelName, zel::reader::ModelNameFrame())) return 0;
    TakeIdentity(*this, zel::reader::kModelNameSkip, FModelName);
    if (Log != 0) AddLog(QStringLiteral("Module : ") + QString::fromLatin1(FModelName), 1);
    return 1;
}

int TFlashWrRXCont::EnterProgramMode()
{
    // The access code belongs to the installation; without it no frame can be built.
    const zel::platform::Installation installation = zel::platform::Installation::Load();
    const auto code = installation.ProgramModeCode();
    const auto frame =
        code ? zel::reader::ProgramModeFrame(std::string_view(code->constData(), code->size())) : std::nullopt;
    if (!frame) {
        AddLog(installation.MissingMessage(QStringLiteral("ProgramModeCode")), 1);
        return 0;
    }

    FlushRx();
    bool refused = false;
    if (ExchangeCommand(*this, zel::reader::kProgramMode, *frame, zel::reader::kProgramCodeMask)) {
        refused = !zel::reader::IsAccepted(Take(*this, zel::reader::kProgramMode.replyBytes));
        AddLog(refused ? QStringLiteral("Error") : QStringLiteral("ACK Recieve"), 0);
        if (refused)
            Failure({QStringLiteral("NG: R/Wがアクセスコードを拒否しました (ProgramModeCode を確認)"),
                     QStringLiteral("NG: the reader refused the access code: check ProgramModeCode in ") +
                         installation.Source()},
                    1);
    } else {
        AddLog(kTimeOver, 0);
    }
    // The boot program starts listening at 19200 bit/s.
    CommX1->SetBaudRate(zel::platform::TBaudRate::br19200);
    // A refusal means the reader stays in its firmware, so the boot-mode set-up would only
    // run into its time-outs. Silence is no proof of failure: the reader may have switched
    // before it could answer.
    return refused ? 0 : 1;
}

TPortAnswer TFlashWrRXCont::AskForReader(const zel::reader::DetectionPlan& plan)
{
    zel::reader::Detection detection(plan);
    // The mode-set command with the plan's time for its reply.
    CommandTraits command = zel::reader::kDousaModeSet;
    command.timeoutMs = detection.ReplyTimeoutMs();
    for (;;) {
        const Bytes frame = detection.NextFrame();
        // Only a complete reply is judged: one cut short counts as none.
        const Bytes reply = ExchangeCommand(*this, command, frame) ? Take(*this, 3) : Bytes{};
        if (const std::optional<TPortAnswer> answer = detection.Judge(reply)) return *answer;
    }
}

int TFlashWrRXCont::ProbeReader()
{
    if (!CommX1->Connected()) return 0;
    try {
        if (AskForReader(zel::reader::kDescribedDetection) != TPortAnswer::Answered) return 0;
        if (ReadRomVersion(1) == 0) return 0;
        FReaderReady = 1;
        FChipInfoOk = ReadChipVersion(1) == 1 ? 1 : 0;
        return 1;
    } catch (...) {
        // A failing port must not end the program; the reader simply counts as not found.
        return 0;
    }
}
