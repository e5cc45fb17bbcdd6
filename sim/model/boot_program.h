#pragma once
// The RX231 boot program as the reader's control microcontroller runs it in boot mode:
// bit-rate matching, device and bit-rate selection, the programming/erasure state with
// optional ID-code protection, 2 KiB block erasure, 256-byte programming, the flash CRC
// and restart. Pure: bytes in at the rate it listens at, reply bytes out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/model/standin_layout.h"

namespace zel::sim {

// The user area: the top 256 KiB of the address space. Index 0 of the flash is kFlashStart.
constexpr uint32_t kFlashStart = standin::kRxFlashStart;
constexpr uint32_t kFlashSize = standin::kRxFlashSize;
// The CRC covers everything below the top 16 KiB (0xFFFC0000-0xFFFFBFFF).
constexpr uint32_t kCrcLength = standin::kRxCrcAreaSize;
constexpr uint32_t kEraseBlockSize = 0x800u;
constexpr uint32_t kProgramBlockSize = 0x100u;

constexpr uint32_t kBootStartBaud = 19200;
// The boot program measures the bit rate over a run of 0x00 bytes and answers once, when
// the run reaches this length; the updater sends ten, so two may be lost on the way.
constexpr int kMatchZeroCount = 8;
// Device code the boot program answers to in the device selection.
constexpr std::array<uint8_t, 4> kDeviceCode{'8', 'a', '0', '2'};

// Error codes that follow an error byte. The error byte is the command code with bit 7
// set (0x10 -> 0x90, 0x4D -> 0xCD, 0x50 -> 0xD0, 0x60 -> 0xE0); commands whose code
// already has bit 7 set, and unknown codes, are refused with 0x80.
namespace boot_error {
constexpr uint8_t kChecksum = 0x11;    // the packet's bytes do not sum to 0
constexpr uint8_t kPacketSize = 0x12;  // the size byte is not what the command takes
constexpr uint8_t kDevice = 0x21;      // device selection with another code, or refused
constexpr uint8_t kBitRate = 0x24;     // new bit rate outside 9600-1000000 bit/s
constexpr uint8_t kClock = 0x26;       // clock type count not 2, or ratio not 1/2/4/8
constexpr uint8_t kAddress = 0x2A;     // misaligned or outside the user area
constexpr uint8_t kErase = 0x51;       // the block could not be erased
constexpr uint8_t kNotBlank = 0x52;    // blank check: the user area holds data
constexpr uint8_t kProgram = 0x53;     // a target byte was not erased, or writing failed
constexpr uint8_t kIdCode = 0x61;      // the ID code does not match
constexpr uint8_t kSequence = 0x80;    // unknown command, or not accepted at this point
}  // namespace boot_error

// Misbehaviour the stand-in can be told to show.
struct BootFaults {
    bool noMatchAnswer = false;          // never answer the 0x00 bytes of bit-rate matching
    bool wrongMatchAnswer = false;       // answer 0x55 with 0xFF instead of 0xE6
    bool refuseDeviceSelection = false;  // device selection answered 0x90 0x21
    // Block erasure refused for this block index: (address - kFlashStart) / 0x800, so
    // index 0 is 0xFFFC0000, the same numbering as the updater's erase loop. -1: none.
    int refuseEraseBlock = -1;
    int64_t refuseProgramAddress = -1;  // 256-byte programming at this address is refused
    bool wrongCrc = false;              // the CRC reply is one more than the flash CRC
    bool idCodeRequired = false;        // state transition answers 0x16 until unlocked
    std::array<uint8_t, 16> acceptedIdCode{};
};

// Commands received, by kind, whatever their outcome (a refused command counts too).
struct BootCounts {
    int matchBytes = 0;      // 0x00 bytes of bit-rate matching
    int match55 = 0;         // 0x55 bytes after the matching answer
    int deviceSelect = 0;    // 0x10
    int newBitRate = 0;      // 0x3F
    int confirm06 = 0;       // the 0x06 confirmation at the new rate
    int transit = 0;         // 0x40
    int idCode = 0;          // 0x60
    int blankCheck = 0;      // 0x4D
    int selectErasure = 0;   // 0x48
    int eraseBlock = 0;      // 0x59 with a block address
    int eraseEnd = 0;        // 0x59 with 0xFFFFFFFF
    int selectUserArea = 0;  // 0x43
    int program = 0;         // 0x50 with 256 data bytes
    int programEnd = 0;      // 0x50 with 0xFFFFFFFF
    int crc = 0;             // 0x9F
    int restart = 0;         // 0x9D
    int checksumErrors = 0;  // sized packets whose bytes did not sum to 0
    int errorReplies = 0;    // every reply made of an error byte and an error code
    int ignoredBytes = 0;    // noise: unanswered bytes, and bytes after a rate change or restart
};

// What IdCodesTried() records for each ID code received.
constexpr int kIdCodeAccepted = 1;
constexpr int kIdCodeOther = 2;

class BootProgram {
public:
    // flash: kFlashSize bytes, index 0 = kFlashStart, shared with the reader firmware
    // model, which reads its version text from it. Throws std::invalid_argument on another size.
    BootProgram(std::vector<uint8_t>& flash, BootFaults faults);

