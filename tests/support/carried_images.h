#pragma once
// What a correct write of the carried images leaves in the reader, worked out without the
// programs' own code, as the end-to-end tests compare it with the stand-in's state.
#include <QJsonObject>
#include <QString>
#include <string>

namespace zel::test {

// The SHA-256 (hex) of the chip's 64 KiB after a good write of resources/firmware/chip.hex,
// from the image file itself: erased to 0xFF, every data record's bytes at its 16-bit offset,
// and the 8-byte last record sent as 16 bytes, so 0x00 after it up to its 16. Empty when the
// file cannot be read.
std::string ExpectedChipDigest();

// The flash CRC the boot program must report after a correct write of the carried controller
// image, as the generator of the stand-in images computes it (it writes the images into
// folder). -1 when the generator gave none.
int GeneratedFlashCrc(const QString& folder);

// Checks (gtest expectations) the stand-in's state after a whole update: its flash has the
// CRC flashCrc, its chip memory the carried chip image, both report the new versions, and
// the reader firmware runs again.
void ExpectCarriedImagesWritten(const QJsonObject& state, int flashCrc);

}  // namespace zel::test
