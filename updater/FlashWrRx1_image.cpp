// The firmware image of the RX231 user area: target window, loaders and CRC.
#include <QFile>
#include <QFileInfo>
#include <string>
#include <vector>

#include "common/crc16.h"
#include "platform/message_service.h"
#include "updater/FlashWrRx1.h"
#include "updater/core/intel_hex.h"
#include "updater/core/srecord.h"

namespace {

std::vector<std::string> ToStdLines(const QStringList& lines)
{
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(lines.size()));
    for (const QString& line : lines) out.push_back(line.toStdString());
    return out;
}

// Lines split at CR LF, LF or CR, as a text reader would.
std::vector<std::string> SplitLines(const QByteArray& text)
{
    std::vector<std::string> out;
    std::string line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out.push_back(line);
            line.clear();
            // CR LF counts as one break. Two breaks in a row still give an empty line, so
            // positions in the result match the line numbers of the text.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // Keeps a last line that has no line end; a text that ends in a break gets no extra empty
    // line.
    if (!line.empty()) out.push_back(line);
    return out;
}

// Says that the data is out of range; both decoders' results lead to this same box.
const QString kOutOfRange = QStringLiteral("データが、範囲外です！！");

}  // namespace

void TFlashWrRXCont::SetTarget(int32_t CpuType, int32_t RomSize)
{
    FSettings.fCPUType = CpuType;
    FSettings.fROMSize = RomSize;
    // The RX231 with 256 KiB of flash (5, 11) is the only target this updater writes;
    // any other pair keeps the same window rather than leave the image undefined.
    FDeviceCode = "8a02";
    // Both ends are inclusive: 0xFFFC0000 to 0xFFFFFFFF is 0x40000 bytes, or 256 KiB.
    FImageStart = 0xFFFC0000u;
    FImageEnd = 0xFFFFFFFFu;
    // The CRC stops 0x4000 bytes before the end of the window, so the top 16 KiB never affect it.
    FCrcEnd = 0xFFFFBFFFu;
}

void TFlashWrRXCont::ClearImage()
{
    // The + 1 counts the inclusive end address. 0xFF is the value of erased flash, so bytes that
    // no record fills look unwritten.
    FImage.assign(FImageEnd - FImageStart + 1, 0xFF);
    FImageLoaded = 0;
}

int TFlashWrRXCont::LoadSRecordLines(const QStringList& Lines)
{
    // The decoder writes straight into FImage. Failure clears FImageLoaded, but success leaves it
    // alone: setting it is up to the caller, as LoadRomFile does.
    const zel::image::ImageWindow window{FImageStart, FImageEnd};
    const zel::image::LoadResult r = zel::image::DecodeSRecords(ToStdLines(Lines), window, FImage);
    if (r.outOfRange) zel::platform::MessageService::ShowMessage(kOutOfRange);
    if (r.result == 0) {
        FImageLoaded = 0;
        return 0;
    }
    if (r.storedBytes > 0)
        AddLog(QStringLiteral("プログラムデータ読み込み終了[%1Bytes]").arg(r.storedBytes), 0);
    return 1;
}

int TFlashWrRXCont::LoadRomFile(const QString& FileName)
{
    // Upper case makes the test ignore the case of the extension, and suffix() takes only what
    // follows the last dot.
    const QString ext = QFileInfo(FileName).suffix().toUpper();
    if (ext != QLatin1String("MOT") && ext != QLatin1String("HEX")) return 0;

    int result = 0;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        AddLog(QStringLiteral("NG: %1 を開けません").arg(QFileInfo(FileName).fileName()), 1);
        // Drops any earlier image, so that a file that cannot be opened does not leave old data
        // behind.
        ClearImage();
    } else if (ext == QLatin1String("MOT")) {
        QStringList lines;
        for (const std::string& line : SplitLines(file.readAll())) lines << QString::fromStdString(line);
        result = LoadSRecordLines(lines);
    } else {
        const zel::image::ImageWindow window{FImageStart, FImageEnd};
        const zel::image::LoadResult r = zel::image::DecodeIntelHex(SplitLines(file.readAll()), window, FImage);
        if (r.outOfRange) zel::platform::MessageService::ShowMessage(kOutOfRange);
        result = r.result;
    }
    // Settles the flag for both formats, as the Intel HEX branch does not touch it.
    FImageLoaded = result == 1 ? 1 : 0;
    // Logged after a failed load too. The value is padded to four digits, so 0x1A shows as 001A.
    AddLog(QStringLiteral("CRC: %1").arg(ImageCrc(), 4, 16, QLatin1Char('0')).toUpper(), 0);
    return result;
}

uint16_t TFlashWrRXCont::ImageCrc() const
{
    // Normally 0x3C000 bytes, from FImageStart through FCrcEnd; the minimum keeps the read inside
    // FImage when it is shorter or still empty.
    const std::size_t length = std::min<std::size_t>(FCrcEnd - FImageStart + 1, FImage.size());
    return zel::ImageCrc(FImage.data(), length);
}
