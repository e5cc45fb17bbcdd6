/*
 * Works out the texts, tone and progress figures of a line window row from a presence, without
 * changing the presence or keeping state. LineViewOf first asks EndedReport whether the run has a
 * final report; result, tone, step and detail all follow from that answer, so they agree with one
 * another. LabelTarget and LineWindowTitle stand apart from it: one picks the row a label goes to,
 * the other words the watched ports.
 */
#include "updater/line/line_view.h"

#include <QStringList>
#include <algorithm>

#include "updater/core/face_advice.h"

namespace {

using Phase = LinePresence::Phase;

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// The worker's report stands once it ended; while a worker runs, the report is the last one's.
const zel::RunReport* EndedReport(const LinePresence& p)
{
    // Both the phase and the worker's state must say the run is over; otherwise the caller gets
    // null and shows no result from the report.
    if (p.phase != Phase::Finished && p.phase != Phase::Gone) return nullptr;
    if (p.reader == nullptr || p.reader->state != StationReader::State::Done) return nullptr;
    return &p.reader->report;
}

QString SlotText(const LineSlot& slot)
{
    if (!slot.serial.empty()) return Text(slot.serial);
    if (!slot.byPath.empty()) {
        const QString path = Text(slot.byPath);
        // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name.
        return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    return QStringLiteral("－");
}

QString SlotTip(const LineSlot& slot)
{
    QStringList lines;
    if (!slot.serial.empty()) lines << QStringLiteral("S/N: ") + Text(slot.serial);
    if (!slot.byId.empty()) lines << Text(slot.byId);
    if (!slot.byPath.empty()) lines << Text(slot.byPath);
    return lines.join(QLatin1Char('\n'));
}

QString StepOf(const LinePresence& p, const zel::RunReport* report, ResultTone tone)
{
    switch (p.phase) {
        case Phase::Probing:
            return QStringLiteral("確認中");
        case Phase::Silent:
            // Once the silence is shown, the result already reads 応答なし and the step stays empty.
            return p.silentShown ? QString() : QStringLiteral("確認中");
        case Phase::Queued:
            return QStringLiteral("開始待ち");
        case Phase::Running:
            return p.reader == nullptr || p.reader->stepLabel.isEmpty() ? QStringLiteral("開始中")
                                                                        : p.reader->stepLabel;
        case Phase::Finished:
        case Phase::Gone:
            break;
    }
    // A reader that left without a final report shows 取り外し, unless its row was already shown as
    // silent.
    if (report == nullptr) return p.phase == Phase::Gone && !p.silentShown ? QStringLiteral("取り外し") : QString();
    // Tested before the tone, because a current reader has the Ok tone too and would read 完了.
    if (report->result == zel::kResultCurrent) return QStringLiteral("書き込み不要");
    if (tone == ResultTone::Ok) return QStringLiteral("完了");
    // Where it ended, said so: a bare step beside NG reads as if it still ran.
    const QString ended = report->failStep.empty() ? QString() : StepLabelOf(Text(report->failStep));
    return ended.isEmpty() ? QString() : QStringLiteral("停止: ") + ended;
}

QString DetailOf(const LinePresence& p, const zel::RunReport* report)
{
    QStringList lines;
    if (report != nullptr) {
        if (!report->causeJapanese.empty()) lines << Text(report->causeJapanese);
        if (!report->cause.empty()) lines << Text(report->cause);
        for (const std::string& line : zel::RowAdviceOf(zel::AdviceFace::LineWindow, *report)) lines << Text(line);
    } else if (p.silentShown) {
        lines << QStringLiteral(
            "R/Wが応答しません。ファームが起動しないR/Wは「再書き込みモードで書込」で書き込めます。");
    }
    // Added after the cause and advice, so a reader that has gone keeps the explanation of its
    // result.
    if (p.phase == Phase::Gone) lines << QStringLiteral("R/Wは取り外されました。");
    return lines.join(QLatin1Char('\n'));
}

// The versions the update read back come with its status lines, and again in its report.
QString AfterOf(const QString& live, const std::string& reported)
{
    // The live value wins; the report fills in when no status line brought one.
    return live.isEmpty() ? Text(reported) : live;
}

QString PortRange(int first, int last)
{
    if (first == last) return QStringLiteral("COM%1").arg(first);
    if (last == first + 1) return QStringLiteral("COM%1, COM%2").arg(first).arg(last);
    // Reached with three or more ports in a row: 1 and 2 give "COM1, COM2", 1 to 4 give
    // "COM1–COM4".
    return QStringLiteral("COM%1–COM%2").arg(first).arg(last);
}

}  // namespace

QString LineResultWord(const zel::RunReport& report)
{
    // Asked first, since the general word for the result would not tell that a reader of another
    // model was found.
    if (zel::IsOtherModel(report)) return QStringLiteral("対応外");
    return Text(zel::ResultWord(report.result));
}

ResultTone LineResultTone(const zel::RunReport& report)
{
    if (report.result == zel::kResultOk || report.result == zel::kResultCurrent) return ResultTone::Ok;
    if (report.result == zel::kResultNg) return ResultTone::Ng;
    return ResultTone::Plain;
}

bool TakesLabel(const LinePresence& presence)
{
    return presence.phase != Phase::Finished && presence.phase != Phase::Gone;
}

LineRowView LineViewOf(const LinePresence& p, bool rewriteRun)
{
    LineRowView view;
    view.port = QStringLiteral("COM%1").arg(p.port);
    view.slot = SlotText(p.slot);
    view.slotTip = SlotTip(p.slot);
    view.label = p.label.value_or(QString());
    view.takesLabel = TakesLabel(p);
    view.gone = p.phase == Phase::Gone;
    const zel::RunReport* report = EndedReport(p);
    // A final report takes precedence over an earlier silence, so a row rewritten by hand shows
    // the outcome of that run.
    if (report != nullptr) {
        view.tone = LineResultTone(*report);
        view.result = LineResultWord(*report);
    } else if (p.silentShown) {
        view.tone = ResultTone::Plain;
        view.result = QStringLiteral("応答なし");
    }
    const StationReader* r = p.reader;
    if (r != nullptr) {
        view.rom = VersionsText(r->romBefore, AfterOf(r->romAfter, r->report.romAfter));
        view.chip = VersionsText(r->chipBefore, AfterOf(r->chipAfter, r->report.chipAfter));
    }
    view.running = p.phase == Phase::Running;
    // Needs view.tone, so it comes after the result has been settled.
    view.step = StepOf(p, report, view.tone);
    if (view.running) {
        // -1 stands for no figure yet, which differs from 0 percent done.
        view.percent = r != nullptr ? r->percent : -1;
        view.whole = r != nullptr ? r->whole : -1;
        if (r != nullptr && r->secondsLeft >= 0) view.timeLeft = QStringLiteral("残り約%1秒").arg(r->secondsLeft);
    } else {
        // With no worker running the bar is either full (OK or current) or empty; a run that ended
        // NG does not keep its last percentage.
        view.percent = view.tone == ResultTone::Ok ? 100 : 0;
    }
    // Left out while probing or queued, when there is neither a running worker nor a final report
    // for the mark to describe.
    if (rewriteRun && (view.running || report != nullptr)) view.step += QStringLiteral("［再書込みモード］");
    view.detail = DetailOf(p, report);
    // The presence's flag may outlast the moment it applies to, so the phase is checked too: a row
    // that is queued, running or gone offers no rewrite.
    view.rewriteOffered = p.rewriteOffered && (p.phase == Phase::Finished || p.phase == Phase::Silent);
    return view;
}

int LabelTarget(const std::vector<const LinePresence*>& presences, int selectedId)
{
    // A selected row whose record is written (finished, gone) does not keep a scan from the
    // next reader: the label goes where it would with nothing selected.
    const auto selected = std::find_if(presences.begin(), presences.end(),
                                       [selectedId](const LinePresence* p) { return p->id == selectedId; });
    // A selected row may already have a label and is still chosen, so its label can be replaced
    // before the record is written.
    if (selectedId >= 0 && selected != presences.end() && TakesLabel(**selected)) return selectedId;
    // Searching from the back finds the newest row, which relies on the start order of the list. A
    // label set to an empty string still counts as set and is passed over.
    const auto newest = std::find_if(presences.rbegin(), presences.rend(),
                                     [](const LinePresence* p) { return TakesLabel(*p) && !p->label.has_value(); });
    return newest == presences.rend() ? -1 : (*newest)->id;
}

QString LineWindowTitle(const QList<int>& ports)
{
    QString watched;
    if (ports.isEmpty()) {
        watched = QStringLiteral("全ポート");
    } else {
        QList<int> sorted = ports;
        std::sort(sorted.begin(), sorted.end());
        // A repeated port would break a run, as the loop below expects each number to be one above
        // the last: 7, 1, 2, 2, 3 becomes 1, 2, 3, 7.
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        QStringList parts;
        // i marks the start of a run and j its last port; the next run begins at j + 1. For 1, 2,
        // 3, 7 the first pass gives COM1–COM3 and the second COM7.
        for (qsizetype i = 0; i < sorted.size();) {
            qsizetype j = i;
            while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
            parts << PortRange(sorted[i], sorted[j]);
            i = j + 1;
        }
        watched = parts.join(QStringLiteral(", "));
    }
    return QStringLiteral("ZELFWUpdate - ライン  ") + watched;
}
