// Files that are not what they seem, against the updater as a process: a --report name that
// is a symbolic link, a device, a FIFO or a file without write bits is refused before
// anything is opened (also for root, who could write it); a FIFO at the chip updater's
// settings path neither hangs the update nor is replaced; a probe writes no file at all.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "tests/support/carried_images.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/standin_ports.h"

namespace {

// Generous: a whole update with the real chip updater on a loaded machine.
constexpr int kRunDeadlineMs = 180000;

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool IsFifo(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Every file below folder, with its path relative to it.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    const QDir root(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << root.relativeFilePath(it.next());
    files.sort();
    return files;
}

// A device node of the test's own where one may be made (root), so that a program at fault
// replaces that one and never the system's /dev/null; else /dev/null, which a user without
// root cannot replace.
QString DeviceNode(const QString& folder)
{
    const QString path = folder + QStringLiteral("/null-device");
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0) return path;
    return QStringLiteral("/dev/null");
}

class UntrustedFiles : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FHome.isValid()); }
    QString DataHome() const { return FHome.filePath(QStringLiteral("data")); }
    QString DataFolder() const { return DataHome() + QStringLiteral("/NORVEK/ZELFWUpdate"); }

    QTemporaryDir FHome;
};

// The report check happens before any port is opened: a stand-in is there and would answer,
// yet it is never asked, and what stands at the name is left as it was.
TEST_F(UntrustedFiles, ReportAtALinkDeviceFifoOrReadOnlyFileIsRefusedUpFront)
{
    const QString target = FHome.filePath(QStringLiteral("someone-elses-file"));
    const QByteArray targetText = "keep me\n";
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(targetText);
    }
    const QString link = FHome.filePath(QStringLiteral("link.json"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString fifo = FHome.filePath(QStringLiteral("fifo.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString readOnly = FHome.filePath(QStringLiteral("read-only.json"));
    {
        QFile file(readOnly);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}\n");
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    const QString device = DeviceNode(FHome.path());
    struct Case {
        QString path;
        QString why;
    };
    const Case cases[] = {
        {link, QStringLiteral("is a symbolic link")},
        {device, QStringLiteral("is a device")},
        {fifo, QStringLiteral("is a FIFO")},
        {readOnly, QStringLiteral("is read-only")},
    };
    zel::test::StandInPorts standIns;
    const int port = standIns.Start();
    ASSERT_GT(port, 0) << standIns.LastError().toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString output;
        const int code = zel::test::RunUpdater({QStringLiteral("--auto"), QStringLiteral("--port"),
                                                QString::number(port), QStringLiteral("--report"), c.path},
                                               DataHome(), kRunDeadlineMs, &output);
        EXPECT_EQ(code, 2) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("--report ") + c.path + QStringLiteral(": ") + c.path +
                                    QLatin1Char(' ') + c.why))
            << output.toStdString();
    }
    EXPECT_EQ(ReadAll(target), targetText);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(IsFifo(fifo));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(device).constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
    EXPECT_EQ(ReadAll(readOnly), "{}\n");
    const QJsonObject state = standIns.Stop(port);
    ASSERT_FALSE(state.isEmpty()) << standIns.LastError().toStdString();
    int asked = state[QStringLiteral("garbageBytes")].toInt(-1);
    for (const QJsonValue& count : state[QStringLiteral("counts")][QStringLiteral("reader")].toObject())
        asked += count.toInt();
    EXPECT_EQ(asked, 0) << "the reader was asked something";
}

