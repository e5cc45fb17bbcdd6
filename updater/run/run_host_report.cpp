// What a run came to: the report a production line keeps (--report), the facts a station's
// watcher reads as the run goes, and the worker mode a station starts the program in.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "platform/files/files.h"
#include "platform/log/log_mirror.h"
#include "platform/log/progress.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/run/run_host.h"
#include "updater/core/image_text.h"
#include "updater/run/report_json.h"

bool zel::RunHost::IsWorker()
{
    return qEnvironmentVariable("ZEL_WORKER") == QLatin1String("1");
}

int zel::RunHost::FinishReport(const char* result)
{
    FRunOutcome.result = result;
    FRunOutcome.seconds = static_cast<double>(FRunClock.elapsed()) / 1000.0;
    // A failure that named no cause of its own has the one said last.
    if (FRunOutcome.cause.empty()) FRunOutcome.cause = FLastFailure.toStdString();
    if (FlashWrRXCont) FRunOutcome.device = FlashWrRXCont->CommX1->DevicePath().toStdString();
    const zel::RunReport report = zel::ReportOf(FRunOutcome);
    zel::platform::Progress::Done();
    zel::platform::Progress::Fact(QStringLiteral("result"), QString::fromLatin1(result));
    const int endCode = FCommandLine.reportFile.empty() ? report.exitCode : WriteReportFile(report);
    // A person at a terminal reads the outcome on the last line; a station sums up its own.
    if (FCommandLine.autoRun && !IsWorker()) {
        const std::string verdict = zel::Verdict(report);
        zel::platform::LogMirror::Write(QString::fromStdString(verdict), zel::IsOkResult(report.result)
                                                                             ? zel::platform::TerminalTone::Ok
                                                                             : zel::platform::TerminalTone::Ng);
    }
    return endCode;
}

int zel::RunHost::WriteReportFile(const zel::RunReport& report)
{
    ReportDocument document;
    document.image = FlashWrRXCont && !FlashWrRXCont->FImageName.isEmpty() ? FlashWrRXCont->FImageName
                                                                           : QStringLiteral("the carried image");
    document.imageCrc = FlashWrRXCont && FlashWrRXCont->FImageLoaded != 0
                            ? QStringLiteral("0x") +
                                  QStringLiteral("%1").arg(FlashWrRXCont->ImageCrc(), 4, 16, QLatin1Char('0')).toUpper()
                            : QString();
    document.exitCode = report.exitCode;
    document.readers.push_back(report);
    QStringList lines;
    if (WriteReportDocument(QString::fromStdString(FCommandLine.reportFile), document, &lines)) return report.exitCode;
    for (const QString& line : lines) AddLog(line, 1);
    return zel::ExitCodeWithLostReport(report.exitCode);
}
