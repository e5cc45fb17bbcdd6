// The firmware image of the RX231 user area: target window, loaders and CRC.
#include <QString>
#include <string>
#include <vector>

#include "common/crc16.h"
#include "platform/files/files.h"
#include "platform/window/message_service.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/core/image_text.h"
#include "updater/core/intel_hex.h"
#include "updater/core/srecord.h"

namespace image = zel::image;

namespace {

std::vector<std::string> ToStdLines(const QStringList& lines)
{
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(lines.size()));
    for (const QString& line : lines) out.push_back(line.toStdString());
    return out;
}

const QString kOutOfRange = QStringLiteral("データが、範囲外です！！");

}  // namespace

void TFlashWrRXCont::SetTarget(int32_t CpuType, int32_t RomSize)
{
    FSettings.fCPUType = CpuType;
    FSettings.fROMSize = RomSize;
    // The RX231 with 256 KiB of flash (5, 11) is the only target this updater writes;
    // any other pair keeps the same window rather than leave the image undefined.
    FDeviceCode = "8a02";
    FImageStart = 0xFFFC0000u;
    FImageEnd = 0xFFFFFFFFu;
    FCrcEnd = 0xFFFFBFFFu;
}

void TFlashWrRXCont::ClearImage()
{
    FImage.assign(FImageEnd - FImageStart + 1, 0xFF);
    FImageLoaded = 0;
    FImageProblem = QStringLiteral("no image was loaded");
}

int TFlashWrRXCont::DecodeImage(const std::vector<std::string>& Lines, image::ImageFormat Format)
{
    const image::ImageWindow window{FImageStart, FImageEnd};
    const image::LoadResult r = Format == image::ImageFormat::IntelHex ? image::DecodeIntelHex(Lines, window, FImage)
                                                                       : image::DecodeSRecords(Lines, window, FImage);
    if (r.outOfRange) zel::platform::MessageService::ShowMessage(kOutOfRange);
    FLastDecode = r;
    if (r.result == 0) {
        FImageLoaded = 0;
        return 0;
    }
    if (r.storedBytes > 0 && Format == image::ImageFormat::SRecord)
        AddLog(QStringLiteral("プログラムデータ読み込み終了[%1Bytes]").arg(r.storedBytes), 0);
    return 1;
}

int TFlashWrRXCont::LoadSRecordLines(const QStringList& Lines)
{
    return DecodeImage(ToStdLines(Lines), image::ImageFormat::SRecord);
}

int TFlashWrRXCont::LoadImageText(const QByteArray& Text, image::ImageFormat Format, const QString& Name)
{
    const std::vector<std::string> lines =
        image::SplitImageLines(std::string_view(Text.constData(), static_cast<std::size_t>(Text.size())));
    int result = DecodeImage(lines, Format);
    std::string problem = image::DescribeProblem(FLastDecode);
    if (result == 1) {
        // Decoding without a fault is not enough: an update from an image without data would
        // erase the reader and program nothing, and its CRC would still match.
        const auto missing =
            image::MissingDataProblem(FLastDecode, FImage, {FImageStart, FImageEnd}, FCrcEnd, Format, lines);
        if (missing) {
            result = 0;
            problem = *missing;
        }
    }
    FImageLoaded = result == 1 ? 1 : 0;
    FImageName = Name;
    FLoadProblem = result == 1 ? QString() : Name + QStringLiteral(": ") + QString::fromStdString(problem);
    FImageProblem = FLoadProblem;
    return result;
}

int TFlashWrRXCont::LoadRomFile(const QString& FileName)
{
    const std::optional<image::ImageFormat> format = image::ImageFormatOf(FileName.toStdString());
    if (!format) {
        // Left as it is: the image in memory stays what it was.
        FLoadProblem = FileName + QStringLiteral(": not a .mot or .hex file");
        return 0;
    }
    int result = 0;
    const zel::platform::FileRead file = zel::platform::ReadRegularFile(FileName, image::kMaxImageFileBytes);
    if (!file.ok) {
        ClearImage();
        FImageName = FileName;
        FLoadProblem = FileName + QStringLiteral(": ") + file.error;
        FImageProblem = FLoadProblem;
    } else {
        result = LoadImageText(file.data, *format, FileName);
    }
    AddLog(QStringLiteral("CRC: %1").arg(ImageCrc(), 4, 16, QLatin1Char('0')).toUpper(), 0);
    return result;
}

uint16_t TFlashWrRXCont::ImageCrc() const
{
    const std::size_t length = std::min<std::size_t>(FCrcEnd - FImageStart + 1, FImage.size());
    return zel::ImageCrc(FImage.data(), length);
}
