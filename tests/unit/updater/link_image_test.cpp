// The link's firmware image: the carried S-record image and its CRC, the load messages and
// flags, and loading .mot and .hex files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_service.h"
#include "updater/FlashWrRx1.h"
#include "tests/support/qt_application.h"

namespace {

using zel::platform::MessageService;

QStringList ReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
    return lines;
}

// CRC-16/X-25 bit by bit: polynomial 0x1021 reflected, start 0xFFFF, final inversion.
uint16_t BitwiseX25(const uint8_t* data, std::size_t length)
{
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return static_cast<uint16_t>(~crc);
}

class LinkImage : public testing::Test {
protected:
    void SetUp() override
    {
        MessageService::ClearHistory();
        MessageService::SetScript([](const zel::platform::MessageRequest&) { return zel::platform::MsgButton::Ok; });
        FLink = std::make_unique<TFlashWrRXCont>(nullptr, &FMemo, TLinkSettings{});
        FLink->fDispDebugInfo = 1;
    }
    void TearDown() override { MessageService::ClearScript(); }

    QString WriteFile(const QString& name, const QString& text)
    {
        const QString path = FDir.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toLatin1());
        return path;
    }

    QStringList Boxes() const
    {
        QStringList texts;
        for (const auto& box : MessageService::History()) texts << box.text;
        return texts;
    }

    QTemporaryDir FDir;
    QPlainTextEdit FMemo;
    std::unique_ptr<TFlashWrRXCont> FLink;
};

const QString kOutOfRange = QStringLiteral("データが、範囲外です！！");

TEST_F(LinkImage, CarriedImageLoadsAndItsCrcIsX25OfTheBytesBelowTheTop16K)
{
    const QStringList lines =
        ReadLines(QString::fromLocal8Bit(std::getenv("ZEL_SOURCE_DIR")) + "/resources/firmware/rx231.mot");
    ASSERT_GT(lines.size(), 1000);

    // The image as the records describe it, built here without the loader.
    std::vector<uint8_t> expected(0x40000, 0xFF);
    std::size_t dataBytes = 0;
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("S3"))) continue;
        const int count = line.mid(2, 2).toInt(nullptr, 16);
        const uint32_t address = line.mid(4, 8).toUInt(nullptr, 16);
        for (int i = 0; i < count - 5; ++i)
            expected[address - 0xFFFC0000u + static_cast<uint32_t>(i)] =
                static_cast<uint8_t>(line.mid(12 + 2 * i, 2).toUInt(nullptr, 16));
        dataBytes += static_cast<std::size_t>(count - 5);
    }

    ASSERT_EQ(FLink->LoadSRecordLines(lines), 1);
    EXPECT_TRUE(FLink->FImage == expected);
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(FMemo.toPlainText(), QStringLiteral("プログラムデータ読み込み終了[%1Bytes]").arg(dataBytes));
    EXPECT_EQ(FLink->ImageCrc(), BitwiseX25(expected.data(), 0x3C000));
    // The top 16 KiB is not covered: changing it leaves the CRC alone.
    const uint16_t crc = FLink->ImageCrc();
    FLink->FImage[0x3C000] ^= 0x5A;
    EXPECT_EQ(FLink->ImageCrc(), crc);
    FLink->FImage[0x3BFFF] ^= 0x5A;
    EXPECT_NE(FLink->ImageCrc(), crc);
}

TEST_F(LinkImage, ByteCountLineIsADebugLine)
{
    const QStringList one = {QStringLiteral("S315FFFC0000000102030405060708090A0B0C0D0E0F77")};
    ASSERT_EQ(FLink->LoadSRecordLines(one), 1);
    EXPECT_EQ(FMemo.toPlainText(), QStringLiteral("プログラムデータ読み込み終了[16Bytes]"));

    FMemo.clear();
    FLink->fDispDebugInfo = 0;
    ASSERT_EQ(FLink->LoadSRecordLines(one), 1);
    EXPECT_TRUE(FMemo.toPlainText().isEmpty());
}

TEST_F(LinkImage, FailedLoadsClearTheLoadedFlagAndOnlyTheRangeStopShowsABox)
{
    struct Case {
        const char* name;
        QStringList lines;
        bool box;
    };
    const Case cases[] = {
        {"checksum off by one", {QStringLiteral("S315FFFC0000000102030405060708090A0B0C0D0E0F76")}, false},
        {"outside the window", {QStringLiteral("S3090001000001020304EB")}, true},
    };
    for (const Case& c : cases) {
        MessageService::ClearHistory();
        FLink->FImageLoaded = 1;
        FLink->FImage[5] = 0x00;
        EXPECT_EQ(FLink->LoadSRecordLines(c.lines), 0) << c.name;
        EXPECT_EQ(FLink->FImageLoaded, 0) << c.name;
        EXPECT_EQ(FLink->FImage[5], 0xFF) << c.name;
        EXPECT_EQ(Boxes(), c.box ? QStringList{kOutOfRange} : QStringList{}) << c.name;
    }
}

TEST_F(LinkImage, RomFilesLoadByExtensionAndLogTheirCrc)
{
    const QString good = QStringLiteral("S00600004844521B\r\nS315FFFC0000000102030405060708090A0B0C0D0E0F77\r\nS705FFFC0000FF\r\n\x1A");
    struct Case {
        const char* name;
        QString file;
        QString text;
        int result;
        bool box;
        uint8_t fill;  // first image byte after the load
    };
    const Case cases[] = {
        {"mot", QStringLiteral("fw.mot"), good, 1, false, 0x00},
        {"upper-case extension", QStringLiteral("FW.MOT"), good, 1, false, 0x00},
        {"hex out of range", QStringLiteral("fw.hex"), QStringLiteral(":0400000001020304F2\r\n:00000001FF\r\n"), 0, true, 0x00},
        {"hex in the silent range", QStringLiteral("s.hex"), QStringLiteral(":02000002F0000C\r\n:01FF000001FF\r\n"), 1, false, 0xFF},
    };
    for (const Case& c : cases) {
        MessageService::ClearHistory();
        FMemo.clear();
        FLink->FImageLoaded = c.result == 1 ? 0 : 1;
        EXPECT_EQ(FLink->LoadRomFile(WriteFile(c.file, c.text)), c.result) << c.name;
        EXPECT_EQ(FLink->FImageLoaded, c.result) << c.name;
        EXPECT_EQ(FLink->FImage[0], c.fill) << c.name;
        EXPECT_EQ(Boxes(), c.box ? QStringList{kOutOfRange} : QStringList{}) << c.name;
        const QString crcLine = QStringLiteral("CRC: %1").arg(FLink->ImageCrc(), 4, 16, QLatin1Char('0')).toUpper();
        EXPECT_TRUE(FMemo.toPlainText().split('\n').contains(crcLine)) << c.name << ": " << FMemo.toPlainText().toStdString();
    }
}

TEST_F(LinkImage, OtherFilesAreRefusedAtOnce)
{
    FLink->FImageLoaded = 1;
    FLink->FImage[0] = 0x12;
    EXPECT_EQ(FLink->LoadRomFile(WriteFile(QStringLiteral("fw.txt"), QStringLiteral("S315..."))), 0);
    EXPECT_EQ(FLink->LoadRomFile(FDir.path() + QStringLiteral("/missing")), 0);
    EXPECT_EQ(FLink->FImageLoaded, 1);
    EXPECT_EQ(FLink->FImage[0], 0x12);
    EXPECT_TRUE(FMemo.toPlainText().isEmpty());
}

}  // namespace
