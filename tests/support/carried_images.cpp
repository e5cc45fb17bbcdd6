#include "tests/support/carried_images.h"

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "sim/model/sha256.h"
#include "sim/model/standin_layout.h"
#include "tests/support/paths.h"
#include "tests/support/sim_state.h"

namespace zel::test {

std::string ExpectedChipDigest()
{
    QFile file(SourceFile(QStringLiteral("resources/firmware/chip.hex")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Addresses no record covers count as 0xFF in the digest.
    std::vector<uint8_t> memory(0x10000, 0xFF);
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        // Eleven characters is the shortest record: colon, count, address, type and checksum. Only
        // data records, type 00, are used.
        if (line.size() < 11 || line[0] != ':' || line.mid(7, 2) != "00") continue;
        const int count = line.mid(1, 2).toInt(nullptr, 16);
        const int address = line.mid(3, 4).toInt(nullptr, 16);
        // A short record is filled with zeros to 16 bytes: 4 bytes at 0x0100 also clear 0x0104 to
        // 0x010F.
        for (int k = 0; k < 16; ++k)
            memory[address + k] = k < count ? static_cast<uint8_t>(line.mid(9 + 2 * k, 2).toInt(nullptr, 16)) : 0x00;
    }
    return zel::sim::Sha256Hex(memory.data(), memory.size());
}

// The generator prints "flash CRC (0x...-0x...): XXXX".
int GeneratedFlashCrc(const QString& folder)
{
    QProcess generator;
    generator.start(BuiltProgram(QStringLiteral("zel-make-standin-images")), {folder});
    if (!generator.waitForFinished(60000) || generator.exitCode() != 0) return -1;
    const QString text = QString::fromUtf8(generator.readAllStandardOutput());
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^flash CRC \\([^)]*\\): ([0-9A-F]{4})$"),
                                                             QRegularExpression::MultilineOption)
                                              .match(text);
    bool ok = false;
    // "0A3F" gives 2623. Four digits never give -1, so that value is free to mean failure.
    const int crc = match.hasMatch() ? match.captured(1).toInt(&ok, 16) : -1;
    return ok ? crc : -1;
}

// A missing key reads as 0, false or empty text.
void ExpectCarriedImagesWritten(const QJsonObject& state, int flashCrc)
{
    EXPECT_EQ(state[QStringLiteral("flash")][QStringLiteral("crc")].toInt(), flashCrc);
    EXPECT_EQ(ChipDigest(state).toStdString(), ExpectedChipDigest());
    EXPECT_TRUE(state[QStringLiteral("chip")][QStringLiteral("written")].toBool());
    EXPECT_EQ(state[QStringLiteral("romVersion")].toString().toStdString(), zel::standin::kRomVersionText);
    EXPECT_EQ(state[QStringLiteral("chipVersion")].toString().toStdString(), zel::standin::kChipVersionText);
    EXPECT_EQ(state[QStringLiteral("mode")].toString(), QStringLiteral("reader"));
}

}  // namespace zel::test
