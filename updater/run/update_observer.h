#pragma once
// What an update session tells the face that watches it, in the order it happens: the steps,
// the log lines, the chip write's progress, the texts of the confirmation box, and at the end
// the outcome box, which the face shows and answers before the session returns. A window
// draws all of it; a console writes the lines and answers nothing. No widget is named here.
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/log/two_language_line.h"
#include "updater/core/advice.h"
#include "updater/core/link_settings.h"
#include "updater/core/update_rules.h"

namespace zel {

// The versions an update found and left, and how long it took, for the result a face shows.
struct SessionVersions {
    QString romBefore, chipBefore;  // empty: not asked (rewrite mode)
    QString romAfter, chipAfter;    // empty: not read
    double seconds = 0;
};

// The outcome box of the described flow: OK (it closes by itself) or NG with its cause and
// what to do next.
struct OutcomeBox {
    bool ok = false;
    QString text;   // "アップデートが正常に終了しました" / "アップデートに失敗しました"
    QString cause;  // NG: the line that named the failure
    QStringList advice;  // NG: what to do next, as logged
    // NG: the same as actions and the command line, for a face that says them its own way.
    std::vector<AdviceAction> actions;
    QString command;
    QString failedStep;  // NG: the name of the step it stopped at ("書き込み"); "" before the first
    bool rewriteMode = false;
    SessionVersions versions;
};

class UpdateObserver {
public:
    virtual ~UpdateObserver() = default;

    // A step of the sequence was entered.
    virtual void StepEntered(UpdateStep step) = 0;
    // A line of the log; always false: shown only with the debug display.
    virtual void LogLine(const QString& text, bool always) = 0;
    virtual void LogLine(const platform::TwoLanguageLine& line, bool always) = 0;

    // The confirmation box comes up with its warning and first text.
    virtual void ConfirmationOpened(bool rewriteMode, const QString& warning, const QString& text) = 0;
    // What the box says while a step runs; title: the window's step title (may be empty).
    virtual void ConfirmationText(const QString& text, const QString& title) = 0;
    // The window's step title alone.
    virtual void StepTitle(const QString& title) = 0;
    // The ROM is written and the versions are read next: the box's text is made large for the
    // result.
    virtual void ResultComing() = 0;
    // The boot setup read the line's settings back: they are the ones to keep.
    virtual void PortSettingsRead(const TLinkSettings& settings) = 0;

    // The chip updater takes the port: the box steps aside, the chip write has its own title
    // and gauge.
    virtual void ChipWriteStarted(const QString& title) = 0;
    // The chip updater's progress in percent of its write.
    virtual void ChipPercent(int percent) = 0;

    // The outcome box; returns once it was answered (an unattended face answers at once).
    virtual void ShowOutcome(const OutcomeBox& box) = 0;

    // A line just logged said a failure (its English line, of two): the face keeps it, as a
    // report's cause when the failure named none of its own.
    virtual void FailureSaid(const QString& english) = 0;

    // A request to end came while the chip updater ran: the face ends the program as it
    // does for any stop (it does not come back).
    virtual void StopRequested(int signalNumber) = 0;
};

}  // namespace zel
