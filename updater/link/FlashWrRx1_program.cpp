// Erase, program and verify the user area of the RX231 in its programming/erasure state.
#include <QString>
#include <algorithm>

#include "FlashWrRx1.h"
#include "updater/core/boot_packets.h"
#include "updater/core/boot_plan.h"

namespace boot = zel::boot;

// A negative count would turn into a huge size in the cast; the callers here pass sizeof
// FBlockBuffer.
bool TFlashWrRXCont::BlockHasData(const uint8_t* block, int count)
{
    return boot::BlockHasData(block, static_cast<std::size_t>(count));
}

// Returns true with the user area blank, either found so or erased block by block up to the count
// that keepTop selects.
bool TFlashWrRXCont::EraseUserArea(bool keepTop)
{
    // False also covers a refused or unanswered check, so in doubt the area is erased.
    if (BlankCheckUserArea()) {
        AddLog(QStringLiteral("User ROM   : BLANK"), 1);
        return true;
    }
    AddLog(QStringLiteral("User ROM   : NO BLANK"), 1);
    if (!SelectErasure()) {
        Failure(QStringLiteral("NG: 消去選択"), 1);
        return false;
    }
    bool erased = true;
    const uint32_t count = boot::EraseBlockCount(FImageStart, FImageEnd, keepTop);
    for (uint32_t i = 0; i < count; ++i) {
        // As i stays below count, this never reaches 100; a count of zero skips the loop and its
        // division.
        emit StepPercent(static_cast<int>(i * 100 / count));
        if (!EraseBlockAt(boot::EraseBlockAddress(FImageStart, i))) {
            AddLog(QString::fromStdString(boot::EraseFailureLine(i)), 1);
            erased = false;
            // Leaves only the loop, so that the closing packet below is still sent.
            break;
        }
    }
    // The erasure is always closed, also after a refusal; its answer changes nothing.
    EraseBlockAt(FImageEnd);
    if (erased)
        AddLog(QStringLiteral("OK: 消去"), 0);
    else
        Failure(QStringLiteral("NG: 消去"), 1);
    return erased;
}

// Needs an erased area: blocks without data are skipped, not written, and keep what the flash
// already holds.
bool TFlashWrRXCont::ProgramUserArea(bool keepTop)
{
    emit Gauge(0);
    if (!SelectUserArea()) {
        Failure(QStringLiteral("NG: ユーザ領域書き込み選択"), 0);
        return false;
    }
    bool programmed = true;
    const uint32_t count = boot::ProgramBlockCount(FImageStart, FImageEnd, keepTop);
    for (uint32_t i = 0; i < count; ++i) {
        ReadImageBlock(std::size_t{i} * boot::kProgramBlockSize);
        // The order matters: a block without data is never sent and does not count as a failure.
        if (BlockHasData(FBlockBuffer, sizeof FBlockBuffer) &&
            !Program256(boot::ProgramBlockAddress(FImageStart, i), FBlockBuffer)) {
            AddLog(QStringLiteral("Write 失敗"), 0);
            programmed = false;
            break;
        }
        emit Gauge(boot::GaugeValue(i, count));
        emit StepPercent(boot::GaugeValue(i, count));
    }
    // For kEndAddress, Program256 builds the end packet and does not touch the data pointer, so
    // null is allowed.
    if (programmed) Program256(boot::kEndAddress, nullptr);
    if (programmed)
        AddLog(QStringLiteral("OK: Prog"), 0);
    else
        Failure(QStringLiteral("NG: Prog"), 0);
    return programmed;
}

// Walks the same blocks with the same test as ProgramUserArea, so the result is the number of data
// packets it would send. It overwrites FBlockBuffer.
uint32_t TFlashWrRXCont::DataBlockCount(bool keepTop)
{
    const uint32_t count = boot::ProgramBlockCount(FImageStart, FImageEnd, keepTop);
    uint32_t withData = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ReadImageBlock(std::size_t{i} * boot::kProgramBlockSize);
        if (BlockHasData(FBlockBuffer, sizeof FBlockBuffer)) ++withData;
    }
    return withData;
}

// Compares only up to FCrcEnd: with SetTarget's window, 0xFFFC0000 to 0xFFFFBFFF, or 0x3C000
// bytes. The top 16 KiB are not covered.
bool TFlashWrRXCont::VerifyFlashCrc()
{
    uint16_t deviceCrc = 0;
    // Also fails when a full-length reply yields no CRC value.
    if (!ReadFlashCrc(deviceCrc)) {
        Failure({QStringLiteral("NG: 制御マイコンからCRCの応答がありません"),
                 QStringLiteral("NG: no CRC reply from the control microcontroller")},
                1);
        return false;
    }
    AddLog(QString::fromStdString(boot::CrcDataLine(deviceCrc)), 0);
    const uint16_t imageCrc = ImageCrc();
    if (deviceCrc == imageCrc) return true;
    const auto hex4 = [](uint16_t value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); };
    Failure(
        {QStringLiteral("NG: フラッシュのCRC 0x%1 がファームのCRC 0x%2 と異なります")
             .arg(hex4(deviceCrc), hex4(imageCrc)),
         QStringLiteral("NG: the flash CRC 0x%1 differs from the image CRC 0x%2").arg(hex4(deviceCrc), hex4(imageCrc))},
        1);
    return false;
}

void TFlashWrRXCont::ReadImageBlock(std::size_t offset)
{
    // Bytes beyond the image read as erased flash.
    std::fill(std::begin(FBlockBuffer), std::end(FBlockBuffer), 0xFF);
    // Must precede the subtraction below, which is unsigned and would wrap.
    if (offset >= FImage.size()) return;
    // With 100 bytes left, only those are copied and the rest stays 0xFF.
    const std::size_t count = std::min(sizeof FBlockBuffer, FImage.size() - offset);
    std::copy_n(FImage.begin() + static_cast<std::ptrdiff_t>(offset), count, FBlockBuffer);
}
