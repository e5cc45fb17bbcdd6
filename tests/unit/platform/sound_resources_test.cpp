/*
 * Checks that WaveSound accepts PCM WAVE bytes and returns from Play before the sound ends, and
 * that LoadResource and ResourceExists find data by type and name without regard to case. MakeWave
 * builds the valid input in memory; the tests hand it straight to WaveSound or store it in a
 * resource file. The fixture writes source files, runs rcc on them and registers the result before
 * each test body, then takes it out again in TearDown. The last test joins both halves by opening
 * a sound loaded from a resource.
 */
#include "platform/files/resources.h"
#include "platform/window/sound.h"
#include "tests/support/qt_application.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace zel::platform;

namespace {

// A short mono 8 kHz 16-bit tone, as the carried sounds are PCM WAVE files.
QByteArray MakeWave(int samples)
{
    auto le32 = [](quint32 v) {
        QByteArray b(4, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b(2, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    QByteArray data;
    // The sign flips every 8 samples, so one period is 16 samples, or 500 Hz at 8000 samples a
    // second. The cast keeps the two's complement bits: -8000 becomes 0xE0C0.
    for (int i = 0; i < samples; ++i) data += le16(static_cast<quint16>((i % 16 < 8) ? 8000 : -8000));
    // The RIFF size leaves out the first 8 bytes of the file: 4 for WAVE, 24 for the fmt chunk and
    // 8 for the data header make 36, plus the samples. MakeWave(4) therefore states 44 in a file
    // of 52 bytes.
    QByteArray wave = "RIFF" + le32(36 + data.size()) + "WAVE";
    wave += "fmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16);
    wave += "data" + le32(data.size()) + data;
    return wave;
}

TEST(WaveSound, OpensAWaveAndPlaysWithoutWaiting)
{
    WaveSound sound;
    EXPECT_FALSE(sound.IsOpen());
    sound.Play();  // not open: nothing happens

    // A minute of sound, and a bound of half of it: a Play that waited for the end takes the
    // minute, while a loaded machine costs seconds at most.
    ASSERT_TRUE(sound.Open(MakeWave(60 * 8000)));
    EXPECT_TRUE(sound.IsOpen());
    QElapsedTimer clock;
    clock.start();
    sound.Play();
    sound.Play();  // again while it may still play
    EXPECT_LT(clock.elapsed(), 30000) << "Play must not wait for the sound to end";
}

TEST(WaveSound, RejectsWhatIsNotAWave)
{
    const QByteArray wave = MakeWave(10);
    // In order: no bytes, a header cut short, a RIFF file of another form type, and a whole wave
    // with a wrong first tag.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("RIFF"), QByteArray("RIFF0000AVI ") + wave.mid(12),
                                    QByteArray("ZZZZ") + wave.mid(4)}) {
        WaveSound sound;
        EXPECT_FALSE(sound.Open(bytes)) << bytes.left(12).toStdString();
        EXPECT_FALSE(sound.IsOpen());
    }
    WaveSound reopened;
    ASSERT_TRUE(reopened.Open(wave));
    EXPECT_FALSE(reopened.Open("not a wave")) << "a failed Open leaves nothing of the old sound";
    EXPECT_FALSE(reopened.IsOpen());
}

// Resources are looked up in the Qt resource system; a small resource file is compiled
// for the test with Qt's own resource compiler.
class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/rcc";
        if (!QFile::exists(rcc)) GTEST_SKIP() << "no resource compiler beside the Qt installation";
        QDir folder(dir.path());
        folder.mkdir("data");
        Write(dir.filePath("data/ring.wav"), MakeWave(4));
        Write(dir.filePath("data/image.mot"), "S00600004844521B\r\n");
        Write(dir.filePath("test.qrc"),
              "<RCC><qresource prefix=\"/WAVE\"><file alias=\"Sound_ring5\">data/ring.wav</file></qresource>"
              "<qresource prefix=\"/HEXDATA\"><file alias=\"HexData1\">data/image.mot</file></qresource></RCC>");
        QProcess compiler;
        compiler.setWorkingDirectory(dir.path());
        compiler.start(rcc, {"--binary", "test.qrc", "-o", "test.rcc"});
        ASSERT_TRUE(compiler.waitForFinished(30000));
        ASSERT_EQ(compiler.exitCode(), 0) << compiler.readAllStandardError().toStdString();
        ASSERT_TRUE(QResource::registerResource(dir.filePath("test.rcc")));
        // TearDown runs even when SetUp skipped or failed, so this flag keeps it from
        // unregistering a file that was never registered.
        registered = true;
    }
    void TearDown() override
    {
        if (registered) QResource::unregisterResource(dir.filePath("test.rcc"));
    }
    static void Write(const QString& path, const QByteArray& bytes)
    {
        // The file closes when this local goes out of scope, so the bytes are written out before
        // rcc reads them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir dir;
    bool registered = false;
};

TEST_F(ResourcesTest, NamesAndTypesMatchWithoutRegardToCase)
{
    struct Case {
        const char* type;
        const char* name;
        QByteArray expected;  // empty: not found
    };
    const Case cases[] = {
        {"HEXDATA", "HexData1", "S00600004844521B\r\n"},
        {"HEXDATA", "HEXDATA1", "S00600004844521B\r\n"},
        {"hexdata", "hexdata1", "S00600004844521B\r\n"},
        {"WAVE", "sound_RING5", MakeWave(4)},
        {"WAVE", "HexData1", {}},  // right name, wrong type
        {"HEXDATA", "HexData2", {}},
        {"NOTYPE", "HexData1", {}},
        {"", "HexData1", {}},
        {"HEXDATA", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadResource(c.type, c.name), c.expected) << c.type << "/" << c.name;
        // An empty expected value means not found, so a resource that exists but is empty cannot
        // be a case here.
        EXPECT_EQ(ResourceExists(c.type, c.name), !c.expected.isEmpty()) << c.type << "/" << c.name;
    }
}

TEST_F(ResourcesTest, CarriedWaveOpensAsASound)
{
    WaveSound sound;
    EXPECT_TRUE(sound.Open(LoadResource("WAVE", "Sound_ring5")));
}

}  // namespace
