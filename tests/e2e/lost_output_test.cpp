// Output that goes away never ends a run. The updater's standard output is closed in the
// middle of an update (a pipe into `grep -q` that has seen its line), as a single --auto run
// and as a station of two: the update ends whole, the exit code is the update's, the report
// and the log file are written, and the station leaves no temporary folder behind. Under a
// file size limit (`ulimit -f`) a log file or a report that cannot grow is said in a line and
// the run ends with its own exit code, never with SIGXFSZ.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

#include "platform/app/version.h"
#include "tests/support/carried_images.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/standin_ports.h"

namespace {

// Generous: two whole paced updates side by side on a loaded machine.
constexpr int kRunDeadlineMs = 240000;

// Logged once the controller's flash was erased: the reader is in boot mode and half done.
const QString kErased = QStringLiteral("初期化     : OK");
const QString kUpdated = QStringLiteral("アップデートが正常に終了しました。");
const QString kOutputClosed = QStringLiteral("Standard output was closed");

QJsonObject LoadJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class LostOutput : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        ASSERT_TRUE(QDir(FHome.path()).mkpath(QStringLiteral("tmp")));
    }

    QString DataFolder() const { return FHome.filePath(QStringLiteral("data/NORVEK/ZELFWUpdate")); }
    QString ReportPath() const { return FHome.filePath(QStringLiteral("report.json")); }
    QString TempFolder() const { return FHome.filePath(QStringLiteral("tmp")); }

    // The updater run by bash with script before it ("$0" is the updater, "$@" its arguments),
    // its data and temporary folders below the test's home, unattended by --auto alone.
    int RunInShell(const QString& script, const QStringList& args, QString* output)
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_DATA_HOME"), FHome.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("TMPDIR"), TempFolder());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QStringList shellArgs =
            QStringList{QStringLiteral("-c"), script, zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate"))} + args;
        return zel::test::RunToEnd(QStringLiteral("/bin/bash"), shellArgs, env, kRunDeadlineMs, output,
                                   {QStringLiteral("ZEL_UNATTENDED")});
    }

    // A chip updater that only ends with 0, under the name the updater prefers; a folder at the
    // plain name keeps the program from writing its own there.
    void PlaceChipUpdater()
    {
        ASSERT_TRUE(QDir().mkpath(DataFolder() + QStringLiteral("/ZELCHIPFWUpdate")));
        const QString digits = zel::platform::FileVersion().remove(QLatin1Char('.'));
        QFile file(DataFolder() + QStringLiteral("/ZELCHIPFWUpdate") + digits);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    }

    QTemporaryDir FHome;
};

// The pipe's reader ends once the flash was erased: every later line of the updater, of its
// chip updater and (in a station) of the workers meets a closed pipe. The exit code is the
// one pipefail gives: the updater's own (141 if SIGPIPE ended it), or grep's 1 when the line
// never came.
TEST_F(LostOutput, ClosedOutputPipeMidUpdateEndsTheUpdateWhole)
{
    struct Case {
        const char* what;
        int readers;
    };
    const Case cases[] = {
        {"a single --auto run", 1},
        {"a station of two", 2},
    };
    const int flashCrc = zel::test::GeneratedFlashCrc(FHome.filePath(QStringLiteral("images")));
    ASSERT_GE(flashCrc, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(FHome.filePath(QStringLiteral("data"))).removeRecursively());
        QFile::remove(ReportPath());
        zel::test::StandInPorts standIns;
        QStringList args{QStringLiteral("--auto")};
        std::vector<int> ports;
        for (int i = 0; i < c.readers; ++i) {
            // Paced at the line rate: programming takes many seconds after the erase, so the
            // pipe is closed long before the update's last line.
            const int port = standIns.Start({QStringLiteral("--pace")});
            ASSERT_GT(port, 0) << standIns.LastError().toStdString();
            ports.push_back(port);
            args << QStringLiteral("--port") << QString::number(port);
        }
        args << QStringLiteral("--report") << ReportPath();

        QString output;
        const int code = RunInShell(QStringLiteral("set -o pipefail; \"$0\" \"$@\" | grep -m1 -q -e '%1'").arg(kErased),
                                    args, &output);
        EXPECT_EQ(code, 0) << output.toStdString();

        const QString log = ReadText(DataFolder() + QStringLiteral("/ZELFWUpdate.log"));
        EXPECT_TRUE(log.contains(kOutputClosed)) << "the pipe was not closed mid-run";
        if (c.readers == 1) {
            EXPECT_TRUE(log.contains(kUpdated));
        }
        const QJsonObject report = LoadJson(ReportPath());
        EXPECT_EQ(report[QStringLiteral("exitCode")].toInt(-1), 0);
        const QJsonArray readers = report[QStringLiteral("readers")].toArray();
        ASSERT_EQ(readers.size(), c.readers);
        for (const QJsonValue& reader : readers)
            EXPECT_EQ(reader[QStringLiteral("result")].toString(), QStringLiteral("OK"));
        for (int port : ports) {
            SCOPED_TRACE(port);
            zel::test::ExpectCarriedImagesWritten(standIns.Stop(port), flashCrc);
        }
        // The station's folder for its workers' reports is gone.
        const QStringList left =
            QDir(TempFolder()).entryList({QStringLiteral("zel-fwupdate-*")}, QDir::AllEntries | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    }
}

// A log file at the file size limit (`ulimit -f`): a line says so and the run ends with its
// own code, not with SIGXFSZ (153).
TEST_F(LostOutput, FileSizeLimitEndsTheRunWithALine)
{
    constexpr int kLimitKiB = 64;
    PlaceChipUpdater();
    QFile log(DataFolder() + QStringLiteral("/ZELFWUpdate.log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    ASSERT_EQ(log.write(QByteArray(kLimitKiB * 1024, 'x')), kLimitKiB * 1024);
    log.close();
    zel::test::StandInPorts standIns;
    const int port = standIns.Start({QStringLiteral("--chip-version"), QStringLiteral("2.10CHIP ")});
    ASSERT_GT(port, 0) << standIns.LastError().toStdString();

    QString output;
    const int code = RunInShell(QStringLiteral("ulimit -f %1; exec \"$0\" \"$@\"").arg(kLimitKiB),
                                {QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(port),
                                 QStringLiteral("--report"), ReportPath()},
                                &output);
    EXPECT_EQ(code, 0) << output.toStdString();
    for (const QString& line :
         {QStringLiteral("ログファイルに書き込めません: ") + log.fileName(),
          QStringLiteral("The log file ") + log.fileName() + QStringLiteral(" cannot be written"), kUpdated})
        EXPECT_TRUE(output.contains(line)) << line.toStdString();
    EXPECT_EQ(LoadJson(ReportPath())[QStringLiteral("exitCode")].toInt(-1), 0);
}

}  // namespace
