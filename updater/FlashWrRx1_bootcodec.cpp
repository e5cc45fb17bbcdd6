// Boot-mode command codec: the RX boot program's one-byte commands and sized packets,
// sent whole after emptying the ring, and the acknowledgement, error reply, state
// transition and CRC reply that come back.
#include <QString>
#include <algorithm>
#include <span>
#include <vector>

#include "FlashWrRx1.h"
#include "common/port_names.h"
#include "common/timeout_clock.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "updater/core/boot_packets.h"

namespace boot = zel::boot;

namespace {

constexpr uint32_t kReplyTimeoutMs = 4000;
// The boot program needs this long to switch its own line to the new rate.
constexpr uint32_t kNewBitRatePauseMs = 100;

// Up to max unread bytes, left in the ring: a reply is judged before it is complete.
std::vector<uint8_t> Unread(const zel::RxRing& ring, int32_t max) {
    std::vector<uint8_t> bytes;
    const int32_t count = std::min(ring.RingCount(), max);
    for (int32_t k = 0; k < count; ++k)
        bytes.push_back(ring.FRxBuffer[(ring.FRxRead + k) % zel::RxRing::kRxRingSize]);
    return bytes;
}

}  // namespace

uint8_t TFlashWrRXCont::BootChecksum(const uint8_t* data, int count) {
    return boot::BootChecksum(data, static_cast<std::size_t>(count));
}

bool TFlashWrRXCont::WaitBootAck(uint8_t expected, uint32_t timeoutMs) {
    ::CheckTimeOut(0, timeoutMs);
    zel::platform::ProcessMessages();
    for (;;) {
        // The wrong first byte is waited on for its error code under the same time-out.
        const boot::AckReply reply = boot::JudgeAck(Unread(*this, 2), expected);
        if (reply.state == boot::AckReply::State::Accepted) return true;
        if (reply.state == boot::AckReply::State::Refused) {
            AddLog(QString::fromStdString(boot::ErrorCodeLine(*reply.errorCode)), 0);
            return false;
        }
        if (::CheckTimeOut(1, timeoutMs)) return false;
        zel::platform::WaitForEvents(zel::TimeOutRemaining(timeoutMs));
    }
}

bool TFlashWrRXCont::SendBootPacket(const boot::Packet& packet, uint8_t expected, int maskFirst,
                                    int maskCount) {
    SendBytes(packet.data(), static_cast<int>(packet.size()), 1, maskFirst, maskCount);
    return WaitBootAck(expected, kReplyTimeoutMs);
}

bool TFlashWrRXCont::SendBootCommand(uint8_t code, uint8_t expected) {
    return SendBootPacket(boot::Packet{code}, expected);
}

bool TFlashWrRXCont::SelectDevice(const std::string& deviceCode) {
    return SendBootPacket(boot::SelectDevicePacket(deviceCode), boot::kDeviceSelectAck);
}

bool TFlashWrRXCont::SelectNewBitRate(uint16_t rate, uint16_t frequency, uint8_t ratio1,
                                      uint8_t ratio2) {
    const bool acknowledged =
        SendBootPacket(boot::NewBitRatePacket(rate, frequency, ratio1, ratio2), boot::kAck);
    zel::platform::Sleep(kNewBitRatePauseMs);
    if (!acknowledged) return false;

    ClosePort();
    CommX1->SetCustomBaudRate(int{rate} * 100);
    CommX1->SetBaudRate(zel::platform::TBaudRate::brCustom);
    // A failed open has shown its own message box; the confirmation then runs out of time.
    OpenPort(static_cast<uint8_t>(zel::PortNumberOf(CommX1->Port().toStdString())));
    return SendBootCommand(boot::kAck, boot::kAck);
}

bool TFlashWrRXCont::TransitToProgErase(uint8_t& reply) {
    const uint8_t code = boot::kCmdTransitToProgErase;
    SendBytes(&code, 1, 1);
    reply = WaitRx(kReplyTimeoutMs, 1) ? RxByte() : 0;
    return boot::TransitionAccepted(reply);
}

bool TFlashWrRXCont::SelectUserArea() {
    return SendBootCommand(boot::kCmdSelectUserArea, boot::kAck);
}

bool TFlashWrRXCont::SelectErasure() { return SendBootCommand(boot::kCmdSelectErasure, boot::kAck); }

bool TFlashWrRXCont::BlankCheckUserArea() {
    return SendBootCommand(boot::kCmdBlankCheckUserArea, boot::kAck);
}

bool TFlashWrRXCont::Program256(uint32_t address, const uint8_t* data) {
    if (address == boot::kEndAddress) return SendBootPacket(boot::ProgramEndPacket(), boot::kAck);
    return SendBootPacket(boot::ProgramPacket(address, {data, boot::kProgramDataSize}), boot::kAck);
}

bool TFlashWrRXCont::EraseBlockAt(uint32_t address) {
    return SendBootPacket(boot::EraseBlockPacket(address), boot::kAck);
}

bool TFlashWrRXCont::CheckIdCode(const uint8_t* idCode) {
    boot::Packet packet = boot::IdCodePacket(std::span<const uint8_t, boot::kIdCodeLength>(
        idCode, boot::kIdCodeLength));
    const bool accepted = SendBootPacket(packet, boot::kAck, static_cast<int>(boot::kIdCodeOffset),
                                         static_cast<int>(boot::kIdCodeMaskLength));
    std::fill(packet.begin(), packet.end(), 0);  // the code does not outlive the exchange
    return accepted;
}

void TFlashWrRXCont::RestartBoot() { SendBootCommand(boot::kCmdRestart, boot::kRestartAck); }

bool TFlashWrRXCont::ReadFlashCrc(uint16_t& crc) {
    const uint8_t code = boot::kCmdReadCrc;
    SendBytes(&code, 1, 1);
    if (!WaitRx(kReplyTimeoutMs, static_cast<int32_t>(boot::kCrcReplyLength))) return false;
    const auto value = boot::CrcReplyValue(Unread(*this, boot::kCrcReplyLength));
    if (!value) return false;
    crc = *value;
    return true;
}
