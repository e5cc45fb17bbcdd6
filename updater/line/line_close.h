#pragma once
// What the line window says when it is closed while updates run: the question a close asks
// once the line already waits for them (it would cut them off), naming each reader being
// written, its step and what it needs afterwards, and the notice over the table while the
// window waits.
#include <QString>
#include <vector>

namespace zel::line {

struct RunningRow {
    int port = 0;
    QString label;    // "" when it has none
    QString stepKey;  // the step its worker reported ("erase"); "" before its first
};

// The question of a close while the line waits for its running updates. Readers between
// program mode and verify are left in boot mode by an interruption: they must then be
// written in rewrite mode; the others must be written again.
QString InterruptQuestion(const std::vector<RunningRow>& rows);

// What the table area says while the window waits for rows still running (interrupting:
// they were asked to stop).
QString WaitingNotice(int running, bool interrupting);

// What the table area says once interrupted updates have ended and the window stays: what
// each interrupted reader (its step: where it stopped) needs next.
QString InterruptedNotice(const std::vector<RunningRow>& rows);

}  // namespace zel::line
