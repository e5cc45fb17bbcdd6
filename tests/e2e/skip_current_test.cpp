// --skip-current against reader stand-ins: a reader that already holds the versions the update
// installs gets nothing after its detection (no program-mode request, no boot-mode byte) and
// ends "current" with exit code 0; every other reader is updated as before, and a run that
// cannot know what it installs (an --image without --expect-versions) says so and updates.
// A station passes the option to its workers and counts a current reader among the OK.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include "platform/app/version.h"
#include "tests/support/json_schema_subset.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/sim_state.h"
#include "tests/support/standin_ports.h"

namespace {

// A loaded machine runs several updates at once: the bound is generous, never a measure.
constexpr int kRunDeadlineMs = 170000;

// Records each of its runs beside itself and ends with 0, leaving the chip as it was.
const char kRecordingChipUpdater[] = R"SH(#!/bin/sh
echo "run $*" >> "$(dirname "$0")/runs.txt"
exit 0
)SH";

const QString kCurrentJapanese = QStringLiteral("最新のファームウェアです。書き込みは不要です");
const QString kCurrentEnglish = QStringLiteral(
    "The reader already holds ROM \"2.10R231 \" and chip \"2.10CHIP \", the versions this update installs: nothing "
    "is written (--skip-current)");
const QString kNotDeclared = QStringLiteral(
    "--skip-current: the versions the --image file installs were not declared (--expect-versions ROM,CHIP), so "
    "nothing is skipped: the reader is updated");
const QString kUpdated = QStringLiteral("アップデートが正常に終了しました。");

// The stand-in flags of a reader at the carried versions, and of one whose ROM is older.
const QStringList kAtCarriedVersions = {QStringLiteral("--rom-version"), QStringLiteral("2.10R231 "),
                                        QStringLiteral("--chip-version"), QStringLiteral("2.10CHIP ")};
const QStringList kOlderRom = {QStringLiteral("--chip-version"), QStringLiteral("2.10CHIP ")};

// Detection's questions; anything else reached the reader after it.
const QSet<QString> kDetection = {QStringLiteral("DousaModeSet"), QStringLiteral("ReadRomVersion"),
                                  QStringLiteral("ReadChipVersion"), QStringLiteral("ReadModelName")};

QJsonObject LoadJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// What reached the stand-in's reader firmware beyond the detection, and how many bytes its
// boot program took (match bytes included).
QStringList BeyondDetection(const QJsonObject& state)
{
    QStringList beyond;
    const QJsonObject reader = state[QStringLiteral("counts")][QStringLiteral("reader")].toObject();
    for (auto it = reader.begin(); it != reader.end(); ++it)
        if (it.value().toInt() > 0 && !kDetection.contains(it.key())) beyond << it.key();
    const QJsonObject boot = state[QStringLiteral("counts")][QStringLiteral("boot")].toObject();
    for (auto it = boot.begin(); it != boot.end(); ++it)
        if (it.value().toInt() > 0) beyond << QStringLiteral("boot:") + it.key();
    return beyond;
}

class SkipCurrent : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        PlaceChipUpdater();
    }

    QString DataFolder() const { return FHome.path() + QStringLiteral("/NORVEK/ZELFWUpdate"); }

    // The recording chip updater under this version's name, which the updater prefers; a
    // folder takes the plain name, so that the program cannot put its own there.
    void PlaceChipUpdater()
    {
        ASSERT_TRUE(QDir().mkpath(DataFolder() + QStringLiteral("/ZELCHIPFWUpdate")));
        const QString digits = zel::platform::FileVersion().remove(QLatin1Char('.'));
        QFile file(DataFolder() + QStringLiteral("/ZELCHIPFWUpdate") + digits);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kRecordingChipUpdater);
        file.close();
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    }

    int ChipUpdaterRuns() const
    {
        QFile file(DataFolder() + QStringLiteral("/runs.txt"));
        if (!file.open(QIODevice::ReadOnly)) return 0;
        return static_cast<int>(file.readAll().count('\n'));
    }

    // A copy of the carried controller image, given as --image.
    QString ImageFile()
    {
        const QString copy = FHome.filePath(QStringLiteral("given.mot"));
        if (!QFile::exists(copy)) {
            EXPECT_TRUE(QFile::copy(zel::test::SourceFile(QStringLiteral("resources/firmware/rx231.mot")), copy));
        }
        return copy;
    }

    int Run(const QStringList& args, QString* output)
    {
        return zel::test::RunUpdater(args, FHome.path(), kRunDeadlineMs, output);
    }

    QTemporaryDir FHome;
};

