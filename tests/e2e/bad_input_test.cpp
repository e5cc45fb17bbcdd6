// ZELFWUpdate --auto refuses bad input before it opens the port: bad arguments end with 2,
// an image that cannot be written or a missing installation value with 1, each with a line
// that names what to fix. The reader stand-in proves that not one byte reached it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/sim_state.h"
#include "updater/core/image_text.h"

namespace {

// Runs the updater as a child process over tables of bad arguments, images and installation files,
// and judges the runs by exit code and message. SetUp starts one simulator per test, and the
// table's runs share it. Only at the end does ExpectReaderUntouched stop it and read its state, so
// the byte count covers the whole table and no run may follow that call. Input files lie directly
// in FHome, while the program gets a subfolder as its home.
constexpr int kRunDeadlineMs = 60000;
// Rows that use this number point at a live simulator, so the port itself gives no ground for
// refusal, and a byte sent too early would be counted.
constexpr int kSimPort = 4;

class BadInput : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        FSim = std::make_unique<zel::test::SimFixture>(std::vector<std::string>{"--com", std::to_string(kSimPort)});
        const std::string error = FSim->Start();
        ASSERT_TRUE(error.empty()) << error;
    }

    QString Path(const QString& name) const { return FHome.filePath(name); }

    // Returns the path so that a table row can create its file in its own initializer. EXPECT is
    // used because ASSERT cannot stand in a function that returns a value. QFile closes as it
    // leaves scope, so the bytes are on disk before a program is started.
    QString Write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return Path(name);
    }

    // --auto alone must make the run unattended.
    int Run(const QStringList& args, QString* output, const QProcessEnvironment& extra = {})
    {
        return zel::test::RunUpdater(args, Path(QStringLiteral("data")), kRunDeadlineMs, output, extra);
    }

    // Whatever was tried, the stand-in saw nothing at all.
    void ExpectReaderUntouched()
    {
        // The state exists only once the simulator has stopped. An empty object means that none
        // was obtained, which is reported with the fixture's own error instead of as a wrong
        // count.
        const QJsonObject state = FSim->Stop();
        ASSERT_FALSE(state.isEmpty()) << FSim->LastError();
        EXPECT_EQ(zel::test::BytesIn(state), 0);
        // Mode and version must still be those of a fresh start; the version's trailing space is
        // part of its nine characters.
        EXPECT_EQ(state["mode"].toString(), QStringLiteral("reader"));
        EXPECT_EQ(state["romVersion"].toString(), QStringLiteral("2.05R231 "));
    }

    QTemporaryDir FHome;
    std::unique_ptr<zel::test::SimFixture> FSim;
};

TEST_F(BadInput, ArgumentsThatCannotBeMetEndWithTwoAndAHint)
{
    const QString port = QString::number(kSimPort);
    // Near misses stand beside plain nonsense: 256 is the first number that no longer fits a byte,
    // and 115201 is one off a usable rate. In the first --expect-versions row, 2.10R231 has eight
    // characters for want of its trailing space; in the second both versions have nine, but there
    // is no --image for them to describe.
    const std::vector<QStringList> cases = {
        {"--auto", "--port", "0"},
        {"--auto", "--port", "-1"},
        {"--auto", "--port", "99999"},
        {"--auto", "--port", "abc"},
        {"--auto", "--port"},
        {"--auto", "--port", "--debug"},
        {"--auto", "--bogus"},
        {"--auto", "--image"},
        {"boot", "--auto", "--port", "256"},
        {"--port", "x"},  // without --auto too: nothing is opened, no window is shown
        {"--auto", "--port", port, "--bps", "115201"},
        // A report that could not be written is found out before the reader is touched.
        {"--auto", "--port", port, "--report", FHome.filePath(QStringLiteral("no-such-folder/report.json"))},
        {"--auto", "--port", port, "--report", FHome.path()},
        // Declared versions: 9 characters each, and only for an --image file.
        {"--auto", "--port", port, "--image", FHome.filePath(QStringLiteral("fw.mot")), "--expect-versions",
         "2.10R231,2.10CHIP "},
        {"--auto", "--port", port, "--expect-versions", "2.10R231 ,2.10CHIP "},
        // The line mode: never rewrite mode, only headless or in the window, never beside a
        // query or on a single --port; its records' age only with it. No port is watched.
        {"boot", "--auto", "--watch"},
        {"--watch"},
        {"--auto", "--station", "--watch"},
        {"--auto", "--watch", "--probe", "--port", port},
        {"--auto", "--watch", "--list-ports"},
        {"--auto", "--watch", "--port", port},
        {"--auto", "--watch", "--records-days", "0"},
        {"--auto", "--port", port, "--records-days", "30"},
        {"--probe", "--port", port, "--skip-current"},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QString output;
        EXPECT_EQ(Run(args, &output), 2) << output.toStdString();
        // The exit code alone would not do: a run whose arguments were accepted but which found no
        // reader also ends with 2. The hint shows that the arguments were the cause.
        EXPECT_TRUE(output.contains(QStringLiteral("Try 'ZELFWUpdate --help' for the options.")))
            << output.toStdString();
    }
    ExpectReaderUntouched();
}

