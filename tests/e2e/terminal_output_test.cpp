// The updater's output as a person at a terminal and a program reading a pipe each get it:
// colour only on a terminal and never with NO_COLOR set, a verdict as the last line, added
// NG lines in Japanese before English on standard output and in the log file, and a
// --list-ports header only on a terminal.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <optional>

#include "tests/support/linked_pty.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/terminal_run.h"

namespace {

// Generous: a loaded machine starts programs slowly; a run without a reader ends in seconds.
constexpr int kRunDeadlineMs = 120000;

// Only sequences that end in m count as colour: ESC[1;31m and ESC[0m match, an erase-line such as
// ESC[K does not.
const QRegularExpression kColour(QStringLiteral("\x1b\\[[0-9;]*m"));
// Every control sequence (colour, and the progress line's erase-line).
const QRegularExpression kEscape(QStringLiteral("\x1b\\[[0-9;]*[A-Za-z]"));

// Brings terminal and pipe output to the same form, so both can be compared as plain lines.
// Carriage returns are deleted, not treated as line ends: text redrawn on one line, as in
// "a\rb\n", comes back as the single line "ab". Empty lines are dropped, so counts and neighbours
// in the tests refer to lines with text.
QStringList LinesOf(const QString& output)
{
    QString text = output;
    text.remove(kEscape).remove(QLatin1Char('\r'));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Gives each test a fresh folder that stands in for the user's data folder, the port folder and
// the installation file. SetUp fills it, and Environment and Removed together describe the
// variables for the updater's process. Both must get the same noColor value, or NO_COLOR would be
// set and removed at once. A fatal failure in SetUp keeps the test body from running.
class TerminalOutput : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        ASSERT_TRUE(QDir(FHome.path()).mkpath(QStringLiteral("ports")));
        // Without ProgramModeCode the preflight ends the run before any port is opened: an
        // NG run that touches nothing.
        QFile file(FHome.filePath(QStringLiteral("installation.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The text reaches the disk when file goes out of scope at the end of SetUp, before a test
        // starts the updater.
        file.write(QByteArray::fromStdString(zel::test::InstallationTextWith("ProgramModeCode", std::nullopt)));
    }

    QProcessEnvironment Environment(const std::optional<QString>& noColor) const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_DATA_HOME"), FHome.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ZEL_COM_DIR"), FHome.filePath(QStringLiteral("ports")));
        env.insert(QStringLiteral("ZEL_INSTALLATION"), FHome.filePath(QStringLiteral("installation.ini")));
        // This tests whether a value is present, not whether it has text: QString() still sets
        // NO_COLOR, with an empty value, while std::nullopt leaves it out.
        if (noColor) env.insert(QStringLiteral("NO_COLOR"), *noColor);
        return env;
    }

    // NO_COLOR is taken out unless the case sets it; so is the unattended mode: --auto alone.
    static QStringList Removed(const std::optional<QString>& noColor)
    {
        QStringList remove{QStringLiteral("ZEL_UNATTENDED")};
        if (!noColor) remove << QStringLiteral("NO_COLOR");
        return remove;
    }

    // Has to stay below the folder that Environment passes as XDG_DATA_HOME.
    QString LogFile() const { return FHome.filePath(QStringLiteral("data/NORVEK/ZELFWUpdate/ZELFWUpdate.log")); }

    // Made anew for each test and deleted with it, so a log file read after one run holds that
    // run's lines only.
    QTemporaryDir FHome;
};

TEST_F(TerminalOutput, ColourOnlyOnATerminalWithoutNoColorAndAVerdictLast)
{
    struct Case {
        const char* what;
        bool terminal;
        std::optional<QString> noColor;
        bool colour;
    };
    const Case cases[] = {
        {"a terminal", true, std::nullopt, true},
        {"a terminal, NO_COLOR empty (as if unset)", true, QString(), true},
        {"a terminal, NO_COLOR=1", true, QStringLiteral("1"), false},
        {"a pipe", false, std::nullopt, false},
    };
    // The ports folder is empty, so there is no COM4; the preflight ends the run before that
    // matters, and the number shows up only in the verdict.
    const QStringList args{QStringLiteral("--auto"), QStringLiteral("--port"), QStringLiteral("4")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString output;
        int exitCode = -1;
        if (c.terminal) {
            const zel::test::TerminalRun run =
                zel::test::RunOnTerminal(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")), args,
                                         Environment(c.noColor), Removed(c.noColor), kRunDeadlineMs);
            output = QString::fromUtf8(run.output);
            exitCode = run.exitCode;
        } else {
            exitCode = zel::test::RunToEnd(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")), args,
                                           Environment(c.noColor), kRunDeadlineMs, &output, Removed(c.noColor));
        }
        EXPECT_EQ(exitCode, 1) << output.toStdString();
        // Looks at the raw output, since LinesOf would strip the very sequences in question.
        EXPECT_EQ(kColour.match(output).hasMatch(), c.colour) << output.toStdString();
        // The reset must follow the text directly, so the colour is closed before the line ends.
        if (c.colour) {
            EXPECT_TRUE(
                output.contains(QStringLiteral("\x1b[1;31mNG: 設置ファイルの ProgramModeCode がありません\x1b[0m")))
                << "an NG line in red: " << output.toStdString();
        }
        // Stricter than the colour check: an erase-line from the progress display would fail here
        // too.
        if (!c.terminal) {
            EXPECT_FALSE(output.contains(QLatin1Char('\x1b'))) << "nothing but text into a pipe";
        }

        const QStringList lines = LinesOf(output);
        // Fatal, because last() must not be called on an empty list.
        ASSERT_FALSE(lines.isEmpty());
        // No version was read, so a dash stands on both sides of each arrow. The time needs
        // exactly one decimal: "0.4 秒" fits, "0.42 秒" does not.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^NG  COM4  ROM - → -  CHIP - → -  \\d+\\.\\d 秒$"))
                        .match(lines.last())
                        .hasMatch())
            << "the verdict ends the run: " << lines.last().toStdString();
    }
}

