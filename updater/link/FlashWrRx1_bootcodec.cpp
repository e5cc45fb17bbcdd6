// Boot-mode command codec: the RX boot program's one-byte commands and sized packets,
// sent whole after emptying the ring, and the acknowledgement, error reply, state
// transition and CRC reply that come back. What each waits for and how long stands in the
// command table (zel::boot::command).
#include <QString>
#include <algorithm>
#include <span>
#include <vector>

#include "FlashWrRx1.h"
#include "common/port_names.h"
#include "platform/app/clock.h"
#include "updater/core/boot_packets.h"

namespace boot = zel::boot;
namespace command = zel::boot::command;

namespace {

// The boot program needs this long to switch its own line to the new rate.
constexpr uint32_t kNewBitRatePauseMs = 100;

}  // namespace

bool TFlashWrRXCont::WaitBootAck(uint8_t expected, uint32_t timeoutMs)
{
    // The wrong first byte is waited on for its error code under the same time-out.
    boot::AckReply reply;
    const auto judged = [&] {
        reply = boot::JudgeAck(RingPeek(2), expected);
        return reply.state != boot::AckReply::State::NeedMore;
    };
    if (!WaitFor(timeoutMs, judged)) return false;
    if (reply.state == boot::AckReply::State::Accepted) return true;
    AddLog(QString::fromStdString(boot::ErrorCodeLine(*reply.errorCode)), 0);
    return false;
}

bool TFlashWrRXCont::SendBootPacket(const boot::Packet& packet, const boot::BootCommandTraits& traits,
                                    zel::reader::MaskRange mask)
{
    SendBytes(packet.data(), static_cast<int>(packet.size()), 1, static_cast<int>(mask.first),
              static_cast<int>(mask.count));
    return WaitBootAck(traits.ack, traits.timeoutMs);
}

bool TFlashWrRXCont::SendBootCommand(uint8_t code, uint8_t expected)
{
    SendBytes(&code, 1, 1);
    return WaitBootAck(expected, command::kReplyTimeoutMs);
}

bool TFlashWrRXCont::SelectDevice(const std::string& deviceCode)
{
    return SendBootPacket(boot::SelectDevicePacket(deviceCode), command::kSelectDevice);
}

bool TFlashWrRXCont::SelectNewBitRate(uint16_t rate, uint16_t frequency, uint8_t ratio1, uint8_t ratio2)
{
    const bool acknowledged =
        SendBootPacket(boot::NewBitRatePacket(rate, frequency, ratio1, ratio2), command::kNewBitRate);
    zel::platform::Sleep(kNewBitRatePauseMs);
    if (!acknowledged) return false;

    ClosePort();
    CommX1->SetCustomBaudRate(int{rate} * 100);
    CommX1->SetBaudRate(zel::platform::TBaudRate::brCustom);
    // A failed open has shown its own message box; the confirmation then runs out of time.
    OpenPort(static_cast<uint8_t>(zel::PortNumberOf(CommX1->Port().toStdString())));
    return SendBootPacket({command::kConfirmNewRate.code}, command::kConfirmNewRate);
}

bool TFlashWrRXCont::TransitToProgErase(uint8_t& reply, bool* answeredOut)
{
    const bool answered =
        Exchange({command::kTransit.code}, command::kTransit.timeoutMs, [this] { return RxCount() >= 1; });
    if (answeredOut) *answeredOut = answered;
    reply = answered ? RxByte() : 0;
    return boot::TransitionAccepted(reply);
}

bool TFlashWrRXCont::SelectUserArea()
{
    return SendBootPacket({command::kSelectUserArea.code}, command::kSelectUserArea);
}

bool TFlashWrRXCont::SelectErasure()
{
    return SendBootPacket({command::kSelectErasure.code}, command::kSelectErasure);
}

bool TFlashWrRXCont::BlankCheckUserArea()
{
    return SendBootPacket({command::kBlankCheck.code}, command::kBlankCheck);
}

bool TFlashWrRXCont::Program256(uint32_t address, const uint8_t* data)
{
    if (address == boot::kEndAddress) return SendBootPacket(boot::ProgramEndPacket(), command::kProgram);
    return SendBootPacket(boot::ProgramPacket(address, {data, boot::kProgramDataSize}), command::kProgram);
}

bool TFlashWrRXCont::EraseBlockAt(uint32_t address)
{
    return SendBootPacket(boot::EraseBlockPacket(address), command::kEraseBlock);
}

bool TFlashWrRXCont::CheckIdCode(const uint8_t* idCode)
{
    boot::Packet packet =
        boot::IdCodePacket(std::span<const uint8_t, boot::kIdCodeLength>(idCode, boot::kIdCodeLength));
    const bool accepted = SendBootPacket(packet, command::kCheckIdCode, {boot::kIdCodeOffset, boot::kIdCodeMaskLength});
    std::fill(packet.begin(), packet.end(), 0);  // the code does not outlive the exchange
    return accepted;
}

void TFlashWrRXCont::RestartBoot()
{
    SendBootPacket({command::kRestart.code}, command::kRestart);
}

bool TFlashWrRXCont::ReadFlashCrc(uint16_t& crc)
{
    const auto replyBytes = static_cast<int32_t>(boot::kCrcReplyLength);
    if (!Exchange({command::kReadCrc.code}, command::kReadCrc.timeoutMs,
                  [this, replyBytes] { return RxCount() >= replyBytes; }))
        return false;
    const auto value = boot::CrcReplyValue(RingPeek(replyBytes));
    if (!value) return false;
    crc = *value;
    return true;
}
