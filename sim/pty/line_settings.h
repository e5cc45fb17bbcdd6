#pragma once
// The line settings of a terminal as the kernel keeps them (its termios2), custom speeds
// included: what the stand-in reads off its pseudo-terminal, and what tests set and check.
// The kernel's termios2 and the C library's termios cannot share a translation unit, so
// this header needs neither.
#include <cstdint>
#include <optional>

namespace zel::pty {

// The four flag words of termios, the two speeds in bit/s, and whether the speed was set by
// rate (BOTHER) rather than by one of the fixed speed codes.
struct LineSettings {
    uint32_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    uint32_t ispeed = 0, ospeed = 0;
    bool customSpeed = false;
};

// The settings of the terminal open at fd; nothing when it is no terminal.
std::optional<LineSettings> ReadLineSettings(int fd);

// Output speed of the terminal open at fd in bit/s, custom rates included; 0 when unknown.
uint32_t LineSpeedOf(int fd);

// A raw 8-bit line (no echo, no line editing, no translation, reads return at once); at
// speed bit/s, set as a custom rate, when one is given, else at the speed it has.
bool MakeRaw(int fd, std::optional<uint32_t> speed = std::nullopt);

}  // namespace zel::pty
