/*
 * Plays the device side of a boot-mode serial session on a flash image in memory. Receive feeds
 * the bytes one by one through a phase machine: rate matching, device selection, a new bit rate,
 * its confirmation, then the programming and erasing commands. In the matching and confirming
 * phases each byte acts alone; otherwise bytes gather in pending_ until a packet is whole, and
 * Dispatch counts it, checks it and calls its handler. Handlers append their answer to the shared
 * reply and move phase_ or mode_ on. The faults make chosen steps fail on purpose.
 */
#include "sim/model/boot_program.h"

#include <algorithm>
#include <stdexcept>

#include "common/crc16.h"
#include "sim/model/boot_packet_rules.h"

namespace zel::sim {

namespace {

constexpr uint8_t kWrongMatchAnswer = 0xFF;
constexpr uint32_t kMinBaud = 9600;
constexpr uint32_t kMaxBaud = 1000000;  // the fastest rate its line is modelled for

bool IsRatio(uint8_t r)
{
    return r == 1 || r == 2 || r == 4 || r == 8;
}

// The offset is 1 in a programming packet and 2 in an erase packet, which has a size byte first.
// Four bytes must follow it.
uint32_t AddressOf(std::span<const uint8_t> packet, std::size_t offset)
{
    return ReadBe32(&packet[offset]);
}

}  // namespace

BootProgram::BootProgram(std::vector<uint8_t>& flash, BootFaults faults) : flash_(flash), faults_(faults)
{
    // The erase and program handlers turn addresses into offsets without an upper check of their
    // own, so they depend on this exact size.
    if (flash_.size() != kFlashSize) throw std::invalid_argument("boot program: the flash must be 256 KiB");
}

// Starts a new session at the starting rate. The flash contents, the counts and the list of tried
// ID codes survive, but the unlock does not, so a required ID code is asked for again.
void BootProgram::Reset()
{
    phase_ = Phase::kMatching;
    mode_ = Mode::kNone;
    listenBaud_ = kBootStartBaud;
    zeroRun_ = 0;
    unlocked_ = false;
    restartRequested_ = false;
    pending_.clear();
}

std::vector<uint8_t> BootProgram::Receive(const uint8_t* data, std::size_t count)
{
    Reply reply;
    const uint32_t baud = listenBaud_;
    for (std::size_t i = 0; i < count; ++i) {
        // Bytes behind a rate change or a restart in the same chunk are not interpreted. If a
        // 10-byte rate packet opens a chunk of 12 and changes the rate, the last 2 are counted as
        // ignored. The next call starts with the new rate, while a restart keeps everything
        // ignored until Reset.
        if (restartRequested_ || listenBaud_ != baud) {
            counts_.ignoredBytes += static_cast<int>(count - i);
            break;
        }
        Feed(data[i], reply);
    }
    return reply;
}

uint16_t BootProgram::FlashCrc() const
{
    return ImageCrc(flash_.data(), kCrcLength);
}

void BootProgram::Feed(uint8_t byte, Reply& reply)
{
    switch (phase_) {
        case Phase::kMatching:
        case Phase::kMatched:
            OnMatchByte(byte, reply);
            return;
        case Phase::kConfirming:
            OnConfirmByte(byte, reply);
            return;
        default:
            break;
    }
    pending_.push_back(byte);
    // Asked again after each byte, because the length may depend on bytes still to come: a
    // programming packet shows its length only with the fifth.
    const auto length = BootPacketLength(pending_);
    if (!length || pending_.size() < *length) return;
    const std::vector<uint8_t> packet = std::move(pending_);
    // A moved-from vector has no guaranteed contents; clearing it makes sure the next packet
    // starts empty.
    pending_.clear();
    Dispatch(packet, reply);
}

void BootProgram::OnMatchByte(uint8_t byte, Reply& reply)
{
    if (byte == boot_cmd::kMatchZero) {
        ++counts_.matchBytes;
        // The run grows only while matching, and the answer goes out once, at exactly
        // kMatchZeroCount zeros. Further zeros in the matched phase are counted but get no reply.
        if (phase_ == Phase::kMatching && ++zeroRun_ == kMatchZeroCount && !faults_.noMatchAnswer) {
            reply.push_back(boot_cmd::kMatchZero);
            phase_ = Phase::kMatched;
        }
        return;
    }
    if (byte == boot_cmd::kMatch55 && phase_ == Phase::kMatched) {
        ++counts_.match55;
        if (faults_.wrongMatchAnswer) {
            // The phase stays matched, so each further 0x55 gets the same wrong answer.
            reply.push_back(kWrongMatchAnswer);
            return;
        }
        reply.push_back(boot_cmd::kMatchAnswer);
        phase_ = Phase::kInquiry;
        return;
    }
    // Anything else breaks the run of 0x00 bytes the rate is measured on.
    ++counts_.ignoredBytes;
    // A 0x55 that comes before the zeros were answered also ends up here and restarts the count.
    zeroRun_ = 0;
}

// Waits for the host's 0x06 at the new rate. Other bytes are dropped without a refusal and the
// phase stays, so the host can still confirm later.
void BootProgram::OnConfirmByte(uint8_t byte, Reply& reply)
{
    if (byte != boot_cmd::kAck) {
        ++counts_.ignoredBytes;
        return;
    }
    ++counts_.confirm06;
    reply.push_back(boot_cmd::kAck);
    phase_ = Phase::kCommand;
}

// Picks the counter for a whole packet, or null for an unknown code. End packets of programming
// and erasing have counters of their own, apart from the blocks.
int* BootProgram::CounterFor(Packet packet)
{
    switch (packet[0]) {
        case boot_cmd::kDeviceSelect:
            return &counts_.deviceSelect;
        case boot_cmd::kNewBitRate:
            return &counts_.newBitRate;
        case boot_cmd::kTransit:
            return &counts_.transit;
        case boot_cmd::kIdCode:
            return &counts_.idCode;
        case boot_cmd::kBlankCheck:
            return &counts_.blankCheck;
        case boot_cmd::kSelectErasure:
            return &counts_.selectErasure;
        case boot_cmd::kSelectUserArea:
            return &counts_.selectUserArea;
        case boot_cmd::kCrc:
            return &counts_.crc;
        case boot_cmd::kRestart:
            return &counts_.restart;
        case boot_cmd::kProgram:
            return AddressOf(packet, 1) == kEndAddress ? &counts_.programEnd : &counts_.program;
        case boot_cmd::kEraseBlock:
            // A packet of another size has no address to tell the end from a block.
            if (packet[1] == 4 && AddressOf(packet, 2) == kEndAddress) return &counts_.eraseEnd;
            return &counts_.eraseBlock;
        default:
            return nullptr;
    }
}

void BootProgram::Dispatch(Packet packet, Reply& reply)
{
    const uint8_t code = packet[0];
    // Counted before the checks, so the counters show what the host sent, including packets that
    // are then refused.
    if (int* counter = CounterFor(packet)) ++*counter;
    // One-byte commands carry no checksum; a lone 0x40 would fail the sum test. For longer packets
    // a bad sum is reported ahead of a wrong sequence.
    if (packet.size() > 1 && !BootSumIsZero(packet)) {
        ++counts_.checksumErrors;
        Refuse(code, boot_error::kChecksum, reply);
        return;
    }
    if (!Accepts(code)) {
        Refuse(code, boot_error::kSequence, reply);
        return;
    }
    switch (code) {
        case boot_cmd::kDeviceSelect:
            SelectDevice(packet, reply);
            break;
        case boot_cmd::kNewBitRate:
            SelectNewBitRate(packet, reply);
            break;
        case boot_cmd::kTransit:
            TransitToProgErase(reply);
            break;
        case boot_cmd::kIdCode:
            CheckIdCode(packet, reply);
            break;
        case boot_cmd::kBlankCheck:
            BlankCheck(reply);
            break;
        case boot_cmd::kSelectErasure:
            Select(Mode::kErasure, reply);
            break;
        case boot_cmd::kSelectUserArea:
            Select(Mode::kUserArea, reply);
            break;
        case boot_cmd::kEraseBlock:
            EraseBlock(packet, reply);
            break;
        case boot_cmd::kProgram:
            Program(packet, reply);
            break;
        case boot_cmd::kCrc:
            SendCrc(reply);
            break;
        case boot_cmd::kRestart:
            Restart(reply);
            break;
        default:
            Refuse(code, boot_error::kSequence, reply);
            break;
    }
}

// Each command is taken only once its prerequisites are met; anything else is refused.
bool BootProgram::Accepts(uint8_t code) const
{
    const bool progErase = phase_ == Phase::kProgErase;
    switch (code) {
        case boot_cmd::kDeviceSelect:
            return phase_ == Phase::kInquiry;
        case boot_cmd::kNewBitRate:
            return phase_ == Phase::kDeviceChosen;
        case boot_cmd::kTransit:
            // Also taken while an ID code is awaited, where it brings the request again, and when
            // already in the programming and erasing phase.
            return phase_ == Phase::kCommand || phase_ == Phase::kIdCodeWait || progErase;
        case boot_cmd::kIdCode:
            return phase_ == Phase::kIdCodeWait;
        case boot_cmd::kEraseBlock:
            // The end packet clears the mode, so another erasure needs a new selection first;
            // programming follows the same rule.
            return progErase && mode_ == Mode::kErasure;
        case boot_cmd::kProgram:
            return progErase && mode_ == Mode::kUserArea;
        case boot_cmd::kBlankCheck:
        case boot_cmd::kSelectErasure:
        case boot_cmd::kSelectUserArea:
        case boot_cmd::kCrc:
        case boot_cmd::kRestart:
            return progErase;
        default:
            return false;
    }
}

// Answers with two bytes, the marked command code and the reason: a refused 0x3F gives 0xBF and
// the error. Phase and mode stay as they were, so the host can try again.
void BootProgram::Refuse(uint8_t code, uint8_t error, Reply& reply)
{
    ++counts_.errorReplies;
    reply.push_back(BootErrorByte(code));
    reply.push_back(error);
}

void BootProgram::SelectDevice(Packet packet, Reply& reply)
{
    // Must come before the comparison, which reads as many bytes from packet[2] as the device code
    // has.
    if (packet[1] != kDeviceCode.size()) {
        Refuse(packet[0], boot_error::kPacketSize, reply);
        return;
    }
    if (faults_.refuseDeviceSelection || !std::equal(kDeviceCode.begin(), kDeviceCode.end(), &packet[2])) {
        Refuse(packet[0], boot_error::kDevice, reply);
        return;
    }
    reply.push_back(boot_cmd::kDeviceAck);
    phase_ = Phase::kDeviceChosen;
}

void BootProgram::SelectNewBitRate(Packet packet, Reply& reply)
{
    // ParseNewBitRate reads up to packet[8], so the size has to be settled first.
    if (packet[1] != 7) {
        Refuse(packet[0], boot_error::kPacketSize, reply);
        return;
    }
    const NewBitRateFields f = ParseNewBitRate(packet);
    // The field counts hundreds of bit/s: 1152 means 115200. Values from 96 to 10000 pass the
    // range check.
    const uint32_t baud = uint32_t{f.rate} * 100;
    if (baud < kMinBaud || baud > kMaxBaud) {
        Refuse(packet[0], boot_error::kBitRate, reply);
        return;
    }
    if (f.clockTypes != 2 || !IsRatio(f.ratio1) || !IsRatio(f.ratio2)) {
        Refuse(packet[0], boot_error::kClock, reply);
        return;
    }
    // The acknowledgement leaves at the old rate; from the next byte on the new one holds.
    reply.push_back(boot_cmd::kAck);
    // This change also makes Receive drop what is left of the current chunk.
    listenBaud_ = baud;
    phase_ = Phase::kConfirming;
}

void BootProgram::TransitToProgErase(Reply& reply)
{
    // Once a code was accepted, unlocked_ lets later transitions pass without asking until Reset.
    if (faults_.idCodeRequired && !unlocked_) {
        reply.push_back(boot_cmd::kIdCodeRequest);
        phase_ = Phase::kIdCodeWait;
        return;
    }
    reply.push_back(boot_cmd::kAck);
    phase_ = Phase::kProgErase;
}

void BootProgram::CheckIdCode(Packet packet, Reply& reply)
{
    const auto& accepted = faults_.acceptedIdCode;
    if (packet[1] != accepted.size()) {
        Refuse(packet[0], boot_error::kPacketSize, reply);
        return;
    }
    // A wrong code leaves the phase waiting, so another may follow. The list gets only a marker
    // for the outcome, not the bytes; codes of the wrong size are refused earlier and leave no
    // entry.
    if (!std::equal(accepted.begin(), accepted.end(), &packet[2])) {
        idCodesTried_.push_back(kIdCodeOther);
        Refuse(packet[0], boot_error::kIdCode, reply);
        return;
    }
    idCodesTried_.push_back(kIdCodeAccepted);
    unlocked_ = true;
    reply.push_back(boot_cmd::kAck);
    // The accepted code completes the transition by itself; the host need not send 0x40 again.
    phase_ = Phase::kProgErase;
}

void BootProgram::BlankCheck(Reply& reply)
{
    if (std::all_of(flash_.begin(), flash_.end(), [](uint8_t b) { return b == 0xFF; }))
        reply.push_back(boot_cmd::kAck);
    else
        Refuse(boot_cmd::kBlankCheck, boot_error::kNotBlank, reply);
}

// Selecting replaces the current mode even if no end packet closed it.
void BootProgram::Select(Mode mode, Reply& reply)
{
    mode_ = mode;
    reply.push_back(boot_cmd::kAck);
}

void BootProgram::EraseBlock(Packet packet, Reply& reply)
{
    if (packet[1] != 4) {
        Refuse(packet[0], boot_error::kPacketSize, reply);
        return;
    }
    const uint32_t address = AddressOf(packet, 2);
    // Tested before the alignment check, which the end address is not meant to pass through.
    if (address == kEndAddress) {
        mode_ = Mode::kNone;
        reply.push_back(boot_cmd::kAck);
        return;
    }
    // The comparison with the start comes first because the unsigned subtraction would wrap for
    // lower addresses.
    if (address < kFlashStart || (address - kFlashStart) % kEraseBlockSize != 0) {
        Refuse(packet[0], boot_error::kAddress, reply);
        return;
    }
    const uint32_t offset = address - kFlashStart;
    // The fault names a block by its index from the start of the flash: an offset of twice
    // kEraseBlockSize is block 2.
    if (static_cast<int64_t>(offset / kEraseBlockSize) == faults_.refuseEraseBlock) {
        Refuse(packet[0], boot_error::kErase, reply);
        return;
    }
    std::fill_n(flash_.begin() + offset, kEraseBlockSize, uint8_t{0xFF});
    reply.push_back(boot_cmd::kAck);
}

void BootProgram::Program(Packet packet, Reply& reply)
{
    const uint32_t address = AddressOf(packet, 1);
    // The end address is not aligned to a block, so it has to be handled before the address check
    // below.
    if (address == kEndAddress) {
        mode_ = Mode::kNone;
        reply.push_back(boot_cmd::kAck);
        return;
    }
    // Aligned and at or above the start, a block always ends inside the window: it is
    // the top of the address space.
    if (address < kFlashStart || address % kProgramBlockSize != 0) {
        Refuse(packet[0], boot_error::kAddress, reply);
        return;
    }
    const auto target = flash_.begin() + (address - kFlashStart);
    // Flash bits only go from 1 to 0 when programmed; a byte must be erased to take data.
    const bool erased = std::all_of(target, target + kProgramBlockSize, [](uint8_t b) { return b == 0xFF; });
    // One byte that is not 0xFF refuses the whole block and leaves it unchanged, even if the new
    // data equals the old. The fault is compared with the full address here, not with a block
    // index as in EraseBlock.
    if (static_cast<int64_t>(address) == faults_.refuseProgramAddress || !erased) {
        Refuse(packet[0], boot_error::kProgram, reply);
        return;
    }
    // Skips the code and the four address bytes. kProgramBlockSize must not exceed
    // kProgramDataSize, or the checksum would be copied into the flash.
    std::copy_n(packet.begin() + 5, kProgramBlockSize, target);
    reply.push_back(boot_cmd::kAck);
}

void BootProgram::SendCrc(Reply& reply)
{
    // The fault shifts the true value by one; the cast wraps 0xFFFF to 0, so the result always
    // differs.
    const uint16_t crc = static_cast<uint16_t>(FlashCrc() + (faults_.wrongCrc ? 1 : 0));
    reply.push_back(boot_cmd::kCrc);
    reply.push_back(static_cast<uint8_t>(crc >> 8));
    reply.push_back(static_cast<uint8_t>(crc));
}

// Echoes its own code as the acknowledgement and only sets the flag: phase and flash stay as they
// are, and Receive ignores further bytes until Reset.
void BootProgram::Restart(Reply& reply)
{
    reply.push_back(boot_cmd::kRestart);
    restartRequested_ = true;
}

}  // namespace zel::sim
