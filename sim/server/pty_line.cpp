/*
 * Opens a pseudo-terminal pair, publishes the slave's path as a comN symlink, and takes both away
 * again. Open must come before Link, since the link points at the path Open stored. That stored
 * path also lets Unlink recognise its own link.
 */
#include "sim/server/pty_line.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "sim/pty/line_settings.h"

namespace zel::sim {
namespace {

std::string Errno(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// lstat sees the link itself and stat follows it, so only a symlink whose target cannot be reached
// counts; a regular file of that name stays.
bool IsStaleLink(const std::string& path)
{
    struct stat link {};
    struct stat target {};
    return lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && stat(path.c_str(), &target) != 0;
}

}  // namespace

PtyLine::~PtyLine()
{
    Unlink();
    HangUp();
}

std::string PtyLine::Open()
{
    char name[PATH_MAX] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return Errno("openpty");
    slavePath_ = name;
    struct termios tio {};
    tcgetattr(slave_, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tio.c_cflag |= CLOCAL | CREAD;
    tcsetattr(slave_, TCSANOW, &tio);
    // Without O_NONBLOCK a read or write on the master could stall the server's loop.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    return {};
}

std::string PtyLine::Link(const std::string& comDir, int number)
{
    // Number 7 tries com7 alone; 0 tries com1 to com255.
    const int first = number > 0 ? number : 1;
    const int last = number > 0 ? number : 255;
    for (int n = first; n <= last; ++n) {
        const std::string path = comDir + "/com" + std::to_string(n);
        if (IsStaleLink(path)) ::unlink(path.c_str());
        if (symlink(slavePath_.c_str(), path.c_str()) == 0) {
            number_ = n;
            linkPath_ = path;
            return {};
        }
        // A taken name moves on to the next; other errors end the search.
        if (errno != EEXIST) return Errno("cannot make " + path);
    }
    return number > 0 ? "com" + std::to_string(number) + " is taken in " + comDir : "no free comN in " + comDir;
}

void PtyLine::Unlink()
{
    if (linkPath_.empty()) return;
    // Only our own link: another stand-in may have taken the name since.
    char target[PATH_MAX] = {};
    const ssize_t n = readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (n > 0 && slavePath_ == std::string(target, static_cast<std::size_t>(n))) ::unlink(linkPath_.c_str());
    linkPath_.clear();
}

uint32_t PtyLine::LineBaud() const
{
    return slave_ >= 0 ? zel::pty::LineSpeedOf(slave_) : 0;
}

void PtyLine::HangUp()
{
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    // With both at -1, a second call, as from the destructor, closes nothing.
    master_ = slave_ = -1;
}

}  // namespace zel::sim
