/*
 * Reads and sets a terminal's line settings through the kernel's termios2 calls, which carry
 * speeds as plain numbers.
 */
#include "sim/pty/line_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace zel::pty {

std::optional<LineSettings> ReadLineSettings(int fd)
{
    struct termios2 tio {};
    if (fd < 0 || ioctl(fd, TCGETS2, &tio) != 0) return std::nullopt;
    // The kernel keeps c_ospeed in step with the speed code, so it serves standard and
    // custom (BOTHER) rates alike.
    return LineSettings{tio.c_iflag,
                        tio.c_oflag,
                        tio.c_cflag,
                        tio.c_lflag,
                        tio.c_ispeed,
                        tio.c_ospeed,
                        (tio.c_cflag & CBAUD) == BOTHER};
}

uint32_t LineSpeedOf(int fd)
{
    const std::optional<LineSettings> settings = ReadLineSettings(fd);
    return settings ? settings->ospeed : 0;
}

bool MakeRaw(int fd, std::optional<uint32_t> speed)
{
    struct termios2 tio {};
    if (fd < 0 || ioctl(fd, TCGETS2, &tio) != 0) return false;
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    // Keeps just the speed bits of the old flags, which drops parity, a second stop bit and
    // hardware flow control. CLOCAL makes the line ignore modem control signals.
    tio.c_cflag = (tio.c_cflag & CBAUD) | CS8 | CREAD | CLOCAL;
    if (speed) {
        // BOTHER tells the kernel to take the rate from the speed fields; with a fixed code left
        // in place it would ignore them.
        tio.c_cflag = (tio.c_cflag & ~static_cast<tcflag_t>(CBAUD)) | BOTHER;
        tio.c_ispeed = tio.c_ospeed = *speed;
    }
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace zel::pty
