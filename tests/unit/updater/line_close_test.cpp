// The question a close asks while the line waits for running updates: each reader with its
// step, and what it needs if it is cut off there (rewrite mode from program mode to verify,
// written again otherwise).
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <vector>

#include "updater/line/line_close.h"

namespace {

using zel::line::InterruptQuestion;
using zel::line::RunningRow;

// Both expected lines begin with two full-width spaces, and they are compared as whole lines, so
// the indentation is part of what is checked.
const QString kRewrite = QStringLiteral("　　中止すると、このR/Wは再書き込みモードで書き込む必要があります");
const QString kAgain = QStringLiteral("　　中止すると、このR/Wはもう一度書き込む必要があります");

TEST(LineClose, EachRunningReaderIsNamedWithItsStepAndWhatItNeeds)
{
    struct Case {
        const char* stepKey;
        const char* stepShown;
        bool needsRewriteMode;
    };
    // The rewrite need starts at program-mode and ends with verify; the steps before and after it
    // ask for a plain second write. An empty key means no step has begun and has its own wording.
    // A key without a wording, such as later-step, is shown as it is and gets the plain advice.
    const Case cases[] = {
        {"", "開始中", false},
        {"detect", "R/W検出中", false},
        {"program-mode", "プログラムモード切替中", true},
        {"boot-setup", "書込設定中", true},
        {"id-check", "ID照合中", true},
        {"erase", "初期化中", true},
        {"program", "書き込み中", true},
        {"verify", "データ照合中", true},
        {"restart", "再起動中", false},
        {"chip", "内蔵CHIP書き込み中", false},
        {"chip-version", "バージョン確認中", false},
        {"later-step", "later-step", false},
    };
    for (const Case& c : cases) {
        // The question is split into lines because a reader takes two: its name with the step,
        // then what it needs.
        const QStringList lines =
            InterruptQuestion({{7, QString(), QString::fromLatin1(c.stepKey)}}).split(QLatin1Char('\n'));
        // indexOf matches a whole line here, so extra text after the step would give -1. With an
        // empty label the port is followed directly by a full-width space.
        const qsizetype at = lines.indexOf(QStringLiteral("・COM7　") + QString::fromUtf8(c.stepShown));
        // Both checks are fatal because lines[at + 1] is read next, and it must exist and belong
        // to this reader.
        ASSERT_GE(at, 0) << c.stepKey << "\n" << lines.join('\n').toStdString();
        ASSERT_LT(at + 1, lines.size());
        EXPECT_EQ(lines[at + 1], c.needsRewriteMode ? kRewrite : kAgain) << c.stepKey;
    }
}

TEST(LineClose, EveryReaderIsListedWithItsLabelAndNoIsTheWait)
{
    // One row has a label and one has none, and their steps fall on different sides of the rewrite
    // need, so mixed-up rows would show.
    const QString text = InterruptQuestion(
        {{3, QStringLiteral("A-0012"), QStringLiteral("erase")}, {12, QString(), QStringLiteral("chip")}});
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.front(), QStringLiteral("書き込みを中止しますか？"));
    const qsizetype first = lines.indexOf(QStringLiteral("・COM3「A-0012」　初期化中"));
    const qsizetype second = lines.indexOf(QStringLiteral("・COM12　内蔵CHIP書き込み中"));
    ASSERT_GE(first, 0) << text.toStdString();
    // The readers must appear in the order they were passed in.
    ASSERT_GT(second, first) << text.toStdString();
    EXPECT_EQ(lines[first + 1], kRewrite);
    EXPECT_EQ(lines[second + 1], kAgain);
    // The last line has to open with the word for no, which tells the user what that answer leads
    // to.
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("「いいえ」"))) << "what no does";
}

TEST(LineClose, TheNoticeAfterAnInterruptionSaysWhatEachReaderNeeds)
{
    struct Case {
        const char* what;
        std::vector<RunningRow> rows;
        const char* notice;
    };
    // Each reader gets its own sentence between a fixed opening and a fixed closing request. With
    // no rows these two stand alone. The label is placed in brackets right after the port, and an
    // empty step key leads to the plain second write.
    const Case cases[] = {
        {"none interrupted", {}, "書き込みを中止しました。確認したら、もう一度閉じてください"},
        {"stopped while programming, with its label",
         {{6, QStringLiteral("A-7"), QStringLiteral("program")}},
         "書き込みを中止しました。COM6「A-7」 "
         "は再書き込みモードで書き込んでください。確認したら、もう一度閉じてください"},
        {"one in boot mode, one at the chip",
         {{2, QString(), QStringLiteral("verify")}, {9, QString(), QStringLiteral("chip")}},
         "書き込みを中止しました。COM2 は再書き込みモードで書き込んでください。COM9 "
         "はもう一度書き込んでください。確認したら、もう一度閉じてください"},
        {"before its first step",
         {{4, QString(), QString()}},
         "書き込みを中止しました。COM4 はもう一度書き込んでください。確認したら、もう一度閉じてください"},
    };
    // The whole notice is compared, so its spacing and the order of the readers count as well.
    for (const Case& c : cases) EXPECT_EQ(zel::line::InterruptedNotice(c.rows), QString::fromUtf8(c.notice)) << c.what;
}

}  // namespace
