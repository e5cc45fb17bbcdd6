// The link's firmware image: the carried S-record image and its CRC, the load messages and
// flags, and loading .mot and .hex files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cstdlib>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/message_service.h"
#include "tests/support/message_script.h"
#include "tests/support/paths.h"
#include "tests/support/qt_application.h"
#include "updater/link/FlashWrRx1.h"

namespace {

using zel::platform::MessageService;

// Returns an empty list if the file cannot be opened; the caller's check on the number of lines
// then stops the test. A file that ends in CR LF gives one empty string at the end, which the S3
// filter passes over.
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
    // A second, table-free way to the same CRC, so that the link's ImageCrc is compared with a
    // result that shares no code with it.
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // 0x8408 is 0x1021 with its 16 bits in reverse order. The register shifts right and takes
        // the lowest bit first, so the polynomial must be mirrored too.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    // The complement is computed as an int, and the cast keeps its low 16 bits.
    return static_cast<uint16_t>(~crc);
}

// Gives each test a fresh link with its own log, folder and answers to message boxes. The tests
// reach into the link's public fields to set up a state and to see what a load left behind.
class LinkImage : public testing::Test {
protected:
    void SetUp() override
    {
        FLink = std::make_unique<TFlashWrRXCont>(nullptr, &FMemo, TLinkSettings{});
        // Turns on the debug lines; without it the line with the byte count stays out of the log,
        // which ByteCountLineIsADebugLine checks both ways.
        FLink->fDispDebugInfo = 1;
    }

    // Writes the text as Latin-1, one byte to a character, so control characters such as the
    // closing 0x1A arrive unchanged. The file is flushed and closed when the local QFile goes out
    // of scope, before the caller can load the path.
    QString WriteFile(const QString& name, const QString& text)
    {
        const QString path = FDir.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toLatin1());
        return path;
    }

    // The history grows over the whole test, so a loop that compares it per case has to call
    // ClearHistory first.
    QStringList Boxes() const
    {
        QStringList texts;
        for (const auto& box : MessageService::History()) texts << box.text;
        return texts;
    }

    // Answers each box with OK, so a load that reports a range stop returns at once instead of
    // waiting for someone to press a button.
    zel::test::ScopedMessageScript FBoxes{
        [](const zel::platform::MessageRequest&) { return zel::platform::MsgButton::Ok; }};
    QTemporaryDir FDir;
    QPlainTextEdit FMemo;
    // Declared last and so destroyed first: the link was given a pointer to FMemo, which must
    // outlive it.
    std::unique_ptr<TFlashWrRXCont> FLink;
};

const QString kOutOfRange = QStringLiteral("データが、範囲外です！！");

TEST_F(LinkImage, CarriedImageLoadsAndItsCrcIsX25OfTheBytesBelowTheTop16K)
{
    const QStringList lines = ReadLines(zel::test::SourceFile(QStringLiteral("resources/firmware/rx231.mot")));
    // Guards against a resource that is missing or split at the wrong line ends; the comparison
    // below would otherwise run on next to nothing.
    ASSERT_GT(lines.size(), 1000);

    // The image as the records describe it, built here without the loader.
    std::vector<uint8_t> expected(0x40000, 0xFF);
    std::size_t dataBytes = 0;
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("S3"))) continue;
        const int count = line.mid(2, 2).toInt(nullptr, 16);
        const uint32_t address = line.mid(4, 8).toUInt(nullptr, 16);
        // The count covers four address bytes, the data and one checksum byte, hence the 5. For
        // S315, 0x15 is 21 and leaves 16 data bytes, which start at character 12, after the type,
        // count and address. Address 0xFFFC0000 lands at index 0, and bytes that no record names
        // stay 0xFF.
        for (int i = 0; i < count - 5; ++i)
            expected[address - 0xFFFC0000u + static_cast<uint32_t>(i)] =
                static_cast<uint8_t>(line.mid(12 + 2 * i, 2).toUInt(nullptr, 16));
        dataBytes += static_cast<std::size_t>(count - 5);
    }

    ASSERT_EQ(FLink->LoadSRecordLines(lines), 1);
    EXPECT_TRUE(FLink->FImage == expected);
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(FMemo.toPlainText(), QStringLiteral("プログラムデータ読み込み終了[%1Bytes]").arg(dataBytes));
    // 0x40000 less the top 0x4000 is 0x3C000, so the CRC covers indexes 0 to 0x3BFFF.
    EXPECT_EQ(FLink->ImageCrc(), BitwiseX25(expected.data(), 0x3C000));
    // The top 16 KiB is not covered: changing it leaves the CRC alone.
    const uint16_t crc = FLink->ImageCrc();
    // The first byte past the covered part, then the last byte inside it two lines on: together
    // they fix the boundary exactly. A change within a single byte cannot leave a 16-bit CRC the
    // same.
    FLink->FImage[0x3C000] ^= 0x5A;
    EXPECT_EQ(FLink->ImageCrc(), crc);
    FLink->FImage[0x3BFFF] ^= 0x5A;
    EXPECT_NE(FLink->ImageCrc(), crc);
}

