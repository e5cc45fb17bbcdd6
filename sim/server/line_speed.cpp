// Kept apart from <termios.h>: the kernel's termios2 and the C library's termios cannot
// be declared in one translation unit.
#include "sim/server/line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace zel::sim {

uint32_t LineSpeedOf(int fd)
{
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    // The kernel keeps c_ospeed in step with the B-code, so it serves standard and
    // custom (BOTHER) rates alike.
    return tio.c_ospeed;
}

}  // namespace zel::sim
