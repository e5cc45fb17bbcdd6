// What --help and the manual pages promise against what the command-line parsers take: every
// option a parser accepts is named in its program's --help and manual page, and every option
// those name is one the parser accepts.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <string>
#include <vector>

#include "chipupdater/core/chip_command_line.h"
#include "tests/support/paths.h"
#include "updater/core/command_line.h"

namespace {

QString Read(const QString& relative)
{
    QFile file(zel::test::SourceFile(relative));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// A manual page as it reads: roff's escaped minus as a plain one, font changes dropped.
QString PageText(const QString& relative)
{
    QString text = Read(relative);
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    return text;
}

QSet<QString> Captures(const QString& text, const QString& pattern)
{
    QSet<QString> found;
    QRegularExpressionMatchIterator it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext()) found.insert(it.next().captured(1));
    return found;
}

// A word stands on its own in the text (not as the start of a longer option).
bool Names(const QString& text, const QString& option)
{
    return QRegularExpression(QStringLiteral("(^|[^-a-z])") + QRegularExpression::escape(option) +
                              QStringLiteral("($|[^-a-z])"))
        .match(text)
        .hasMatch();
}

// An option is accepted when the parser does not call it unknown; a value is given for those
// that need one.
bool UpdaterAccepts(const std::string& option)
{
    const zel::UpdaterCommandLine line = zel::ParseUpdaterCommandLine({option, "3"});
    return line.error.find("unknown option") == std::string::npos;
}

TEST(UsagePages, EveryUpdaterOptionIsInHelpAndManualPage)
{
    const QString source = Read(QStringLiteral("updater/core/command_line.cpp"));
    const QSet<QString> parsed = Captures(source, QStringLiteral("arg == \"(--[a-z-]+)\""));
    ASSERT_GE(parsed.size(), 5) << "the parser's options were not found in its source";
    const QString help = QString::fromStdString(zel::UpdaterUsage("ZELFWUpdate"));
    const QString page = PageText(QStringLiteral("packaging/man/ZELFWUpdate.1"));
    for (const QString& option : parsed) {
        EXPECT_TRUE(Names(help, option)) << option.toStdString() << " is missing from --help";
        EXPECT_TRUE(Names(page, option)) << option.toStdString() << " is missing from the manual page";
    }
    for (const QString& option :
         Captures(help, QStringLiteral("(--[a-z][a-z-]*)")) + Captures(page, QStringLiteral("(--[a-z][a-z-]*)")))
        EXPECT_TRUE(UpdaterAccepts(option.toStdString())) << option.toStdString() << " is documented but not accepted";
    // Rewrite mode goes with the station window too.
    const QString stationInRewriteMode = QStringLiteral("[boot|-boot] --station");
    EXPECT_TRUE(help.contains(stationInRewriteMode));
    EXPECT_TRUE(zel::ParseUpdaterCommandLine({"boot", "--station"}).rewriteMode);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\[ boot \\| -boot \\]\\s*\\.B --station")).match(page).hasMatch());
}

TEST(UsagePages, EveryChipUpdaterKeywordIsInHelpAndManualPage)
{
    const QString source = Read(QStringLiteral("chipupdater/core/chip_command_line.cpp"));
    QSet<QString> parsed;
    for (const QString& word : Captures(source, QStringLiteral("IsKeyword\\([^,]+, \"([a-z]+)\"\\)")))
        parsed.insert(QLatin1Char('-') + word.toUpper());
    parsed += Captures(source, QStringLiteral("arg == \"(--[a-z-]+)\""));
    ASSERT_GE(parsed.size(), 5) << "the parser's keywords were not found in its source";
    const QString help = QString::fromStdString(zel::ChipUsage("ZELCHIPFWUpdate"));
    const QString page = PageText(QStringLiteral("packaging/man/ZELCHIPFWUpdate.1"));
    for (const QString& option : parsed) {
        EXPECT_TRUE(Names(help, option)) << option.toStdString() << " is missing from --help";
        EXPECT_TRUE(Names(page, option)) << option.toStdString() << " is missing from the manual page";
    }
    // The keywords the parser takes, as the pages write them.
    const zel::ChipCommandLine line = zel::ParseChipCommandLine({"-BOOT", "-COM", "4"});
    EXPECT_TRUE(line.rewriteMode);
    EXPECT_EQ(line.portNumber, 4);
    EXPECT_TRUE(zel::ParseChipCommandLine({"-IP", "1", "2", "3", "10.0.0.1"}).tcp.has_value());
}

// The exit codes a run can end with are each explained in --help and the manual page.
TEST(UsagePages, ExitCodesAreExplained)
{
    const QString help = QString::fromStdString(zel::UpdaterUsage("ZELFWUpdate"));
    const QString page = PageText(QStringLiteral("packaging/man/ZELFWUpdate.1"));
    const QString exitSection = page.mid(page.indexOf(QStringLiteral(".SH EXIT STATUS")));
    for (int code : {0, 1, 2, 3}) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\n  %1 ").arg(code)).match(help).hasMatch()) << code;
        EXPECT_TRUE(exitSection.contains(QStringLiteral(".B %1\n").arg(code))) << code;
    }
}

}  // namespace
