#include "sim/model/reader_model.h"

#include <algorithm>

#include "sim/model/secret_bytes.h"
#include "sim/model/standin_layout.h"

namespace zel::sim {
namespace {

// The flash as the reader leaves the factory: the old firmware, represented by its
// version text at the address every image keeps it, the rest erased.
std::vector<uint8_t> InitialFlash(const std::string& romVersion)
{
    std::vector<uint8_t> flash(kFlashSize, 0xFF);
    const auto at = flash.begin() + (standin::kRomVersionAddress - kFlashStart);
    std::copy(romVersion.begin(), romVersion.end(), at);
    return flash;
}

}  // namespace

ReaderModel::ReaderModel(const ReaderConfig& config)
    : config_(config), flash_(InitialFlash(config.romVersion)), firmware_(config), boot_(flash_, config.bootFaults)
{
    if (config_.startInBoot) EnterBoot();
}

bool ReaderModel::SpeedsMatch(uint32_t lineBaud, uint32_t listenBaud)
{
    const uint64_t diff = lineBaud > listenBaud ? lineBaud - listenBaud : listenBaud - lineBaud;
    return diff * 100 <= uint64_t{listenBaud} * 3;
}

uint32_t ReaderModel::ListenBaud() const
{
    return mode_ == Mode::Boot ? boot_.ListenBaud() : kReaderBaud;
}

std::vector<uint8_t> ReaderModel::Feed(const uint8_t* data, std::size_t n, uint32_t lineBaud)
{
    std::vector<bool> secret;
    return Feed(data, n, lineBaud, secret);
}

std::vector<uint8_t> ReaderModel::Feed(const uint8_t* data, std::size_t n, uint32_t lineBaud, std::vector<bool>& secret)
{
    std::vector<uint8_t> reply;
    secret.assign(n, false);
    if (config_.faults.silent) {
        silenced_ += n;
        return reply;
    }
    // Byte by byte: a reply may change the speed the reader listens at, and the bytes
    // behind it were still sent at the old one.
    for (std::size_t i = 0; i < n; ++i) {
        if (!SpeedsMatch(lineBaud, ListenBaud())) {
            ++garbage_;
            continue;
        }
        secret[i] = NextByteIsSecret();
        if (mode_ == Mode::Boot)
            FeedBoot(data[i], reply);
        else
            FeedFirmware(data[i], reply);
    }
    return reply;
}

bool ReaderModel::NextByteIsSecret() const
{
    if (mode_ == Mode::Boot) return IsIdCodeByte(boot_.PendingPacket());
    return IsAccessCodeByte(receiver_.Partial());
}

void ReaderModel::FeedFirmware(uint8_t byte, std::vector<uint8_t>& reply)
{
    const std::optional<ReceivedFrame> frame = receiver_.Push(byte);
    if (!frame) return;
    const Bytes answer = firmware_.Handle(*frame);
    reply.insert(reply.end(), answer.begin(), answer.end());
    if (firmware_.TakeProgramModeRequest()) EnterBoot();
}

void ReaderModel::FeedBoot(uint8_t byte, std::vector<uint8_t>& reply)
{
    const std::vector<uint8_t> answer = boot_.Receive(&byte, 1);
    reply.insert(reply.end(), answer.begin(), answer.end());
    if (boot_.RestartRequested()) LeaveBoot();
}

void ReaderModel::EnterBoot()
{
    boot_.Reset();
    receiver_.Reset();
    mode_ = Mode::Boot;
    ++bootEntries_;
}

void ReaderModel::LeaveBoot()
{
    // The restarted firmware is whatever the flash now holds.
    const auto at = flash_.begin() + (standin::kRomVersionAddress - kFlashStart);
    firmware_.SetRomVersion(std::string(at, at + standin::kVersionTextLength));
    receiver_.Reset();
    mode_ = Mode::ReaderFirmware;
}

}  // namespace zel::sim
