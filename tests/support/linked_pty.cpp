/*
 * Opens both ends of a pseudo-terminal, makes the slave raw and links it as comN; ready_ turns
 * true only when every step succeeded.
 */
#include "tests/support/linked_pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "sim/pty/line_settings.h"

namespace zel::test {

LinkedPty::LinkedPty(const QString& comDir, int comNumber)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* slavePath = ptsname(master_);
    if (!slavePath) return;
    slave_ = open(slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0 || !zel::pty::MakeRaw(slave_)) return;
    const QString link = comDir + QStringLiteral("/com%1").arg(comNumber);
    // symlink does not replace an existing entry, so a number already taken in the folder leaves
    // Ready() false.
    ready_ = symlink(slavePath, link.toLocal8Bit().constData()) == 0;
}

LinkedPty::~LinkedPty()
{
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

uint32_t LinkedPty::Speed() const
{
    // Terminal settings belong to the device, not the handle, so the program's change shows here.
    return zel::pty::LineSpeedOf(slave_);
}

}  // namespace zel::test