TEST_F(LinkImage, ByteCountLineIsADebugLine)
{
    // The checksum is the complement of the low byte of the sum: 0x15 + 0xFF + 0xFC + 0x78 for the
    // data is 0x288, and the complement of 0x88 is 0x77. The next test uses 0x76 to break the same
    // record.
    const QStringList one = {QStringLiteral("S315FFFC0000000102030405060708090A0B0C0D0E0F77")};
    ASSERT_EQ(FLink->LoadSRecordLines(one), 1);
    EXPECT_EQ(FMemo.toPlainText(), QStringLiteral("プログラムデータ読み込み終了[16Bytes]"));

    FMemo.clear();
    // Only the log goes quiet; the load itself must still succeed.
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
    // The second record is well formed, with a correct checksum, and fails only because its
    // address 0x00010000 lies outside the image window. That keeps the two causes apart: a bad
    // checksum stops the load without a box, a bad address with one.
    const Case cases[] = {
        {"checksum off by one", {QStringLiteral("S315FFFC0000000102030405060708090A0B0C0D0E0F76")}, false},
        {"outside the window", {QStringLiteral("S3090001000001020304EB")}, true},
    };
    for (const Case& c : cases) {
        MessageService::ClearHistory();
        // The flag and one image byte are set to values a failed load must undo. Without them the
        // checks for 0 and 0xFF could pass on a link that had done nothing.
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
    const QString good =
        QStringLiteral("S00600004844521B\r\nS315FFFC0000000102030405060708090A0B0C0D0E0F77\r\nS705FFFC0000FF\r\n\x1A");
    struct Case {
        const char* name;
        QString file;
        QString text;
        int result;
        bool box;
        uint8_t fill;  // first image byte after the load
    };
    // The cases share one link, so the image of one is still there when the next begins: the .hex
    // case out of range expects 0x00 in the first byte, the value the .mot before it left. In the
    // last case the segment record 0xF000 and offset 0xFF00 give address 0xFFF00, whose byte is
    // skipped, and the first image byte reads 0xFF.
    const Case cases[] = {
        {"mot", QStringLiteral("fw.mot"), good, 1, false, 0x00},
        {"upper-case extension", QStringLiteral("FW.MOT"), good, 1, false, 0x00},
        {"hex out of range", QStringLiteral("fw.hex"), QStringLiteral(":0400000001020304F2\r\n:00000001FF\r\n"), 0,
         true, 0x00},
        // Skipped without a message, as the window rule says; then nothing is left to write.
        {"hex in the silent range", QStringLiteral("s.hex"), QStringLiteral(":02000002F0000C\r\n:01FF000001FF\r\n"), 0,
         false, 0xFF},
    };
    for (const Case& c : cases) {
        MessageService::ClearHistory();
        FMemo.clear();
        // Starts from the opposite of the expected flag, so each case shows that the load itself
        // set or cleared it.
        FLink->FImageLoaded = c.result == 1 ? 0 : 1;
        EXPECT_EQ(FLink->LoadRomFile(WriteFile(c.file, c.text)), c.result) << c.name;
        EXPECT_EQ(FLink->FImageLoaded, c.result) << c.name;
        EXPECT_EQ(FLink->FImage[0], c.fill) << c.name;
        EXPECT_EQ(Boxes(), c.box ? QStringList{kOutOfRange} : QStringList{}) << c.name;
        // Four digits, padded with zeros, in capitals. The line is expected after a refused file
        // too, with the CRC of whatever the image then holds.
        const QString crcLine = QStringLiteral("CRC: %1").arg(FLink->ImageCrc(), 4, 16, QLatin1Char('0')).toUpper();
        EXPECT_TRUE(FMemo.toPlainText().split('\n').contains(crcLine))
            << c.name << ": " << FMemo.toPlainText().toStdString();
    }
}

// Every image that could not be written as it stands is refused, and the line the window
// shows names the file and what is wrong, where there is a line to name.
TEST_F(LinkImage, ImagesWithoutDataOrWithFaultsAreRefusedWithTheirCause)
{
    const QByteArray s0 = "S00600004844521B\r\n";
    const QByteArray s7 = "S705FFFC0000FF\r\n";
    const QByteArray record = "S315FFFC0000000102030405060708090A0B0C0D0E0F77\r\n";
    QByteArray random;
    // A fixed formula, so the bytes are the same in each run: 13 first, then 151, and none above
    // 250.
    for (int i = 0; i < 4096; ++i) random.append(static_cast<char>((i * 7919 + 13) % 251));
    struct Case {
        const char* name;
        QString file;
        QByteArray text;
        const char* cause;
    };
    // Most texts have one fault each, so the cause can be matched exactly. The record for the top
    // 16 KiB is valid, but its address 0xFFFFC000 lies just past the application area. In the
    // record with the stranger, 12 characters of type, count and address and 32 data digits put
    // the G at character 44, counted from 1.
    const Case cases[] = {
        {"empty file", QStringLiteral("empty.mot"), "", "no data record (S2, S3)"},
        {"random bytes", QStringLiteral("random.mot"), random, "no data record"},
        {"only S0 and S7", QStringLiteral("header.mot"), s0 + s7 + "\x1A", "no data record (S2, S3)"},
        {"Intel HEX under a .mot name", QStringLiteral("hex.mot"), ":0400000001020304F2\r\n:00000001FF\r\n",
         "line 1 begins with ':'"},
        {"lower-case record type", QStringLiteral("lower.mot"), s0 + record.toLower() + s7, "line 2 begins with 's3'"},
        {"S-records under a .hex name", QStringLiteral("srec.hex"), s0 + record + s7, "S-record text in a .hex file"},
        {"only the top 16 KiB", QStringLiteral("top.mot"), "S315FFFFC000000102030405060708090A0B0C0D0E0FB4\r\n",
         "the application area 0xFFFC0000-0xFFFFBFFF holds no data"},
        {"record cut short", QStringLiteral("short.mot"), record.left(30) + "\r\n", "line 1: record cut short"},
        {"stranger in a record", QStringLiteral("g.mot"), "S315FFFC0000000102030405060708090A0B0C0D0E0G77\r\n",
         "line 1: character 44 ('G') is not a hexadecimal digit"},
        {"checksum", QStringLiteral("sum.mot"), s0 + "S315FFFC0000000102030405060708090A0B0C0D0E0F76\r\n",
         "line 2: checksum 0x76 does not match the record (0x77 expected)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FLink->FImageLoaded = 1;
        const QString path = FDir.path() + QLatin1Char('/') + c.file;
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.text);
        // The load opens the path by itself, so the bytes must have left this QFile's buffer
        // first.
        out.close();
        EXPECT_EQ(FLink->LoadRomFile(path), 0);
        EXPECT_EQ(FLink->FImageLoaded, 0);
        EXPECT_TRUE(FLink->FLoadProblem.startsWith(path + QStringLiteral(": "))) << FLink->FLoadProblem.toStdString();
        EXPECT_TRUE(FLink->FLoadProblem.contains(QLatin1String(c.cause))) << FLink->FLoadProblem.toStdString();
        // The two texts must agree after a refusal.
        EXPECT_EQ(FLink->FImageProblem, FLink->FLoadProblem);
    }
}

// Only regular files are read: what a name stands for is checked before a byte is read, so
// a FIFO without a writer cannot hang the program and a device cannot fill its memory.
TEST_F(LinkImage, OnlyRegularFilesOfABoundedSizeAreRead)
{
    const QString fifo = FDir.path() + QStringLiteral("/pipe.mot");
    // Opening a FIFO for reading normally blocks until a writer comes, and this one has none, so a
    // load that opened it first would hang here instead of failing.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString folder = FDir.path() + QStringLiteral("/folder.mot");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString zero = FDir.path() + QStringLiteral("/zero.hex");
    // The link's own name ends in .hex and passes as an image name; the refusal has to come from
    // what the link points to.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString huge = FDir.path() + QStringLiteral("/huge.mot");
    {
        QFile out(huge);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // One byte over the limit, 16777217 in all. The length is set without writing any data,
        // and the file is closed at the end of the block, before it is loaded.
        ASSERT_TRUE(out.resize(zel::image::kMaxImageFileBytes + 1));
    }
    struct Case {
        QString path;
        const char* cause;
    };
    const Case cases[] = {
        {fifo, "a FIFO, not a file that can be read as an image"},
        {folder, "a folder, not a file that can be read as an image"},
        {zero, "a device, not a file that can be read as an image"},
        {huge, "larger than 16777216 bytes"},
        {FDir.path() + QStringLiteral("/missing.mot"), "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        FLink->FImageLoaded = 1;
        EXPECT_EQ(FLink->LoadRomFile(c.path), 0);
        EXPECT_EQ(FLink->FImageLoaded, 0);
        EXPECT_EQ(FLink->FLoadProblem, c.path + QStringLiteral(": ") + QLatin1String(c.cause));
    }
}

TEST_F(LinkImage, OtherFilesAreRefusedAtOnce)
{
    // A name that is neither .mot nor .hex must leave the loaded image in place: flag, bytes and
    // log stay as they were. This differs from missing.mot in the test above, whose extension is
    // accepted and whose failed load clears the flag.
    FLink->FImageLoaded = 1;
    FLink->FImage[0] = 0x12;
    EXPECT_EQ(FLink->LoadRomFile(WriteFile(QStringLiteral("fw.txt"), QStringLiteral("S315..."))), 0);
    EXPECT_EQ(FLink->LoadRomFile(FDir.path() + QStringLiteral("/missing")), 0);
    EXPECT_EQ(FLink->FImageLoaded, 1);
    EXPECT_EQ(FLink->FImage[0], 0x12);
    EXPECT_TRUE(FMemo.toPlainText().isEmpty());
}

}  // namespace