// One reader, one run: what the reader holds and what the command line declares decide
// whether anything beyond the detection reaches it.
TEST_F(SkipCurrent, OnlyAReaderAtTheDeclaredVersionsIsLeftAlone)
{
    struct Case {
        const char* what;
        QStringList standIn;
        QStringList args;  // besides --auto --port N --report FILE
        const char* result;
        QStringList lines;   // in the output
        QStringList absent;  // not in the output
        bool written;        // the update went past the detection
        bool rewriteMode = false;
    };
    const QString image = ImageFile();
    const Case cases[] = {
        {"current",
         kAtCarriedVersions,
         {QStringLiteral("--skip-current")},
         "current",
         {kCurrentJapanese, kCurrentEnglish},
         {kUpdated, QStringLiteral("書込設定")},
         false},
        {"current by the versions declared for an --image",
         kAtCarriedVersions,
         {QStringLiteral("--skip-current"), QStringLiteral("--image"), image, QStringLiteral("--expect-versions"),
          QStringLiteral("2.10R231 ,2.10CHIP ")},
         "current",
         {kCurrentJapanese, kCurrentEnglish},
         {kUpdated},
         false},
        {"older ROM",
         kOlderRom,
         {QStringLiteral("--skip-current")},
         "OK",
         {QStringLiteral("最新ではないため書き込みます"), kUpdated},
         {kCurrentJapanese},
         true},
        {"an --image whose versions nobody declared",
         kAtCarriedVersions,
         {QStringLiteral("--skip-current"), QStringLiteral("--image"), image},
         "OK",
         {kNotDeclared, kUpdated},
         {kCurrentJapanese},
         true},
        {"without --skip-current",
         kAtCarriedVersions,
         {},
         "OK",
         {kUpdated},
         {kCurrentJapanese, QStringLiteral("--skip-current")},
         true},
        {"rewrite mode",
         kOlderRom + QStringList{QStringLiteral("--boot-mode")},
         {QStringLiteral("--skip-current")},
         "OK",
         {QStringLiteral(
              "--skip-current: rewrite mode reads no versions, so nothing is skipped: the reader is written"),
          kUpdated},
         {kCurrentJapanese},
         true,
         true},
    };
    const QJsonObject schema = LoadJson(zel::test::SourceFile(QStringLiteral("docs/report.schema.json")));
    ASSERT_FALSE(schema.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zel::test::StandInPorts standIns;
        const int port = standIns.Start(c.standIn);
        ASSERT_GT(port, 0) << standIns.LastError().toStdString();
        const int runsBefore = ChipUpdaterRuns();
        const QString reportPath = FHome.filePath(QStringLiteral("report.json"));
        QString output;
        const QStringList before = c.rewriteMode ? QStringList{QStringLiteral("boot")} : QStringList{};
        const int code = Run(before +
                                 QStringList{QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(port),
                                             QStringLiteral("--report"), reportPath} +
                                 c.args,
                             &output);
        const std::string shown = output.toStdString();
        EXPECT_EQ(code, 0) << shown;
        for (const QString& line : c.lines) EXPECT_TRUE(output.contains(line)) << line.toStdString() << "\n" << shown;
        for (const QString& line : c.absent) EXPECT_FALSE(output.contains(line)) << line.toStdString();

        const QJsonObject report = LoadJson(reportPath);
        EXPECT_EQ(zel::test::SchemaProblems(schema, report), QStringList{});
        const QJsonObject entry = report[QStringLiteral("readers")][0].toObject();
        EXPECT_EQ(entry[QStringLiteral("result")].toString(), QLatin1String(c.result));
        EXPECT_EQ(entry[QStringLiteral("exitCode")].toInt(-1), 0);
        EXPECT_EQ(entry[QStringLiteral("romVersionAfter")].toString(), QStringLiteral("2.10R231 "));
        if (!c.written) {
            EXPECT_EQ(entry[QStringLiteral("chipVersionAfter")].toString(), QStringLiteral("2.10CHIP "));
            // The verdict: OK (最新), the versions the reader holds, the seconds.
            const QString verdict = QStringLiteral("OK (最新)  COM%1  ROM 2.10R231  CHIP 2.10CHIP  ").arg(port);
            EXPECT_TRUE(output.contains(verdict)) << shown;
        }
        EXPECT_EQ(ChipUpdaterRuns() - runsBefore, c.written ? 1 : 0);

        const QJsonObject state = standIns.Stop(port);
        ASSERT_FALSE(state.isEmpty()) << standIns.LastError().toStdString();
        const QStringList beyond = BeyondDetection(state);
        if (c.written) {
            // A reader in boot mode needs no switch to it.
            EXPECT_EQ(zel::test::ReaderCount(state, "EnterProgramMode"), c.rewriteMode ? 0 : 1);
            EXPECT_GT(zel::test::BootCount(state, "program"), 0);
        } else {
            EXPECT_EQ(beyond, QStringList{}) << "nothing after the detection may reach a current reader";
            EXPECT_GT(zel::test::ReaderCount(state, "ReadChipVersion"), 0) << "the detection asked for both versions";
        }
        EXPECT_EQ(state[QStringLiteral("romVersion")].toString(), QStringLiteral("2.10R231 "));
        EXPECT_EQ(state[QStringLiteral("mode")].toString(), QStringLiteral("reader"));
    }
}

