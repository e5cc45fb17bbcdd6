// zel-make-standin-images: writes the stand-in firmware images and the two sounds that
// the programs carry, byte for byte the same on every run and every machine.
//
// Rerun after changing a generator, from the build folder:
//     cmake --build . --target standin-images
// which runs
//     zel-make-standin-images <source>/resources
// and writes firmware/rx231.mot, firmware/chip.hex, sounds/Sound_ring5.wav and
// sounds/Sound_alarm1.wav below the given folder. Commit the changed files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/crc16.h"
#include "sim/model/standin_layout.h"
#include "tools/chip_standin.h"
#include "tools/rx_standin.h"
#include "tools/tones.h"
#include "tools/wave_file.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kRxSeed = 0x52583233315F5631ull;
constexpr uint64_t kChipSeed = 0x434849505F563231ull;

bool WriteFile(const fs::path& path, const std::string& bytes)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return false;
    }
    std::printf("%s: %zu bytes\n", path.string().c_str(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const fs::path root{argv[1]};

    const zel::tools::RxStandin rx = zel::tools::MakeRxStandin(kRxSeed);
    const auto chip = zel::tools::MakeChipStandin(kChipSeed);
    const auto ring = zel::tools::RingTone();
    const auto alarm = zel::tools::AlarmTone();

    const bool written =
        WriteFile(root / "firmware" / "rx231.mot", zel::tools::RxSRecordText(rx)) &&
        WriteFile(root / "firmware" / "chip.hex", zel::tools::ChipIntelHexText(chip)) &&
        WriteFile(root / "sounds" / "Sound_ring5.wav", zel::tools::MonoPcmWave(zel::tools::kToneSampleRate, ring)) &&
        WriteFile(root / "sounds" / "Sound_alarm1.wav", zel::tools::MonoPcmWave(zel::tools::kToneSampleRate, alarm));
    if (!written) return 1;

    // The CRC the boot program must report after a correct write of the carried image.
    std::printf("flash CRC (0x%08X-0x%08X): %04X\n", zel::standin::kRxCrcAreaStart, zel::standin::kRxCrcAreaEnd,
                zel::ImageCrc(rx.flash.data(), zel::standin::kRxCrcAreaSize));
    return 0;
}
