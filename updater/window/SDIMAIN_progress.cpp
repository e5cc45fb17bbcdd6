// The main window's progress a person can plan by: the whole update's bar and the time it
// still takes, worked out from the update's plan each second.
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>

#include "platform/log/log_mirror.h"
#include "platform/log/progress.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/window/SDIMAIN.h"
#include "updater/core/boot_plan.h"

namespace {

QString TimeLeftText(int seconds)
{
    return QStringLiteral("残り約%1秒").arg(seconds);
}

}  // namespace

void TRXProgAppForm::SetUpProgressControls()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    WholeGauge = new QProgressBar(ClientArea);
    WholeGauge->setObjectName(QStringLiteral("WholeGauge"));
    WholeGauge->setRange(0, 100);
    WholeGauge->setValue(0);
    WholeGauge->setFormat(QStringLiteral("全体 %p%"));
    WholeGauge->setToolTip(QStringLiteral("アップデート全体の進み具合"));
    TimeLeftLabel = new QLabel(ClientArea);
    TimeLeftLabel->setObjectName(QStringLiteral("TimeLeftLabel"));
    TimeLeftLabel->setMinimumWidth(TimeLeftLabel->fontMetrics().horizontalAdvance(TimeLeftText(888)));
    row->addWidget(WholeGauge, 1);
    row->addWidget(TimeLeftLabel);
    // Above the step's gauge: the whole first, then the step.
    ClientLayout->insertLayout(ClientLayout->indexOf(CGauge1), row);
}

void TRXProgAppForm::ShowTimeLeft(int wholePercent, int seconds)
{
    WholeGauge->setValue(wholePercent);
    TimeLeftLabel->setText(TimeLeftText(seconds));
}

void TRXProgAppForm::ClearTimeLeft()
{
    TimeLeftLabel->clear();
}
