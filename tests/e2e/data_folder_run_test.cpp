// ZELFWUpdate as a process and the world around its data folder: the versions it declares
// for the carried images, a data folder that cannot hold a chip updater that can run, no
// $HOME, many instances choosing the folder at once, and a chip updater that never ends.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/version.h"
#include "sim/model/standin_layout.h"
#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/sim_state.h"
#include "updater/core/advice.h"
#include "updater/core/update_rules.h"

namespace {

using zel::test::BuiltProgram;
using zel::test::SourceFile;

constexpr int kRunTimeoutMs = 180000;
const QString kUpdated = QStringLiteral("アップデートが正常に終了しました。");

// The bytes an image file puts at address, length of them; records of the S-record (S3) or
// Intel HEX (types 00 and 04) form. Empty when the file cannot be read.
QByteArray ImageBytesAt(const QString& file, uint32_t address, int length)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    std::map<uint32_t, char> bytes;
    uint32_t upper = 0;  // Intel HEX: the extended linear address
    for (const QByteArray& raw : in.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        const QByteArray data = QByteArray::fromHex(line.mid(line.startsWith(':') ? 1 : 2));
        if (line.startsWith("S3") && data.size() > 5) {
            uint32_t at = 0;
            for (int k = 1; k <= 4; ++k) at = (at << 8) | uint8_t(data[k]);
            for (int k = 5; k < data.size() - 1; ++k) bytes[at + k - 5] = data[k];
        } else if (line.startsWith(':') && data.size() >= 5) {
            const int count = uint8_t(data[0]);
            const uint32_t offset = (uint32_t{uint8_t(data[1])} << 8) | uint8_t(data[2]);
            if (data[3] == 4 && data.size() >= 6) upper = ((uint32_t{uint8_t(data[4])} << 8) | uint8_t(data[5])) << 16;
            if (data[3] == 0)
                for (int k = 0; k < count && 4 + k < data.size(); ++k) bytes[upper + offset + k] = data[4 + k];
        }
    }
    QByteArray out;
    for (int k = 0; k < length; ++k) {
        const auto found = bytes.find(address + k);
        if (found == bytes.end()) return {};
        out.append(found->second);
    }
    return out;
}

// The version lines are held against the images the stand-in is given and reports its
// versions from: whatever the build declares must be what an update with them installs.
TEST(CarriedVersions, VersionLinesMatchTheCarriedImages)
{
    const QByteArray rom = ImageBytesAt(SourceFile(QStringLiteral("resources/firmware/rx231.mot")),
                                        zel::standin::kRomVersionAddress, zel::standin::kVersionTextLength);
    const QByteArray chip = ImageBytesAt(SourceFile(QStringLiteral("resources/firmware/chip.hex")),
                                         zel::standin::kChipVersionAddress, zel::standin::kVersionTextLength);
    ASSERT_EQ(rom.size(), 9);
    ASSERT_EQ(chip.size(), 9);

    QString output;
    const int code = zel::test::RunToEnd(BuiltProgram(QStringLiteral("ZELFWUpdate")), {QStringLiteral("--version")}, {},
                                         30000, &output, {QStringLiteral("DISPLAY")});
    EXPECT_EQ(code, 0);
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << output.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("ZELFWUpdate ") + zel::platform::FileVersion());
    EXPECT_EQ(lines[1], QStringLiteral("carried ROM version: \"%1\"").arg(QString::fromLatin1(rom)));
    EXPECT_EQ(lines[2], QStringLiteral("carried chip version: \"%1\"").arg(QString::fromLatin1(chip)));
}

