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

constexpr int kRefreshMs = 1000;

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

    FTimeLeftTimer = new QTimer(this);
    FTimeLeftTimer->setInterval(kRefreshMs);
    connect(FTimeLeftTimer, &QTimer::timeout, this, &TRXProgAppForm::RefreshTimeLeft);
}

void TRXProgAppForm::StartTimeLeft()
{
    TFlashWrRXCont& link = *FlashWrRXCont;
    const bool keepTop = fCpuProg == 1;
    zel::UpdatePlanInput in;
    in.bootBitsPerSecond = static_cast<uint32_t>(std::max(FSettings.BPSspeed, 9600));
    in.eraseBlocks = zel::boot::EraseBlockCount(link.FImageStart, link.FImageEnd, keepTop);
    in.programBlocks = link.DataBlockCount(keepTop);
    in.programMode = keepTop;
    in.resetWaitMs = static_cast<uint32_t>(std::max(ResWaitTime, 0));
    in.chipWrite = !ChipUpdaterPath().isEmpty();
    in.chipBurstMode = link.FChipInfoOk != 0;
    FPlan = zel::PlanUpdate(in);
    FStepPercent = -1;
    FStepClock.start();
    FShownSecondsLeft = -1;
    WholeGauge->setValue(0);
    RefreshTimeLeft();
    FTimeLeftTimer->start();
}

void TRXProgAppForm::RefreshTimeLeft()
{
    if (FPlan.empty()) return;
    const zel::UpdatePosition at{FStep, FStepPercent,
                                 static_cast<uint32_t>(FStepClock.isValid() ? FStepClock.elapsed() : 0)};
    const int whole = std::max(zel::WholePercent(FPlan, at), WholeGauge->value());
    // A step slower than its plan holds the figure until its own progress catches up: a time
    // left that went up again could not be planned by.
    int seconds = zel::ShownSeconds(zel::SecondsLeft(FPlan, at));
    if (FShownSecondsLeft >= 0) seconds = std::min(seconds, FShownSecondsLeft);
    FShownSecondsLeft = seconds;
    WholeGauge->setValue(whole);
    TimeLeftLabel->setText(TimeLeftText(seconds));
    zel::platform::Progress::TimeLeft(whole, seconds);
}

void TRXProgAppForm::StopTimeLeft()
{
    FTimeLeftTimer->stop();
    if (!FPlan.empty() && FUpdateOk) {
        WholeGauge->setValue(100);
        TimeLeftLabel->setText(TimeLeftText(0));
        zel::platform::Progress::TimeLeft(100, 0);
    } else {
        // A failed update takes no more time: the gauge stays where it stopped, and a time
        // left beside the NG would read as an update still running.
        TimeLeftLabel->clear();
    }
    FPlan.clear();
}

void TRXProgAppForm::SetStepPercent(int percent)
{
    FStepPercent = percent;
    zel::platform::Progress::Percent(percent);
}
