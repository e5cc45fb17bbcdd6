#pragma once
// Everything the reader stand-in is told before it starts: the installation values it
// checks, the versions and model it reports before an update, and the faults it shows.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/model/boot_program.h"
#include "sim/model/standin_layout.h"

namespace zel::sim {

// The installation's secrets, as the reader's firmware and boot program know them.
struct InstallationValues {
    std::string programModeCode;  // 9 ASCII digits
    std::string idCode1;          // 16 bytes
    std::string idCode2;          // 16 bytes
    std::optional<uint16_t> handshakeSeed0;
    std::optional<uint16_t> handshakeSeed1;
};

// Misbehaviour of the reader firmware and its RF chip. Counters are 1-based; 0 is off.
struct ReaderFaults {
    bool silent = false;                      // answers nothing at all
    bool dropFirstDousa = false;              // the first DousaModeSet goes unanswered
    bool noChipVersion = false;               // chip version unanswered until the chip was rewritten
    bool firstChipRestartUnanswered = false;  // the first chip restart ("U" 0x9D) goes unanswered
    int loseChipReply = 0;                    // the N-th chip reply is lost, once
    int badChecksumReply = 0;                 // the N-th reader-frame reply has a wrong checksum
    int badCrcChipReply = 0;                  // the N-th chip reply has a wrong CRC
    int noiseBytes = 0;                       // this many noise bytes before every reader or chip reply
};

// The model text the reader reports with the "other model" fault.
inline constexpr std::string_view kOtherModelText = "KDX40    ";

struct ReaderConfig {
    std::string romVersion{standin::kOldRomVersionText};
    std::string chipVersion{standin::kOldChipVersionText};
    std::string model{standin::kModelText};
    InstallationValues installation;
    ReaderFaults faults;
    BootFaults bootFaults;
    bool startInBoot = false;         // the reader's firmware does not run: boot mode from the start
    uint32_t challengeSeed = 0x5EED;  // start of the chip's challenge sequence
};

}  // namespace zel::sim
