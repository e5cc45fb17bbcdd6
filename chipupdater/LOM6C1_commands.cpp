// The chip link's commands: reader frames, chip frames and the unlock exchange.
#include <QByteArray>
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "chipupdater/LOM6C1.h"
#include "chipupdater/core/chip_frames.h"
#include "chipupdater/core/handshake.h"
#include "platform/files/installation.h"

namespace chip = zel::chip;

namespace {
// The frame is usually a temporary of the calling expression; it lives until SendFrame has
// returned, so no copy is kept.
int Send(TLOM6ContDlg& link, const chip::Frame& frame)
{
    return link.SendFrame(frame.data(), static_cast<int>(frame.size()));
}

// A negative count becomes an empty span; cast directly, -1 would turn into an enormous size. A
// null pointer with count 0, as BeginChipWrite and EndChipWrite pass it, is an empty span as well.
std::span<const uint8_t> Bytes(const uint8_t* data, int count)
{
    return {data, static_cast<std::size_t>(count > 0 ? count : 0)};
}
}  // namespace

int TLOM6ContDlg::RequestChipVersion()
{
    return Send(*this, chip::RequestChipVersionFrame());
}

int TLOM6ContDlg::SendRestart(char Letter)
{
    // The letter travels as its character code: 'U' as 0x55, 'N' as 0x4E.
    return Send(*this, chip::RestartFrame(static_cast<uint8_t>(Letter)));
}

int TLOM6ContDlg::DousaModeSet()
{
    return Send(*this, chip::DousaModeSetFrame());
}

int TLOM6ContDlg::TxSetParamData(uint8_t Param, uint8_t D0, uint8_t D1)
{
    return Send(*this, chip::TxSetParamDataFrame(Param, D0, D1));
}

bool TLOM6ContDlg::ReadParam(uint8_t Param, uint8_t* Out)
{
    // Waits for FAckReceived, not for just any reply as the chip commands do, so a reply that is
    // not accepted lets the wait go on.
    if (Exchange(chip::ReadParamFrame(Param), static_cast<uint32_t>(ReplyTimeout),
                 [this] { return FAckReceived == 1; })) {
        if (FReplyFrame[4] != chip::kParamCode) return false;
        // FReplyFrame[3] is the length L and FReplyFrame[4] the code checked above. With L = 3,
        // FReplyFrame[5] to [7] land in Out[0] to Out[2]; the rest of Out is left untouched.
        std::copy_n(FReplyFrame + 5, FReplyFrame[3], Out);
        return true;
    }
    AddLog(QStringLiteral("リーダーからの応答がありません。\n") +
           QStringLiteral("リーダーが接続されていない可能性があります。"));
    return false;
}

QString TLOM6ContDlg::ChipVersionText() const
{
    // Reads the reply frame as it stands, so call it right after a successful wait, before another
    // reply overwrites it.
    return QString::fromLatin1(chip::ChipVersionText(std::span<const uint8_t>(FReplyFrame)));
}

bool TLOM6ContDlg::SendChipFrame(uint8_t Type, uint8_t Code, const uint8_t* Data, int Count)
{
    return ExchangeReply(chip::ChipFrame(Type, Code, Bytes(Data, Count)), static_cast<uint32_t>(ReplyTimeout));
}

bool TLOM6ContDlg::BeginChipWrite()
{
    return SendChipFrame(chip::kTypeCommand, chip::kCodeBegin, nullptr, 0);
}

bool TLOM6ContDlg::WriteChipBlock(uint16_t Address, int Count, const uint8_t* Data)
{
    // ReplyTimeout is read on each call, so a new value set by the write sequence applies from the
    // next block on.
    return ExchangeReply(chip::WriteChipBlockFrame(Address, Bytes(Data, Count)), static_cast<uint32_t>(ReplyTimeout));
}

bool TLOM6ContDlg::WriteChipBurst(uint16_t Address, int Count, const uint8_t* Data)
{
    return ExchangeReply(chip::WriteChipBurstFrame(Address, Bytes(Data, Count)), static_cast<uint32_t>(ReplyTimeout));
}

bool TLOM6ContDlg::EndChipWrite()
{
    return SendChipFrame(chip::kTypeCommand, chip::kCodeEnd, nullptr, 0);
}

// Runs in a fixed order: mode, installation values, challenge, answer, acknowledgement. Each step
// that fails ends the exchange with false, and a mode other than 0 or 1 does so without a log
// line.
bool ChipHandshake(TLOM6ContDlg& Link, int Mode)
{
    if (Mode != 0 && Mode != 1) return false;
    // Read before anything is sent: without them the reader cannot be answered.
    const zel::platform::Installation installation = zel::platform::Installation::Load();
    const std::optional<QByteArray> code = installation.ProgramModeCode();
    const std::optional<uint16_t> seed = installation.HandshakeSeed(Mode);
    // The exact length matters because the copy below takes digits.size() characters from the code
    // without looking at its size again.
    if (!code || code->size() != static_cast<qsizetype>(chip::kProgramModeCodeLength) || !seed) {
        Link.AddLog(QStringLiteral("NG : ChipHandshake"));
        Link.AddLog(installation.MissingMessage(!code ? QStringLiteral("ProgramModeCode")
                                                      : QStringLiteral("HandshakeSeed%1").arg(Mode)));
        return false;
    }
    // Zeroed first because ReadParam fills only as many bytes as the reply announces. 256 places
    // are enough for the largest length a byte can hold.
    std::array<uint8_t, 256> challenge{};
    if (!Link.ReadParam(chip::kHandshakeParam, challenge.data())) return false;

    std::array<uint8_t, chip::kProgramModeCodeLength> digits{};
    std::copy_n(code->constData(), digits.size(), digits.begin());
    // challenge[1] and challenge[2] are FReplyFrame[6] and [7], since ReadParam starts copying at
    // [5]. An answer of 0x1234 is sent as 0x34, then 0x12.
    const uint16_t answer = chip::HandshakeAnswer(*seed, digits, challenge[1], challenge[2]);
    // The answer goes low byte first, unlike the CRCs of chip frames.
    Link.TxSetParamData(chip::kHandshakeParam, static_cast<uint8_t>(answer & 0xFF), static_cast<uint8_t>(answer >> 8));
    // Sending the answer has cleared the acknowledgement left by ReadParam, so only a new one can
    // end this wait with true.
    return Link.WaitAck();
}
