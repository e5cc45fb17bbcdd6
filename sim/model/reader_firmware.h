#pragma once
// The reader's own firmware: answers the reader frames both programs send and passes
// chip frames and the unlock exchange to the RF chip it hosts.
#include <map>
#include <string>
#include <vector>

#include "sim/model/line_receiver.h"
#include "sim/model/reader_config.h"
#include "sim/model/rf_chip.h"

namespace zel::sim {

// Reply status bytes; "0" (0x30) accepts.
inline constexpr uint8_t kStatusRefused = 0x31;   // wrong access code, wrong unlock answer
inline constexpr uint8_t kStatusBadFrame = 0x32;  // ETX, checksum or CR wrong
inline constexpr uint8_t kStatusUnknown = 0x33;   // a command this reader does not know

class ReaderFirmware {
public:
    explicit ReaderFirmware(const ReaderConfig& config);

    // The reply to one complete frame; empty when the reader stays silent.
    Bytes Handle(const ReceivedFrame& frame);

    // True once after the program-mode command was accepted: the control microcontroller
    // goes into its boot mode.
    bool TakeProgramModeRequest();

    // After a restart the reader reports the ROM version of the firmware it now runs.
    void SetRomVersion(std::string text) { romVersion_ = std::move(text); }
    const std::string& RomVersion() const { return romVersion_; }
    const std::string& ChipVersion() const { return chipVersion_; }

    const RfChip& Chip() const { return chip_; }
    const std::map<std::string, int>& Counts() const { return counts_; }
    // The mode each unlock answer matched, in order; -1 for an answer that matched neither.
    const std::vector<int>& HandshakeModes() const { return handshakeModes_; }
    // Every fault that was acted out, in order.
    const std::vector<std::string>& FaultsInjected() const { return faultsInjected_; }
    int NoiseBytesSent() const { return noiseBytesSent_; }

private:
    Bytes HandleReaderFrame(const ReceivedFrame& frame);
    Bytes HandleChipFrame(const ReceivedFrame& frame);
    Bytes LetterN(const Bytes& data);
    Bytes LetterO(const Bytes& data);
    Bytes LetterU(const Bytes& data);
    Bytes EnterProgramMode(const Bytes& data);
    Bytes TxSetParamData(const Bytes& data);
    Bytes ReadParam(const Bytes& data);
    void RestartReader();

    Bytes Count(const char* command, Bytes reply);
    Bytes Reply(Bytes frame);
    Bytes ChipReply(Bytes frame);
    Bytes WithNoise(Bytes frame);
    void Injected(const char* fault) { faultsInjected_.emplace_back(fault); }

    ReaderConfig config_;
    RfChip chip_;
    std::string romVersion_;
    std::string chipVersion_;
    bool chipRewritten_ = false;
    bool programModeRequested_ = false;
    std::map<std::string, int> counts_;
    std::vector<int> handshakeModes_;
    std::vector<std::string> faultsInjected_;
    int readerReplies_ = 0;
    int chipReplies_ = 0;
    int noiseBytesSent_ = 0;
};

}  // namespace zel::sim
