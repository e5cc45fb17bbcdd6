// Whole unattended updates against the reader stand-in, compared with recorded runs: the bytes
// on the line in each direction (with the line speed they crossed at) and the updater's own
// output lines must stay exactly as recorded. This is what proves that a change of the code's
// shape changed no behaviour. ZEL_GOLDEN_UPDATE=1 records the runs anew (review the diff!).
//
// The line is compared per direction: where the updater sends without waiting (the ten 0x00
// bytes of the bit-rate matching), how the two directions interleave depends on timing.
// Output lines are compared without the platform's own notes, with temporary paths and
// pseudo-terminal numbers replaced by placeholders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/sim_fixture.h"

namespace {

constexpr int kRunDeadlineMs = 180000;
constexpr int kPort = 9;

struct Scenario {
    const char* name;
    std::vector<std::string> simFlags;
    QStringList updaterArgs;  // before --auto --port
    int exitCode;
};

QString GoldenFolder()
{
    return zel::test::SourceFile(QStringLiteral("tests/e2e/golden"));
}

// The transcript as two streams, one per direction: consecutive lines of one direction and
// one speed become one line of at most 32 bytes, whatever came between them.
QString PerDirection(const QString& transcript)
{
    QString out;
    for (const char* arrow : {">", "<"}) {
        const QString direction = QString::fromLatin1(arrow);
        QString speed;
        QStringList bytes;
        auto flush = [&] {
            for (qsizetype i = 0; i < bytes.size(); i += 32)
                out += direction + QLatin1Char(' ') + speed + QLatin1Char(' ') +
                       bytes.mid(i, 32).join(QLatin1Char(' ')) + QLatin1Char('\n');
            bytes.clear();
        };
        for (const QString& line : transcript.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (parts.size() < 2 || parts[0] != direction) continue;
            if (parts[1] != speed) {
                flush();
                speed = parts[1];
            }
            bytes += parts.mid(2);
        }
        flush();
    }
    return out;
}

// The updater's lines without what the platform says about itself, with the run's own
// folders, pseudo-terminal numbers and the verdict's seconds as placeholders.
QString NormalizedOutput(QString output, const QStringList& folders)
{
    for (const QString& folder : folders) output.replace(folder, QStringLiteral("<tmp>"));
    static const QRegularExpression pts(QStringLiteral("/dev/pts/[0-9]+"));
    output.replace(pts, QStringLiteral("/dev/pts/N"));
    // The verdict's seconds vary from run to run.
    static const QRegularExpression seconds(QStringLiteral("  [0-9]+\\.[0-9] 秒$"),
                                            QRegularExpression::MultilineOption);
    output.replace(seconds, QStringLiteral("  N.N 秒"));
    static const QRegularExpression noise(
        QStringLiteral("^(This plugin does not support .*|QStandardPaths: .*|PulseAudioService: .*|qt\\..*|"
                       "WARNING: installation file .*)$"));
    QStringList kept;
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (!noise.match(line).hasMatch()) kept << line;
    return kept.join(QLatin1Char('\n'));
}

QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void WriteText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// The first line where two texts part, for a readable failure.
std::string FirstDifference(const QString& want, const QString& got)
{
    const QStringList a = want.split(QLatin1Char('\n'));
    const QStringList b = got.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QString x = i < a.size() ? a[i] : QStringLiteral("<end>");
        const QString y = i < b.size() ? b[i] : QStringLiteral("<end>");
        if (x != y)
            return "line " + std::to_string(i + 1) + ":\n  recorded: " + x.toStdString() +
                   "\n  now:      " + y.toStdString();
    }
    return "no difference";
}

class GoldenRun : public testing::TestWithParam<Scenario> {};

TEST_P(GoldenRun, LineAndOutputAsRecorded)
{
    const Scenario& s = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    std::vector<std::string> flags = s.simFlags;
    const QString transcriptPath = home.filePath(QStringLiteral("transcript.txt"));
    flags.insert(flags.end(), {"--com", std::to_string(kPort), "--transcript", transcriptPath.toStdString()});
    zel::test::SimFixture sim(flags);
    const std::string error = sim.Start();
    ASSERT_TRUE(error.empty()) << error;

    QString output;
    const int code = zel::test::RunUpdater(
        s.updaterArgs + QStringList{QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(kPort)},
        home.filePath(QStringLiteral("data")), kRunDeadlineMs, &output);
    EXPECT_EQ(code, s.exitCode) << output.toStdString();
    ASSERT_FALSE(sim.Stop().isEmpty()) << sim.LastError();

    // The program's own folder too: the data folder line names the folder beside it.
    const QStringList folders = {home.path(), sim.ComDir().section(QLatin1Char('/'), 0, -2),
                                 QFileInfo(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate"))).absolutePath()};
    const QString line = PerDirection(ReadText(transcriptPath));
    const QString said = NormalizedOutput(output, folders);
    ASSERT_FALSE(line.isEmpty());
    const QString base = GoldenFolder() + QLatin1Char('/') + QLatin1String(s.name);
    if (qgetenv("ZEL_GOLDEN_UPDATE") == "1") {
        WriteText(base + QStringLiteral(".line"), line);
        WriteText(base + QStringLiteral(".out"), said);
        GTEST_SKIP() << "recorded " << base.toStdString();
    }
    const QString recordedLine = ReadText(base + QStringLiteral(".line"));
    const QString recordedOut = ReadText(base + QStringLiteral(".out"));
    ASSERT_FALSE(recordedLine.isEmpty()) << "no recorded run at " << base.toStdString();
    EXPECT_TRUE(line == recordedLine) << "the bytes on the line changed, " << FirstDifference(recordedLine, line);
    EXPECT_TRUE(said == recordedOut) << "the output changed, " << FirstDifference(recordedOut, said);
}

// Normal mode, rewrite mode, and two failures: the erasure refused, and a flash CRC that
// differs from the image's.
INSTANTIATE_TEST_SUITE_P(Updates, GoldenRun,
                         testing::Values(Scenario{"normal", {"--chip-version", "2.05CHIP "}, {}, 0},
                                         Scenario{"rewrite", {"--boot-mode"}, {QStringLiteral("boot")}, 0},
                                         Scenario{"erase-refused", {"--fault-refuse-erase-block", "7"}, {}, 1},
                                         Scenario{"wrong-crc", {"--fault-wrong-crc"}, {}, 1}),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