TEST_F(BadInput, ImagesThatCannotBeWrittenEndWithOneBeforeThePortOpens)
{
    // Both records are well formed, so a file made of them fails only for lack of data. For S0,
    // 06+00+00+48+44+52 is E4 in hex, whose complement is the final 1B; for S7, 05+FF+FC+00+00
    // ends in 00, which gives FF.
    const QByteArray s0 = "S00600004844521B\r\n";
    const QByteArray s7 = "S705FFFC0000FF\r\n";
    QFile carried(zel::test::SourceFile(QStringLiteral("resources/firmware/rx231.mot")));
    ASSERT_TRUE(carried.open(QIODevice::ReadOnly));
    const QByteArray good = carried.readAll();
    QByteArray random;
    // The top byte of a 32-bit product that wraps: i = 1 gives 0x9E, i = 2 gives 0x3C. The bytes
    // look random but are the same in every run, so the expected cause cannot vary.
    for (int i = 0; i < 8192; ++i) random.append(static_cast<char>((i * 2654435761u) >> 24));

    // A plain read would hang on a FIFO that has no writer and would never reach the end of
    // /dev/zero. These entries therefore need a check of the file's kind before its content is
    // read.
    ASSERT_EQ(mkfifo(Path(QStringLiteral("fifo.mot")).toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), Path(QStringLiteral("zero.mot"))));
    ASSERT_TRUE(QDir().mkdir(Path(QStringLiteral("folder.mot"))));
    {
        QFile huge(Path(QStringLiteral("huge.mot")));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // One byte above the limit, made by setting the length without writing any data.
        ASSERT_TRUE(huge.resize(zel::image::kMaxImageFileBytes + 1));
    }
    struct Case {
        QString file;
        const char* cause;
    };
    // The last two Write rows spoil a copy of the carried image. One makes the record type lower
    // case; the other raises an address by one and leaves the checksum, so that the sum no longer
    // fits. The hex.mot row is valid Intel HEX (04+01+02+03+04 is 0E, checksum F2), refused for
    // its format alone.
    const Case cases[] = {
        {Write(QStringLiteral("empty.mot"), ""), "no data record (S2, S3)"},
        {Write(QStringLiteral("random.mot"), random), "no data record (S2, S3)"},
        {Write(QStringLiteral("header.mot"), s0 + s7 + "\x1A"), "no data record (S2, S3)"},
        {Write(QStringLiteral("hex.mot"), ":0400000001020304F2\r\n:00000001FF\r\n"), "line 1 begins with ':'"},
        {Write(QStringLiteral("lower.mot"), QByteArray(good).replace("\nS3", "\ns3")), "begins with 's3'"},
        {Write(QStringLiteral("bad-sum.mot"), QByteArray(good).replace("S315FFFC0100", "S315FFFC0101")), "checksum"},
        {Path(QStringLiteral("fifo.mot")), "a FIFO"},
        {Path(QStringLiteral("zero.mot")), "a device"},
        {Path(QStringLiteral("folder.mot")), "a folder"},
        {Path(QStringLiteral("huge.mot")), "larger than"},
        {Path(QStringLiteral("missing.mot")), "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QString output;
        EXPECT_EQ(Run({QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(kSimPort),
                       QStringLiteral("--image"), c.file},
                      &output),
                  1)
            << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("NG: no firmware image to write: ") + c.file + QStringLiteral(": ")))
            << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String(c.cause))) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("書込設定"))) << output.toStdString();
    }
    ExpectReaderUntouched();
}

TEST_F(BadInput, MissingOrMalformedInstallationValuesEndWithOneBeforeThePortOpens)
{
    struct Case {
        const char* key;
        const char* replacement;  // nullptr: the key is left out
        QStringList mode;
    };
    const Case cases[] = {
        {"ProgramModeCode", nullptr, {}}, {"ProgramModeCode", "12345", {}},
        {"IdCode1", nullptr, {}},         {"IdCode2", "short", {QStringLiteral("boot")}},
        {"HandshakeSeed0", nullptr, {}},  {"HandshakeSeed0", "0xZZZZ", {QStringLiteral("boot")}},
        {"HandshakeSeed1", "12", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.replacement ? std::string("=") + c.replacement : " left out"));
        const std::string text = zel::test::InstallationTextWith(
            c.key, c.replacement ? std::optional<std::string>(c.replacement) : std::nullopt);
        // Proves that the key occurs in the default text and was really changed. A misspelt key
        // would otherwise run the updater with good values.
        ASSERT_NE(text, zel::test::InstallationText({}));
        // Each case overwrites the same file, so nothing of the case before remains in it.
        const QString file = Write(QStringLiteral("installation.ini"), QByteArray::fromStdString(text));
        QProcessEnvironment env;
        // The message must repeat this path, which shows that the file named here was the one
        // consulted.
        env.insert(QStringLiteral("ZEL_INSTALLATION"), file);
        QString output;
        const QStringList args =
            c.mode + QStringList{QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(kSimPort)};
        EXPECT_EQ(Run(args, &output, env), 1) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("NG: installation value %1 is missing or malformed (looked in: %2)")
                                        .arg(QLatin1String(c.key), file)))
            << output.toStdString();
    }
    ExpectReaderUntouched();
}

}  // namespace
