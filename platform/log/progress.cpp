/*
 * Shows on standard output how far a run has come, either as one terminal line redrawn in place or
 * as prefixed key and value lines that another program can read with ReadStatusLine. Configure
 * picks the form, or none; Step, Percent and TimeLeft then update one shared state and print to
 * suit the mode. Log output has to stand between BeforeLogLine and AfterLogLine, which take the
 * terminal line away and put it back. Done ends the display but leaves the mode as it is.
 */
#include "platform/log/progress.h"

#include <QElapsedTimer>
#include <QtGlobal>
#include <cstdio>

#include "platform/log/console_output.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace zel::platform {

namespace {

constexpr char kVariable[] = "ZEL_STATUS_LINES";

struct State {
    Progress::Mode mode = Progress::Mode::Off;
    QString label;
    // In this and the next two fields -1 means not known, and Draw leaves that part out.
    int percent = -1;
    int whole = -1;
    int secondsLeft = -1;
    bool drawn = false;  // a terminal line stands on the screen
    QElapsedTimer sinceStart;
    // Starts far enough back that the first Percent passes the 100 ms limit: 0 - (-1000) is 1000.
    qint64 lastDrawMs = -1000;
};

State& S()
{
    static State state;
    return state;
}

void WriteLine(const QString& text)
{
    WriteConsole(ConsoleStream::Out, text.toUtf8() + '\n');
}

void WriteStatusLine(const QString& key, const QString& value)
{
    // One line, whatever the value holds.
    QString flat = value;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The key is written as it is and must hold no space, because the reader splits at the first
    // one.
    WriteLine(QLatin1String(Progress::kStatusPrefix) + key + QLatin1Char(' ') + flat);
}

void Draw()
{
    State& s = S();
    if (!s.sinceStart.isValid()) s.sinceStart.start();
    // Returns to the line's start and clears it, with no line feed, so the next draw lands on the
    // same line. Each part is filled in before it is appended, so a "%1" inside the label stays as
    // text.
    QString text = QStringLiteral("\r\x1b[K%1").arg(s.label);
    if (s.percent >= 0) text += QStringLiteral("  %1%").arg(s.percent, 3);
    // The seconds count from the last SetMode, not from the start of the step.
    text += QStringLiteral("  %1 s").arg(static_cast<double>(s.sinceStart.elapsed()) / 1000.0, 0, 'f', 1);
    if (s.whole >= 0) text += QStringLiteral("  全体 %1%").arg(s.whole);
    if (s.secondsLeft >= 0) text += QStringLiteral("  残り約%1秒").arg(s.secondsLeft);
    WriteConsole(ConsoleStream::Out, text.toUtf8());
    s.drawn = true;
    s.lastDrawMs = s.sinceStart.elapsed();
}

void Erase()
{
    State& s = S();
    if (!s.drawn) return;
    WriteConsole(ConsoleStream::Out, QByteArrayLiteral("\r\x1b[K"));
    s.drawn = false;
}

}  // namespace

bool StdoutIsTerminal()
{
#ifdef Q_OS_UNIX
    return ::isatty(STDOUT_FILENO) == 1;
#else
    return false;
#endif
}

void Progress::Configure(bool terminalWanted)
{
    // The variable wins over the terminal, and only "1" counts.
    if (qgetenv(kVariable).trimmed() == "1")
        SetMode(Mode::StatusLines);
    else if (terminalWanted && StdoutIsTerminal())
        SetMode(Mode::Terminal);
    else
        SetMode(Mode::Off);
}

void Progress::SetMode(Mode mode)
{
    S().mode = mode;
    S().sinceStart.start();
}

Progress::Mode Progress::CurrentMode()
{
    return S().mode;
}

void Progress::AskChildrenForStatusLines()
{
    // Changes this process's own environment, which children started later inherit. Configure has
    // to run before it, or this process would switch to status lines too.
    qputenv(kVariable, "1");
}

QString Progress::StatusLinesVariable()
{
    return QString::fromLatin1(kVariable);
}

void Progress::Step(const QString& key, const QString& label)
{
    State& s = S();
    s.label = label;
    // Forgetting the old percentage lets the new step report the same number again. The whole and
    // the time left carry on across steps.
    s.percent = -1;
    if (s.mode == Mode::StatusLines) WriteStatusLine(QStringLiteral("step"), key);
    if (s.mode == Mode::Terminal) Draw();
}

void Progress::Percent(int percent)
{
    State& s = S();
    if (percent == s.percent) return;
    // Stored even when the redraw below is skipped, so the next draw from any caller shows the
    // newest value. Values of 100 or more are drawn at once, so the end is not lost to the limit.
    s.percent = percent;
    if (s.mode == Mode::StatusLines) WriteStatusLine(QStringLiteral("percent"), QString::number(percent));
    // A person needs no more than a few redraws a second.
    if (s.mode == Mode::Terminal && (percent >= 100 || s.sinceStart.elapsed() - s.lastDrawMs >= 100)) Draw();
}

void Progress::TimeLeft(int wholePercent, int secondsLeft)
{
    State& s = S();
    if (wholePercent == s.whole && secondsLeft == s.secondsLeft) return;
    if (s.mode == Mode::StatusLines) {
        if (wholePercent != s.whole) WriteStatusLine(QStringLiteral("whole"), QString::number(wholePercent));
        if (secondsLeft != s.secondsLeft) WriteStatusLine(QStringLiteral("left"), QString::number(secondsLeft));
    }
    // Stored only after the status lines, which compare with the old values to send just what
    // changed.
    s.whole = wholePercent;
    s.secondsLeft = secondsLeft;
    if (s.mode == Mode::Terminal && !s.label.isEmpty()) Draw();
}

void Progress::Fact(const QString& key, const QString& value)
{
    if (S().mode == Mode::StatusLines) WriteStatusLine(key, value);
}

std::optional<StatusLine> Progress::ReadStatusLine(const QString& line)
{
    const QLatin1String prefix(kStatusPrefix);
    if (!line.startsWith(prefix)) return std::nullopt;
    QString rest = line.mid(prefix.size());
    // A line read from a pipe may still end in its carriage return.
    while (rest.endsWith(QLatin1Char('\n')) || rest.endsWith(QLatin1Char('\r'))) rest.chop(1);
    const qsizetype space = rest.indexOf(QLatin1Char(' '));
    // "percent 42" behind the prefix gives the key "percent" and the value "42"; later spaces stay
    // in the value. Without a space the rest is all key.
    return StatusLine{space < 0 ? rest : rest.left(space), space < 0 ? QString() : rest.mid(space + 1)};
}

void Progress::Done()
{
    Erase();
    // An empty label keeps AfterLogLine and TimeLeft from drawing the line again until the next
    // Step.
    S().label.clear();
    S().percent = -1;
    S().whole = -1;
    S().secondsLeft = -1;
}

void Progress::BeforeLogLine()
{
    // Without this the log text would be appended to the progress line, which has no line feed.
    if (S().mode == Mode::Terminal) Erase();
}

void Progress::AfterLogLine()
{
    State& s = S();
    if (s.mode == Mode::Terminal && !s.label.isEmpty()) Draw();
}

}  // namespace zel::platform