// The report's name becomes something that cannot be written while the update runs (a
// folder planted there): the reader is updated all the same, and the run ends with 3, with
// lines naming the file and saying that the results stand.
TEST_F(UntrustedFiles, ReportLostAtTheEndGivesThree)
{
    const QString report = FHome.filePath(QStringLiteral("report.json"));
    const int flashCrc = zel::test::GeneratedFlashCrc(FHome.filePath(QStringLiteral("images")));
    ASSERT_GE(flashCrc, 0);
    zel::test::StandInPorts standIns;
    // Paced at the line rate: programming takes many seconds after the erase, so the folder
    // is there long before the report is written.
    const int port = standIns.Start({QStringLiteral("--pace")});
    ASSERT_GT(port, 0) << standIns.LastError().toStdString();
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_DATA_HOME"), DataHome());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    zel::test::ProgramRun run;
    ASSERT_TRUE(run.Start(
        zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")),
        {QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(port), QStringLiteral("--report"), report},
        env, {QStringLiteral("ZEL_UNATTENDED")}));
    ASSERT_TRUE(run.WaitForOutput(QStringLiteral("初期化     : OK"), kRunDeadlineMs)) << run.Output().toStdString();
    ASSERT_TRUE(QDir().mkpath(report));
    ASSERT_TRUE(run.Finish(kRunDeadlineMs));
    const QString output = run.Output();
    EXPECT_EQ(run.ExitCode(), 3) << output.toStdString();
    for (const QString& line : {QStringLiteral("レポートを書き込めません: ") + report,
                                QStringLiteral("NG: the report ") + report + QStringLiteral(" cannot be written: ") +
                                    report + QStringLiteral(" is a folder"),
                                QStringLiteral("The readers' results stand, the report was lost (exit code 3)"),
                                QStringLiteral("アップデートが正常に終了しました。")})
        EXPECT_TRUE(output.contains(line)) << line.toStdString();
    zel::test::ExpectCarriedImagesWritten(standIns.Stop(port), flashCrc);
}

// A FIFO without a writer at the chip updater's settings path: the chip updater starts from
// its defaults with a line naming the file, the update ends whole, and the FIFO stays.
TEST_F(UntrustedFiles, FifoAtTheChipUpdatersSettingsPathDoesNotHang)
{
    ASSERT_TRUE(QDir().mkpath(DataFolder()));
    const QString settings = DataFolder() + QStringLiteral("/ZELCHIPFWUpdate.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0644), 0);
    const int flashCrc = zel::test::GeneratedFlashCrc(FHome.filePath(QStringLiteral("images")));
    ASSERT_GE(flashCrc, 0);
    zel::test::StandInPorts standIns;
    const int port = standIns.Start();
    ASSERT_GT(port, 0) << standIns.LastError().toStdString();

    QString output;
    const int code = zel::test::RunUpdater({QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(port)},
                                           DataHome(), kRunDeadlineMs, &output);
    EXPECT_EQ(code, 0) << output.toStdString();
    const QString chipLog = QString::fromUtf8(ReadAll(DataFolder() + QStringLiteral("/ZELCHIPFWUpdate.log")));
    EXPECT_TRUE(chipLog.contains(QStringLiteral("設定ファイルを読み込めません: ") + settings)) << chipLog.toStdString();
    EXPECT_TRUE(
        chipLog.contains(QStringLiteral("The settings file ") + settings + QStringLiteral(" is not read (a FIFO)")))
        << chipLog.toStdString();
    EXPECT_TRUE(IsFifo(settings));
    zel::test::ExpectCarriedImagesWritten(standIns.Stop(port), flashCrc);
}

// A copy of the updater in a folder of its own, so that a settings file or a data folder
// beside it would show: after a probe that found the reader, the folder holds the program
// alone and the user's data folder was not even made.
TEST_F(UntrustedFiles, ProbeWritesNoFile)
{
    const QString programFolder = FHome.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(programFolder));
    const QString program = programFolder + QStringLiteral("/ZELFWUpdate");
    ASSERT_TRUE(QFile::copy(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")), program));
    zel::test::StandInPorts standIns;
    const int port = standIns.Start();
    ASSERT_GT(port, 0) << standIns.LastError().toStdString();

    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_DATA_HOME"), DataHome());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QString output;
    const int code =
        zel::test::RunToEnd(program, {QStringLiteral("--probe"), QStringLiteral("--port"), QString::number(port)}, env,
                            kRunDeadlineMs, &output, {QStringLiteral("ZEL_UNATTENDED")});
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("KDX48"))) << output.toStdString();
    EXPECT_EQ(FilesBelow(programFolder), QStringList{QStringLiteral("ZELFWUpdate")});
    EXPECT_FALSE(QFileInfo::exists(DataHome()));
}

}  // namespace
