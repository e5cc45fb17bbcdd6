/*
 * Decides once per process whether text may be coloured, and wraps it in escape codes when it may.
 * InTone does not look at the terminal itself: its caller passes in UseColour's answer.
 */
#include "platform/log/terminal_colour.h"

#include <cstdlib>

#include "platform/log/progress.h"

namespace zel::platform {

bool ColourAllowed(bool stdoutIsTerminal, const std::optional<std::string>& noColor)
{
    return stdoutIsTerminal && (!noColor || noColor->empty());
}

bool UseColour()
{
    static const bool use = [] {
        // An unset variable gives a null pointer, which std::string cannot be built from, so it
        // becomes nullopt.
        const char* noColor = std::getenv("NO_COLOR");
        return ColourAllowed(StdoutIsTerminal(), noColor ? std::optional<std::string>(noColor) : std::nullopt);
    }();
    return use;
}

QByteArray InTone(const QByteArray& text, TerminalTone tone, bool colour)
{
    if (!colour || tone == TerminalTone::Plain) return text;
    // Bold green for OK, bold red for NG; the reset ends the line's colour.
    const QByteArray start =
        tone == TerminalTone::Ok ? QByteArrayLiteral("\x1b[1;32m") : QByteArrayLiteral("\x1b[1;31m");
    return start + text + QByteArrayLiteral("\x1b[0m");
}

}  // namespace zel::platform