// The Japanese line stands right before the English one on standard output and in the log
// file, and the English line is the report's cause.
TEST_F(TerminalOutput, AddedNgLinesComeInJapaneseFirstOnStdoutAndInTheLogFile)
{
    const QString report = FHome.filePath(QStringLiteral("report.json"));
    QString output;
    const int exitCode = zel::test::RunToEnd(
        zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")),
        {QStringLiteral("--auto"), QStringLiteral("--port"), QStringLiteral("4"), QStringLiteral("--report"), report},
        Environment(std::nullopt), kRunDeadlineMs, &output, Removed(std::nullopt));
    EXPECT_EQ(exitCode, 1) << output.toStdString();
    const QString japanese = QStringLiteral("NG: 設置ファイルの ProgramModeCode がありません");
    const QString englishStart = QStringLiteral("NG: installation value ProgramModeCode is missing");
    QFile logFile(LogFile());
    // Read only after the updater has ended, so the log is complete.
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly)) << LogFile().toStdString();
    const QString log = QString::fromUtf8(logFile.readAll());
    struct Output {
        const char* name;
        QStringList lines;
    };
    const Output outputs[] = {{"standard output", LinesOf(output)}, {"log file", LinesOf(log)}};
    for (const Output& o : outputs) {
        SCOPED_TRACE(o.name);
        // indexOf with an expression wants the whole line to match. The leading .* lets a line
        // carry a prefix, while the Japanese text must still end it.
        const qsizetype at = o.lines.indexOf(
            QRegularExpression(QStringLiteral(".*") + QRegularExpression::escape(japanese) + QStringLiteral("$")));
        ASSERT_GE(at, 0) << o.lines.join(QLatin1Char('\n')).toStdString();
        // Guards the access to the next line: with at = 5 the list needs at least 7 lines.
        ASSERT_LT(at + 1, o.lines.size());
        EXPECT_TRUE(o.lines[at + 1].contains(englishStart)) << o.lines[at + 1].toStdString();
        // The preflight's closing line comes in both languages as well.
        const qsizetype closing =
            o.lines.indexOf(QRegularExpression(QStringLiteral(".*NG: the update was not started.*")));
        // More than 0, not just found: -1 means the line is absent, and at 0 there would be no
        // line before it to hold the Japanese text.
        ASSERT_GT(closing, 0);
        EXPECT_TRUE(o.lines[closing - 1].contains(QStringLiteral("NG: アップデートは開始していません")))
            << o.lines[closing - 1].toStdString();
    }
    QFile json(report);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    // A report that does not parse gives an empty array here, so the size check below catches that
    // as well.
    const QJsonArray readers = QJsonDocument::fromJson(json.readAll())[QStringLiteral("readers")].toArray();
    ASSERT_EQ(readers.size(), 1);
    // The cause starts with the preflight's closing line, not with the one that names
    // ProgramModeCode.
    EXPECT_TRUE(
        readers[0][QStringLiteral("cause")].toString().startsWith(QStringLiteral("NG: the update was not started")))
        << "the report keeps the English cause";
}

// Runs the same command twice against one linked port, first on a terminal and then into a pipe,
// so the header is the only difference expected. The port object has to live until both runs are
// over.
TEST_F(TerminalOutput, ListPortsHasAHeaderOnlyOnATerminal)
{
    const zel::test::LinkedPty port(FHome.filePath(QStringLiteral("ports")), 3);
    ASSERT_TRUE(port.Ready());
    const QStringList args{QStringLiteral("--list-ports")};
    const zel::test::TerminalRun terminal =
        zel::test::RunOnTerminal(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")), args,
                                 Environment(std::nullopt), Removed(std::nullopt), kRunDeadlineMs);
    EXPECT_EQ(terminal.exitCode, 0);
    const QStringList shown = LinesOf(QString::fromUtf8(terminal.output));
    // One header and one row; the exact count also makes the two index accesses below valid.
    ASSERT_EQ(shown.size(), 2) << QString::fromUtf8(terminal.output).toStdString();
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("ポート"))) << shown[0].toStdString();
    // The space after the number keeps COM30 and the like from passing as COM3.
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("COM3 "))) << shown[1].toStdString();

    QString piped;
    EXPECT_EQ(zel::test::RunToEnd(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")), args,
                                  Environment(std::nullopt), kRunDeadlineMs, &piped, Removed(std::nullopt)),
              0);
    const QStringList rows = LinesOf(piped);
    // A header in the pipe would make this 2.
    ASSERT_EQ(rows.size(), 1) << piped.toStdString();
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("COM3 "))) << "the rows alone: " << rows[0].toStdString();
}

}  // namespace
