/*
 * Answers complete frames the way the reader's firmware would, with faults mixed in on request.
 * Handle splits reader frames from chip frames; reader frames go on by letter and then by the
 * first data byte, chip frames go to the chip model. Replies pass through Reply or ChipReply,
 * where numbered faults and noise are applied, and Count tallies the command by name. An empty
 * result means that nothing is sent.
 */
#include "sim/model/reader_firmware.h"

#include <algorithm>
#include <utility>

#include "common/frame_checksum.h"

namespace zel::sim {
namespace {

constexpr uint8_t kLetterO = 0x4F;
constexpr uint8_t kLetterU = 0x55;
constexpr uint8_t kCodeDousa = 0x00;
constexpr uint8_t kCodeVersion = 0x90;
constexpr uint8_t kCodeModel = 0x93;
constexpr uint8_t kCodeRestart = 0x9D;
constexpr uint8_t kCodeParam = 0x74;
constexpr uint8_t kParamUnlock = 0xFF;

Bytes Status(uint8_t status)
{
    return BuildReaderFrame(status, {});
}
Bytes Accepted()
{
    return Status(kStatusAccepted);
}

Bytes Text(Bytes head, const std::string& text)
{
    head.insert(head.end(), text.begin(), text.end());
    return BuildReaderFrame(kStatusAccepted, head);
}

// Noise a line picks up; never a frame start, so receivers skip all of it.
constexpr uint8_t kNoise[] = {0xFF, 0x00, 0x7F, 0x55, 0xAA, 0x0D, 0x03};

}  // namespace

ReaderFirmware::ReaderFirmware(const ReaderConfig& config)
    : config_(config),
      chip_(config.installation, config.challengeSeed),
      romVersion_(config.romVersion),
      chipVersion_(config.chipVersion)
{
    // The chip holds the old firmware, whose version text stands where every image keeps it.
    std::copy(chipVersion_.begin(), chipVersion_.end(), chip_.Memory().begin() + standin::kChipVersionAddress);
}

// Reading the request clears it, so one accepted request is reported once.
bool ReaderFirmware::TakeProgramModeRequest()
{
    return std::exchange(programModeRequested_, false);
}

Bytes ReaderFirmware::Handle(const ReceivedFrame& frame)
{
    return frame.kind == ReceivedFrame::Kind::Reader ? HandleReaderFrame(frame) : HandleChipFrame(frame);
}

Bytes ReaderFirmware::HandleReaderFrame(const ReceivedFrame& frame)
{
    if (!frame.intact) return Count("BadReaderFrame", Reply(Status(kStatusBadFrame)));
    // Drops the four bytes up to the length and the three-byte trailer. The letter handlers read
    // data[0] unchecked, so empty data must not reach them.
    const Bytes data(frame.bytes.begin() + 4, frame.bytes.end() - 3);
    if (!data.empty()) {
        switch (frame.bytes[2]) {
            case kLetterN:
                return LetterN(data);
            case kLetterO:
                return LetterO(data);
            case kLetterU:
                return LetterU(data);
            default:
                break;
        }
    }
    return Count("UnknownReaderFrame", Reply(Status(kStatusUnknown)));
}

Bytes ReaderFirmware::LetterN(const Bytes& data)
{
    switch (data[0]) {
        case kCodeDousa:
            // The count is read before Count raises it, so 0 means this is the first such command;
            // the dropped one is counted too, and the next gets its answer.
            if (config_.faults.dropFirstDousa && counts_["DousaModeSet"] == 0) {
                Injected("dropFirstDousa");
                return Count("DousaModeSet", {});
            }
            return Count("DousaModeSet", Reply(Accepted()));
        case kCodeProgramMode:
            return Count("EnterProgramMode", EnterProgramMode(data));
        case kCodeRestart:
            RestartReader();
            return Count("RestartReader", Reply(Accepted()));
        case kCodeParam:
            return Count("TxSetParamData", TxSetParamData(data));
        default:
            return Count("UnknownReaderFrame", Reply(Status(kStatusUnknown)));
    }
}

Bytes ReaderFirmware::LetterO(const Bytes& data)
{
    if (data[0] == kCodeVersion) return Count("ReadRomVersion", Reply(Text({kCodeVersion}, romVersion_)));
    if (data[0] == kCodeModel) return Count("ReadModelName", Reply(Text({kCodeModel}, config_.model)));
    if (data[0] == kCodeParam) return Count("ReadParam", ReadParam(data));
    return Count("UnknownReaderFrame", Reply(Status(kStatusUnknown)));
}

Bytes ReaderFirmware::LetterU(const Bytes& data)
{
    if (data[0] == kCodeVersion) {
        // The fault ends only after a reader restart that finds the chip written, because
        // chipRewritten_ is set there.
        if (config_.faults.noChipVersion && !chipRewritten_) {
            Injected("noChipVersion");
            return Count("ReadChipVersion", {});
        }
        return Count("ReadChipVersion", Reply(Text({kCodeVersion, 0x00}, chipVersion_)));
    }
    if (data[0] == kCodeRestart) {
        if (config_.faults.firstChipRestartUnanswered && counts_["ChipRestart"] == 0) {
            Injected("firstChipRestartUnanswered");
            return Count("ChipRestart", {});
        }
        return Count("ChipRestart", Reply(Accepted()));
    }
    return Count("UnknownReaderFrame", Reply(Status(kStatusUnknown)));
}

Bytes ReaderFirmware::EnterProgramMode(const Bytes& data)
{
    const std::string& code = config_.installation.programModeCode;
    // The configured code must itself have the full length, so with no code configured every
    // request is refused.
    const bool right = code.size() == kAccessCodeLength && data.size() == 1 + kAccessCodeLength &&
                       std::equal(code.begin(), code.end(), data.begin() + 1);
    if (!right) return Reply(Status(kStatusRefused));
    programModeRequested_ = true;
    return Reply(Accepted());
}

Bytes ReaderFirmware::ReadParam(const Bytes& data)
{
    // A request without a parameter byte is taken as parameter 0, and its value is answered as two
    // zero bytes.
    const uint8_t param = data.size() > 1 ? data[1] : 0x00;
    std::array<uint8_t, 2> value{};
    if (param == kParamUnlock) value = chip_.NewChallenge();
    return Reply(BuildReaderFrame(kStatusAccepted, {kCodeParam, param, value[0], value[1]}));
}

Bytes ReaderFirmware::TxSetParamData(const Bytes& data)
{
    // Code, parameter and two value bytes. Data bytes 0x34 0x12 give the answer 0x1234.
    if (data.size() != 4) return Reply(Status(kStatusRefused));
    if (data[1] != kParamUnlock) return Reply(Accepted());
    // The answer travels low byte first.
    const std::optional<int> mode = chip_.Answer(static_cast<uint16_t>(data[2] | (data[3] << 8)));
    // Refused answers are recorded as -1, so the list keeps every attempt in order.
    handshakeModes_.push_back(mode.value_or(-1));
    return Reply(Status(mode ? kStatusAccepted : kStatusRefused));
}

void ReaderFirmware::RestartReader()
{
    // The chip starts again locked, running whatever was written into it.
    chip_.Lock();
    // When nothing was written, the reported version stays as it was.
    if (chip_.Written()) {
        chipVersion_ = chip_.VersionText();
        chipRewritten_ = true;
    }
}

Bytes ReaderFirmware::HandleChipFrame(const ReceivedFrame& frame)
{
    // A damaged chip frame gets silence, while a damaged reader frame is answered with an error
    // status.
    if (!frame.intact) return Count("ChipCrcError", {});
    RfChip::Outcome outcome = chip_.Handle(frame.bytes);
    // Commands without a reply do not advance the chip reply number that the faults count by.
    if (!outcome.reply) return Count(outcome.command, {});
    return Count(outcome.command, ChipReply(std::move(*outcome.reply)));
}

Bytes ReaderFirmware::Count(const char* command, Bytes reply)
{
    ++counts_[command];
    return reply;
}

Bytes ReaderFirmware::Reply(Bytes frame)
{
    // Every reply built here counts, refusals included. The first is number 1, so a setting of 0
    // never matches.
    if (++readerReplies_ == config_.faults.badChecksumReply) {
        Injected("badChecksumReply");
        // The checksum is the last byte but one; the closing CR stays intact.
        ++frame[frame.size() - 2];
    }
    return WithNoise(std::move(frame));
}

Bytes ReaderFirmware::ChipReply(Bytes frame)
{
    ++chipReplies_;
    // Tested before the CRC fault, so a reply numbered for both is lost. It also goes without
    // noise, since nothing is sent.
    if (chipReplies_ == config_.faults.loseChipReply) {
        Injected("lostChipReply");
        return {};
    }
    if (chipReplies_ == config_.faults.badCrcChipReply) {
        Injected("badCrcChipReply");
        frame.back() ^= 0xFF;
    }
    return WithNoise(std::move(frame));
}

Bytes ReaderFirmware::WithNoise(Bytes frame)
{
    if (config_.faults.noiseBytes <= 0) return frame;
    Bytes noisy;
    // The pattern repeats after its seven bytes: with noiseBytes at 9, the last two are 0xFF and
    // 0x00 again.
    for (int i = 0; i < config_.faults.noiseBytes; ++i) noisy.push_back(kNoise[i % std::size(kNoise)]);
    noiseBytesSent_ += config_.faults.noiseBytes;
    noisy.insert(noisy.end(), frame.begin(), frame.end());
    return noisy;
}

}  // namespace zel::sim