    // The boot program starts afresh: listens at 19200 bit/s, nothing matched or selected,
    // locked again when an ID code is required. The flash and the counts stay.
    void Reset();

    // Bytes that arrived at ListenBaud(). The reply goes out at the rate the call began
    // with: the acknowledgement of a new bit rate still leaves at the old rate. Bytes of
    // the same call after a rate change or after the restart acknowledgement were sent at
    // a rate the boot program no longer listens at; they are dropped as noise.
    std::vector<uint8_t> Receive(const uint8_t* data, std::size_t count);
    std::vector<uint8_t> Receive(std::span<const uint8_t> bytes) { return Receive(bytes.data(), bytes.size()); }

    // 19200 at the start; rate x 100 once the new-bit-rate command was acknowledged.
    uint32_t ListenBaud() const { return listenBaud_; }
    // True once the restart command was acknowledged: the reader firmware runs again at
    // 115200 bit/s and the boot program takes no more bytes until Reset().
    bool RestartRequested() const { return restartRequested_; }
    // True once the programming/erasure state was reached (and unlocked, when protected).
    bool InProgErase() const { return phase_ == Phase::kProgErase; }

    // CRC-16/X-25 of 0xFFFC0000-0xFFFFBFFF, as the boot program reports it (without faults).
    uint16_t FlashCrc() const;
    const BootCounts& Counts() const { return counts_; }
    // The command packet received so far; empty between packets and outside the command phases.
    std::span<const uint8_t> PendingPacket() const { return pending_; }
    // Every ID code received, in order: kIdCodeAccepted for the accepted one, kIdCodeOther
    // for any other. {2, 1}: a wrong code first, then the right one.
    const std::vector<int>& IdCodesTried() const { return idCodesTried_; }
    const BootFaults& Faults() const { return faults_; }

private:
    enum class Phase {
        kMatching,      // counting 0x00 bytes at 19200
        kMatched,       // answered the 0x00 bytes, waits for 0x55
        kInquiry,       // answered 0xE6, waits for the device selection
        kDeviceChosen,  // device selected, waits for the new bit rate
        kConfirming,    // new rate acknowledged, waits for 0x06 at the new rate
        kCommand,       // running at the new rate, waits for the state transition
        kIdCodeWait,    // transition answered 0x16, waits for the right ID code
        kProgErase,     // programming/erasure state
    };
    enum class Mode { kNone, kErasure, kUserArea };

    using Reply = std::vector<uint8_t>;
    using Packet = std::span<const uint8_t>;

    void Feed(uint8_t byte, Reply& reply);
    void OnMatchByte(uint8_t byte, Reply& reply);
    void OnConfirmByte(uint8_t byte, Reply& reply);
    void Dispatch(Packet packet, Reply& reply);
    int* CounterFor(Packet packet);
    bool Accepts(uint8_t code) const;
    void Refuse(uint8_t code, uint8_t error, Reply& reply);

    void SelectDevice(Packet packet, Reply& reply);
    void SelectNewBitRate(Packet packet, Reply& reply);
    void TransitToProgErase(Reply& reply);
    void CheckIdCode(Packet packet, Reply& reply);
    void BlankCheck(Reply& reply);
    void Select(Mode mode, Reply& reply);
    void EraseBlock(Packet packet, Reply& reply);
    void Program(Packet packet, Reply& reply);
    void SendCrc(Reply& reply);
    void Restart(Reply& reply);

    std::vector<uint8_t>& flash_;
    BootFaults faults_;
    BootCounts counts_;
    std::vector<int> idCodesTried_;

    Phase phase_ = Phase::kMatching;
    Mode mode_ = Mode::kNone;
    uint32_t listenBaud_ = kBootStartBaud;
    int zeroRun_ = 0;
    bool unlocked_ = false;
    bool restartRequested_ = false;
    std::vector<uint8_t> pending_;  // the packet being received
};

}  // namespace zel::sim
