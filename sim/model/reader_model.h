#pragma once
// The whole reader as its serial line sees it: bytes in at a line speed, reply bytes out.
// While its firmware runs it listens at 115200 bit/s for reader and chip frames; the
// program-mode command hands the line to the RX231 boot program, whose restart hands it
// back. A byte sent at a speed the reader does not listen at is garbage: counted, never
// answered.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/model/boot_program.h"
#include "sim/model/line_receiver.h"
#include "sim/model/reader_config.h"
#include "sim/model/reader_firmware.h"

namespace zel::sim {

inline constexpr uint32_t kReaderBaud = 115200;

class ReaderModel {
public:
    enum class Mode { ReaderFirmware, Boot };

    explicit ReaderModel(const ReaderConfig& config);

    std::vector<uint8_t> Feed(const uint8_t* data, std::size_t n, uint32_t lineBaud);
    // As above; secret gets one flag per byte fed, set for the bytes that carried an
    // installation value (access code, ID code) into the frame or packet they belong to.
    // Bytes the reader did not take in (garbage, silenced) are never flagged.
    std::vector<uint8_t> Feed(const uint8_t* data, std::size_t n, uint32_t lineBaud, std::vector<bool>& secret);
    uint32_t ListenBaud() const;
    Mode CurrentMode() const { return mode_; }

    // Whether a byte sent at lineBaud reaches a receiver listening at listenBaud: the two
    // may differ by 3 % at most.
    static bool SpeedsMatch(uint32_t lineBaud, uint32_t listenBaud);

    const std::vector<uint8_t>& Flash() const { return flash_; }
    const ReaderFirmware& Firmware() const { return firmware_; }
    const BootProgram& Boot() const { return boot_; }
    std::size_t GarbageBytes() const { return garbage_; }
    std::size_t SilencedBytes() const { return silenced_; }
    std::size_t StrayBytes() const { return receiver_.DroppedBytes(); }
    int BootEntries() const { return bootEntries_; }

private:
    bool NextByteIsSecret() const;
    void FeedFirmware(uint8_t byte, std::vector<uint8_t>& reply);
    void FeedBoot(uint8_t byte, std::vector<uint8_t>& reply);
    void EnterBoot();
    void LeaveBoot();

    ReaderConfig config_;
    std::vector<uint8_t> flash_;
    ReaderFirmware firmware_;
    BootProgram boot_;
    LineReceiver receiver_;
    Mode mode_ = Mode::ReaderFirmware;
    std::size_t garbage_ = 0;
    std::size_t silenced_ = 0;
    int bootEntries_ = 0;
};

}  // namespace zel::sim