// A tmpfs mounted noexec for the length of a test; always unmounted.
class NoexecMount {
public:
    explicit NoexecMount(const QString& path) : FPath(QFile::encodeName(path))
    {
        FMounted = ::mount("tmpfs", FPath.constData(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "size=64m") == 0;
    }
    ~NoexecMount()
    {
        if (FMounted) ::umount2(FPath.constData(), MNT_DETACH);
    }
    NoexecMount(const NoexecMount&) = delete;
    NoexecMount& operator=(const NoexecMount&) = delete;
    bool Mounted() const { return FMounted; }

private:
    QByteArray FPath;
    bool FMounted = false;
};

class DataFolderRun : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FRoot.isValid()); }

    void StartSim(std::vector<std::string> flags)
    {
        FSim = std::make_unique<zel::test::SimFixture>(std::move(flags));
        const std::string error = FSim->Start();
        ASSERT_TRUE(error.empty()) << error;
    }

    QStringList AutoArgs() const
    {
        return {QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(FSim->ComNumber())};
    }

    // The built updater offscreen, unattended by its own --auto; the additions and removals
    // on top of this process's environment.
    int Run(const QStringList& args, QProcessEnvironment additions, QString* output, const QStringList& remove = {})
    {
        additions.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return zel::test::RunToEnd(BuiltProgram(QStringLiteral("ZELFWUpdate")), args, additions, kRunTimeoutMs, output,
                                   remove + QStringList{QStringLiteral("ZEL_UNATTENDED")});
    }

    QProcessEnvironment DataHome(const QString& folder) const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder);
        return env;
    }

    // The reader as detection found it: nothing of program mode or boot mode reached it.
    static void ExpectReaderUntouched(const QJsonObject& state)
    {
        EXPECT_EQ(zel::test::ReaderCount(state, "EnterProgramMode"), 0);
        EXPECT_EQ(state["bootEntries"].toInt(-1), 0);
        EXPECT_EQ(state["counts"].toObject()["boot"].toObject()["matchBytes"].toInt(), 0);
        EXPECT_EQ(state["mode"].toString(), QStringLiteral("reader"));
        EXPECT_EQ(state["romVersion"].toString(), QStringLiteral("2.05R231 "));
    }

    QTemporaryDir FRoot;
    std::unique_ptr<zel::test::SimFixture> FSim;
};

