/*
 * Turns a finished update's outcome into the labels of one panel. ShowOutcome fills the labels
 * from a TUpdateOutcome and shows the panel, using VersionChangeText for the two version lines and
 * JapaneseCauseLine for the cause. Clear empties the labels and hides the panel, which is also its
 * state after construction. The panel keeps no copy of the outcome, only the label texts.
 */
#include "updater/window/ResultPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QStringList>

QString VersionChangeText(const QString& before, const QString& after)
{
    // Blank counts as unknown: " 2.05 " before and "" after give "2.05 → －".
    const auto shown = [](const QString& version) {
        const QString trimmed = version.trimmed();
        return trimmed.isEmpty() ? QStringLiteral("－") : trimmed;
    };
    return shown(before) + QStringLiteral(" → ") + shown(after);
}

QString JapaneseCauseLine(const QString& cause)
{
    // Empty lines are dropped first, so the fallback is the first line with text, and a cause that
    // is empty or only line breaks gives an empty string.
    const QStringList lines = cause.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        for (const QChar c : line)
            if (c.unicode() > 0x7F) return line;
    return lines.isEmpty() ? QString() : lines.first();
}

TResultPanel::TResultPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ResultPanel"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 4, 8, 4);
    LBVerdict = new QLabel(this);
    LBVerdict->setObjectName(QStringLiteral("LBVerdict"));
    QFont big = LBVerdict->font();
    big.setPixelSize(40);
    big.setBold(true);
    LBVerdict->setFont(big);
    LBVerdict->setMinimumWidth(90);
    LBVerdict->setAlignment(Qt::AlignCenter);
    LBRom = new QLabel(this);
    LBChip = new QLabel(this);
    LBSeconds = new QLabel(this);
    // The verdict spans all three rows; the versions and time stand in column 1, the texts for NG
    // in column 2, which gets twice the share of spare width.
    grid->addWidget(LBVerdict, 0, 0, 3, 1);
    grid->addWidget(LBRom, 0, 1);
    grid->addWidget(LBChip, 1, 1);
    grid->addWidget(LBSeconds, 2, 1);
    LBFailedStep = new QLabel(this);
    LBCause = new QLabel(this);
    LBAdvice = new QLabel(this);
    for (QLabel* label : {LBFailedStep, LBCause, LBAdvice}) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    QPalette causePalette = LBCause->palette();
    causePalette.setColor(QPalette::WindowText, Qt::red);
    LBCause->setPalette(causePalette);
    grid->addWidget(LBFailedStep, 0, 2);
    grid->addWidget(LBCause, 1, 2);
    grid->addWidget(LBAdvice, 2, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 2);
    // Needs all seven labels to exist, so it comes last.
    Clear();
}

// Writes every label on each call, so an OK after an NG leaves no step, cause or advice from the
// earlier run, even without Clear in between.
void TResultPanel::ShowOutcome(const TUpdateOutcome& outcome)
{
    LBVerdict->setText(outcome.ok ? QStringLiteral("OK") : QStringLiteral("NG"));
    QPalette verdictPalette = LBVerdict->palette();
    verdictPalette.setColor(QPalette::WindowText, outcome.ok ? Qt::blue : Qt::red);
    LBVerdict->setPalette(verdictPalette);
    LBRom->setText(QStringLiteral("ROM Version : ") + VersionChangeText(outcome.romBefore, outcome.romAfter));
    LBChip->setText(QStringLiteral("Chip Version : ") + VersionChangeText(outcome.chipBefore, outcome.chipAfter));
    // One decimal place: 12.34 shows as 12.3.
    LBSeconds->setText(QStringLiteral("所要時間 : %1 秒").arg(outcome.seconds, 0, 'f', 1));
    // The prefix is left out with the step, so an NG without a known step does not show a bare
    // "停止: ".
    LBFailedStep->setText(outcome.ok || outcome.failedStep.isEmpty() ? QString()
                                                                     : QStringLiteral("停止: ") + outcome.failedStep);
    LBCause->setText(outcome.ok ? QString() : JapaneseCauseLine(outcome.cause));
    LBAdvice->setText(outcome.ok ? QString() : outcome.firstAdvice);
    show();
}

void TResultPanel::Clear()
{
    LBVerdict->clear();
    LBRom->clear();
    LBChip->clear();
    LBSeconds->clear();
    LBFailedStep->clear();
    LBCause->clear();
    LBAdvice->clear();
    hide();
}