// A station with --skip-current: its workers get the option, with the versions an --image
// declares when it has them; the current reader is 最新 in the summary and "current" in the
// report, counted among the OK, and the station ends with 0.
TEST_F(SkipCurrent, StationPassesItOnAndCountsCurrentAsOk)
{
    struct Case {
        const char* what;
        QStringList args;
    };
    const Case cases[] = {
        {"the carried image", {}},
        {"an --image with its declared versions",
         {QStringLiteral("--image"), ImageFile(), QStringLiteral("--expect-versions"),
          QStringLiteral("2.10R231 ,2.10CHIP ")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int runsBefore = ChipUpdaterRuns();
        zel::test::StandInPorts standIns;
        const int current = standIns.Start(kAtCarriedVersions);
        ASSERT_GT(current, 0) << standIns.LastError().toStdString();
        const int older = standIns.Start(kOlderRom);
        ASSERT_GT(older, 0) << standIns.LastError().toStdString();
        const QString reportPath = FHome.filePath(QStringLiteral("station.json"));
        QString output;
        const int code = Run(QStringList{QStringLiteral("--auto"), QStringLiteral("--ports"),
                                         QStringLiteral("%1,%2").arg(current).arg(older),
                                         QStringLiteral("--skip-current"), QStringLiteral("--report"), reportPath} +
                                 c.args,
                             &output);
        const std::string shown = output.toStdString();
        EXPECT_EQ(code, 0) << shown;
        EXPECT_TRUE(output.contains(QStringLiteral("OK  OK 2台 (うち最新 1台)  NG 0台  未実施 0台"))) << shown;
        // The summary row: the port padded to its column, then the result word.
        EXPECT_TRUE(output.contains(QStringLiteral("COM%1").arg(current).leftJustified(7) + QStringLiteral("最新 ")))
            << shown;

        const QJsonObject report = LoadJson(reportPath);
        const QJsonObject schema = LoadJson(zel::test::SourceFile(QStringLiteral("docs/report.schema.json")));
        EXPECT_EQ(zel::test::SchemaProblems(schema, report), QStringList{});
        EXPECT_EQ(report[QStringLiteral("exitCode")].toInt(-1), 0);
        QStringList results;
        for (const QJsonValue& entry : report[QStringLiteral("readers")].toArray())
            results << entry[QStringLiteral("port")].toString() + QLatin1Char('=') +
                           entry[QStringLiteral("result")].toString();
        EXPECT_EQ(results,
                  (QStringList{QStringLiteral("COM%1=current").arg(current), QStringLiteral("COM%1=OK").arg(older)}));
        EXPECT_EQ(ChipUpdaterRuns() - runsBefore, 1) << "only the older reader's chip is written";

        const QJsonObject currentState = standIns.Stop(current);
        ASSERT_FALSE(currentState.isEmpty()) << standIns.LastError().toStdString();
        EXPECT_EQ(BeyondDetection(currentState), QStringList{});
        const QJsonObject olderState = standIns.Stop(older);
        ASSERT_FALSE(olderState.isEmpty()) << standIns.LastError().toStdString();
        EXPECT_EQ(zel::test::ReaderCount(olderState, "EnterProgramMode"), 1);
        EXPECT_EQ(olderState[QStringLiteral("romVersion")].toString(), QStringLiteral("2.10R231 "));
    }
}

}  // namespace