// The data folder cannot hold a chip updater that runs: a file where the folder should be,
// or a folder on a noexec mount. With the chip still at its old version the update stops
// after detection, before a byte of program mode, naming the folder and the cause; with the
// chip already at the version the carried image installs it goes on and leaves the chip out.
TEST_F(DataFolderRun, ChipUpdaterThatCannotRunStopsTheUpdateUnlessTheChipIsCurrent)
{
    enum class Blocked { ByFile, Noexec };
    struct Case {
        const char* what;
        Blocked blocked;
        const char* chipVersion;  // the reader's chip before the update
        int exitCode;
        const char* cause;  // in the NG line
    };
    const Case cases[] = {
        {"file in the way, old chip", Blocked::ByFile, "2.05CHIP ", 1, ""},
        {"file in the way, chip at the carried version", Blocked::ByFile, "2.10CHIP ", 0, ""},
        {"noexec mount, old chip", Blocked::Noexec, "2.05CHIP ", 1, "noexec"},
        {"noexec mount, chip at the carried version", Blocked::Noexec, "2.10CHIP ", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString home = FRoot.filePath(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-')));
        ASSERT_TRUE(QDir().mkpath(home));
        std::unique_ptr<NoexecMount> mount;
        if (c.blocked == Blocked::ByFile) {
            ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/NORVEK")));
            QFile blocker(home + QStringLiteral("/NORVEK/ZELFWUpdate"));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            blocker.close();
        } else {
            mount = std::make_unique<NoexecMount>(home);
            if (!mount->Mounted())
                GTEST_SKIP() << "a tmpfs cannot be mounted noexec here (needs root and mount rights): "
                             << std::strerror(errno);
        }
        const QString folder = home + QStringLiteral("/NORVEK/ZELFWUpdate");
        StartSim({"--chip-version", c.chipVersion});
        QString output;
        const int code = Run(AutoArgs(), DataHome(home), &output);
        const std::string log = output.toStdString();
        EXPECT_EQ(code, c.exitCode) << log;
        const QJsonObject state = FSim->Stop();
        ASSERT_FALSE(state.isEmpty()) << FSim->LastError();
        if (c.exitCode != 0) {
            const QRegularExpression ng(
                QStringLiteral("^NG: the chip updater in the data folder %1 cannot be run: .*%2")
                    .arg(QRegularExpression::escape(folder), QString::fromLatin1(c.cause)),
                QRegularExpression::MultilineOption);
            EXPECT_TRUE(ng.match(output).hasMatch()) << log;
            EXPECT_TRUE(output.contains(QStringLiteral("チップ更新プログラムを起動できません"))) << log;
            ExpectReaderUntouched(state);
        } else {
            EXPECT_TRUE(output.contains(kUpdated)) << log;
            EXPECT_TRUE(output.contains(QStringLiteral("its write is left out"))) << log;
            EXPECT_FALSE(output.contains(QStringLiteral("内蔵CHIP用ファームの書き込みを開始"))) << log;
            EXPECT_EQ(state["romVersion"].toString(), QStringLiteral("2.10R231 "));
            EXPECT_EQ(state["chipVersion"].toString(), QString::fromLatin1(c.chipVersion));
        }
    }
}

// Without $HOME (and without an absolute $XDG_DATA_HOME) there is no user data folder: none
// is made below "/", a line says so, and the update stops before the reader as no chip
// updater can be there.
TEST_F(DataFolderRun, NoHomeChoosesNoDataFolderAndMakesNothingBelowTheRoot)
{
    const QString rootFallback = QStringLiteral("/.local/share/NORVEK/ZELFWUpdate");
    const QFileInfo before(rootFallback + QStringLiteral("/ZELFWUpdate.log"));
    const bool existed = QFileInfo::exists(QStringLiteral("/.local"));
    StartSim({});
    QString output;
    QProcessEnvironment relative;
    relative.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("relative/data"));
    const int code = Run(AutoArgs(), relative, &output, {QStringLiteral("HOME")});
    const std::string log = output.toStdString();
    EXPECT_EQ(code, 1) << log;
    EXPECT_TRUE(output.contains(QStringLiteral("No data folder: "))) << log;
    EXPECT_TRUE(output.contains(QStringLiteral("neither $XDG_DATA_HOME nor $HOME names an absolute folder"))) << log;
    EXPECT_TRUE(output.contains(QStringLiteral("NG: the chip updater in the data folder (none) cannot be run"))) << log;
    if (!existed) {
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/.local"))) << "a data folder was made below /";
    } else {
        // Left by something else: at least this run added nothing to a log there.
        const QFileInfo after(rootFallback + QStringLiteral("/ZELFWUpdate.log"));
        EXPECT_EQ(after.exists(), before.exists());
        EXPECT_EQ(after.size(), before.size());
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative/data")));
    const QJsonObject state = FSim->Stop();
    ASSERT_FALSE(state.isEmpty()) << FSim->LastError();
    ExpectReaderUntouched(state);
}

// Many instances starting at once (a station's workers, probes, a second technician) each
// probe the folder beside the program: none may spoil another's probe, so all choose that
// folder, none falls back, no probe file stays, and the chip updater there can run.
TEST_F(DataFolderRun, ThirtyTwoInstancesChooseTheSameFolderAndFindTheChipUpdater)
{
    const QString bin = FRoot.filePath(QStringLiteral("bin"));
    const QString xdg = FRoot.filePath(QStringLiteral("xdg"));
    const QString empty = FRoot.filePath(QStringLiteral("ports"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(QFile::copy(BuiltProgram(QStringLiteral("ZELFWUpdate")), bin + QStringLiteral("/ZELFWUpdate")));
    const QString folder = bin + QStringLiteral("/ZELCHIPFWUpdate");

    // Every value there, so that each instance goes as far as the port.
    const QString installation = FRoot.filePath(QStringLiteral("installation.ini"));
    QFile values(installation);
    ASSERT_TRUE(values.open(QIODevice::WriteOnly));
    values.write(zel::test::InstallationText({}).c_str());
    values.close();
    QProcessEnvironment env = DataHome(xdg);
    env.insert(QStringLiteral("ZEL_INSTALLATION"), installation);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZEL_COM_DIR"), empty);  // no port: each ends after its start-up
    constexpr int kInstances = 32;
    std::array<zel::test::ProgramRun, kInstances> runs;
    for (zel::test::ProgramRun& run : runs)
        ASSERT_TRUE(run.Start(bin + QStringLiteral("/ZELFWUpdate"),
                              {QStringLiteral("--auto"), QStringLiteral("--port"), QStringLiteral("7")}, env,
                              {QStringLiteral("ZEL_UNATTENDED")}));
    for (int i = 0; i < kInstances; ++i) {
        SCOPED_TRACE(i);
        // Generous: 32 starts share the machine's processors with whatever else runs.
        ASSERT_TRUE(runs[i].Finish(kRunTimeoutMs));
        const QString output = runs[i].Output();
        EXPECT_EQ(runs[i].ExitCode(), 2) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("Data folder: ") + folder + QLatin1Char('\n')))
            << output.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(xdg + QStringLiteral("/NORVEK"))) << "an instance fell back";
    const QStringList left = QDir(folder).entryList({QStringLiteral("test*")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    const QFileInfo chipUpdater(folder + QStringLiteral("/ZELCHIPFWUpdate"));
    EXPECT_TRUE(chipUpdater.isFile() && chipUpdater.isExecutable());
    QString output;
    EXPECT_EQ(zel::test::RunToEnd(chipUpdater.filePath(), {QStringLiteral("--version")}, {}, 30000, &output), 0)
        << output.toStdString();
}

// A chip updater that never ends is ended at the limit (lowered for the test through its
// variable): the run fails at the chip step with the stage-0 advice, and no chip updater is
// left behind.
TEST_F(DataFolderRun, ChipUpdaterThatDoesNotEndIsEndedAtTheLimit)
{
    const QString home = FRoot.filePath(QStringLiteral("home"));
    const QString folder = home + QStringLiteral("/NORVEK/ZELFWUpdate");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Under this version's name, which the updater prefers to the plain one it writes.
    const QString digits = zel::platform::FileVersion().remove(QLatin1Char('.'));
    QFile script(folder + QStringLiteral("/ZELCHIPFWUpdate") + digits);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 3517\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));

    StartSim({});
    const QString report = FRoot.filePath(QStringLiteral("report.json"));
    QProcessEnvironment env = DataHome(home);
    env.insert(QString::fromLatin1(zel::kChipUpdaterLimitVariable), QStringLiteral("1500"));
    QString output;
    const int code = Run(AutoArgs() + QStringList{QStringLiteral("--report"), report}, env, &output);
    const std::string log = output.toStdString();
    EXPECT_EQ(code, 1) << log;
    EXPECT_TRUE(output.contains(
        QStringLiteral("NG: the chip updater did not end within its limit of 1.5 s and was ended; the RF chip write "
                       "failed")))
        << log;
    EXPECT_FALSE(zel::test::AnyProcessWith(QStringLiteral("sleep 3517")));

    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject reader = QJsonDocument::fromJson(file.readAll()).object()["readers"].toArray()[0].toObject();
    EXPECT_EQ(reader["result"].toString(), QStringLiteral("NG"));
    EXPECT_EQ(reader["failStep"].toString(), QStringLiteral("chip"));
    EXPECT_EQ(reader["failStage"].toInt(-1), 0);
    QStringList advice;
    for (const QJsonValue& line : reader["advice"].toArray()) advice << line.toString();
    QStringList stage0;
    for (const std::string& line : zel::FailureAdvice(zel::kFailNone)) stage0 << QString::fromStdString(line);
    // The advice of stage 0, then the command that runs the update again (not in rewrite mode).
    zel::RetryCommand retry;
    retry.port = FSim->ComNumber();
    stage0 << QString::fromStdString(zel::RetryCommandLine(retry));
    EXPECT_EQ(advice, stage0);
    const QJsonObject state = FSim->Stop();
    EXPECT_EQ(state["romVersion"].toString(), QStringLiteral("2.10R231 "));
    EXPECT_EQ(state["mode"].toString(), QStringLiteral("reader"));
}

}  // namespace
