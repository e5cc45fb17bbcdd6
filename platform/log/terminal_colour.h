#pragma once
// Colour on a terminal, as terminal programs agree: only when standard output is a terminal,
// and never when NO_COLOR is set to anything but an empty string. Logs, pipes and files get
// the bare text.
#include <QByteArray>
#include <optional>
#include <string>

namespace zel::platform {

enum class TerminalTone { Plain, Ok, Ng };

// The rule itself: noColor is NO_COLOR's value (nothing when it is not set).
bool ColourAllowed(bool stdoutIsTerminal, const std::optional<std::string>& noColor);
// The rule for this process, decided at the first call.
bool UseColour();

// text wrapped in the tone's colour when colour is on; as it is otherwise.
QByteArray InTone(const QByteArray& text, TerminalTone tone, bool colour);

}  // namespace zel::platform
