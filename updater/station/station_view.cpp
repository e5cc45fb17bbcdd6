#include "updater/station/station_view.h"

#include <QStringList>

#include "updater/core/face_advice.h"
#include "updater/core/run_report.h"

namespace {

QString Trimmed(const QString& version)
{
    QString text = version;
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    return text;
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// A row waiting for its worker's turn to start is already under way.
bool Running(const StationReader& r)
{
    return r.state == StationReader::State::Queued || r.state == StationReader::State::Probing ||
           r.state == StationReader::State::Updating;
}

// A probe that found its reader says so through the model and versions; the cell stays for
// what an update comes to.
ResultTone ToneOf(const StationReader& r)
{
    if (r.state != StationReader::State::Done) return ResultTone::None;
    const std::string& result = r.report.result;
    if (r.probeOnly) return result == zel::kResultFound ? ResultTone::None : ResultTone::Plain;
    // A current reader holds what the update installs: as good as updated.
    if (zel::IsOkResult(result)) return ResultTone::Ok;
    if (result == zel::kResultNg) return ResultTone::Ng;
    return ResultTone::Plain;
}

QString StepOf(const StationReader& r, ResultTone tone)
{
    if (r.state == StationReader::State::Queued) return QStringLiteral("開始待ち");
    if (Running(r)) return r.stepLabel.isEmpty() ? QStringLiteral("開始中") : r.stepLabel;
    if (r.state != StationReader::State::Done || r.probeOnly) return {};
    if (r.report.result == zel::kResultCurrent) return QStringLiteral("書き込み不要");
    if (tone == ResultTone::Ok) return QStringLiteral("完了");
    // Where it ended, said so: a bare step beside NG reads as if it still ran.
    const QString ended =
        r.report.failStep.empty() ? r.stepLabel : StepLabelOf(QString::fromStdString(r.report.failStep));
    return ended.isEmpty() ? QString() : QStringLiteral("停止: ") + ended;
}

int PercentOf(const StationReader& r, ResultTone tone)
{
    if (Running(r)) return r.percent;
    return tone == ResultTone::Ok ? 100 : 0;
}

QString DetailOf(const StationReader& r)
{
    if (r.state != StationReader::State::Done) return {};
    QStringList lines;
    if (!r.report.causeJapanese.empty()) lines << Text(r.report.causeJapanese);
    if (!r.report.cause.empty()) lines << Text(r.report.cause);
    for (const std::string& line : zel::RowAdviceOf(zel::AdviceFace::StationWindow, r.report)) lines << Text(line);
    return lines.join(QLatin1Char('\n'));
}

// The versions the update read back come with its status lines, and again in its report.
QString AfterOf(const QString& live, const std::string& reported)
{
    return live.isEmpty() ? Text(reported) : live;
}

}  // namespace

QString VersionsText(const QString& before, const QString& after)
{
    const QString b = Trimmed(before);
    const QString a = Trimmed(after);
    if (a.isEmpty()) return b;
    return (b.isEmpty() ? QStringLiteral("-") : b) + QStringLiteral(" → ") + a;
}

bool UpdateEnded(const StationReader& reader)
{
    return reader.state == StationReader::State::Done && !reader.probeOnly;
}

StationRowView ViewOf(const StationReader& r)
{
    StationRowView view;
    view.running = Running(r);
    view.tone = ToneOf(r);
    view.result = view.tone == ResultTone::None ? QString() : Text(zel::ReaderResultWord(r.report));
    // A current reader was not written: the versions it holds, once.
    const bool current = r.state == StationReader::State::Done && r.report.result == zel::kResultCurrent;
    view.rom = VersionsText(r.romBefore, current ? QString() : AfterOf(r.romAfter, r.report.romAfter));
    view.chip = VersionsText(r.chipBefore, current ? QString() : AfterOf(r.chipAfter, r.report.chipAfter));
    view.step = StepOf(r, view.tone);
    view.percent = PercentOf(r, view.tone);
    if (view.running && !r.probeOnly) {
        view.whole = r.whole;
        if (r.secondsLeft >= 0) view.timeLeft = QStringLiteral("残り約%1秒").arg(r.secondsLeft);
    }
    view.detail = DetailOf(r);
    return view;
}

StationCounts CountReaders(const std::vector<const StationReader*>& readers)
{
    StationCounts counts;
    for (const StationReader* r : readers) {
        if (Running(*r)) {
            ++counts.running;
        } else if (!UpdateEnded(*r)) {
            ++counts.notDone;
        } else if (zel::IsOkResult(r->report.result)) {
            ++counts.ok;
            if (r->report.result == zel::kResultCurrent) ++counts.current;
        } else if (r->report.result == zel::kResultNg || r->report.result == zel::kResultInterrupted) {
            ++counts.ng;
        } else {
            ++counts.notDone;
        }
    }
    return counts;
}

QString SummaryText(const StationCounts& counts)
{
    QString text = QStringLiteral("OK %1台").arg(counts.ok);
    if (counts.current > 0) text += QStringLiteral("（うち最新 %1台）").arg(counts.current);
    text += QStringLiteral("　NG %1台　未実施 %2台").arg(counts.ng).arg(counts.notDone);
    if (counts.running > 0) text += QStringLiteral("　実行中 %1台").arg(counts.running);
    return text;
}
