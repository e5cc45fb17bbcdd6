/*
 * Runs the simulator as a child process against a temporary folder that holds its installation
 * file, ports and state. Start prepares the folder and the environment, spawns the child and reads
 * its output through a pipe until it names its COM number. Stop asks it to end, reaps it and
 * parses the state file, which must happen before the destructor deletes the folder. Throughout, a
 * positive pid_ marks a child not yet reaped, and error_ keeps the text of the last failure.
 */
#include "tests/support/sim_fixture.h"

#include "tests/support/scoped_env.h"
#include "tests/support/sim_state.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zel::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 10000;

std::string SimPath()
{
    const char* dir = std::getenv("ZEL_BIN_DIR");
    return std::string(dir ? dir : "build/bin") + "/zel-reader-sim";
}

std::string Hex4(uint16_t value)
{
    // Four digits at least, so 0x000A gives "0x000A"; six characters and the terminator fit in the
    // eight.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string EndText(int status)
{
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

std::string InstallationText(const SimInstallation& installation)
{
    return "[Installation]\nProgramModeCode=" + installation.programModeCode + "\nIdCode1=" + installation.idCode1 +
           "\nIdCode2=" + installation.idCode2 + "\nHandshakeSeed0=" + Hex4(installation.handshakeSeed0) +
           "\nHandshakeSeed1=" + Hex4(installation.handshakeSeed1) + "\nTCPServAddr=127.0.0.1\n";
}

std::string InstallationTextWith(const std::string& key, const std::optional<std::string>& value,
                                 const SimInstallation& installation)
{
    std::string text = InstallationText(installation);
    // The leading newline ties the match to the start of a line, so "Code1" does not match inside
    // "IdCode1". An unknown key leaves the text as it was.
    const std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return text;
    const std::size_t end = text.find('\n', at + 1);
    // The replaced span runs from the key through its newline, so a removed key leaves no blank
    // line. For IdCode1 with the default values, at is 40 and end is 65: 25 characters from
    // position 41 are replaced.
    text.replace(at + 1, end - at, value ? key + "=" + *value + "\n" : "");
    return text;
}

SimFixture::SimFixture(std::vector<std::string> flags, SimInstallation installation)
    : flags_(std::move(flags)), installation_(std::move(installation))
{
}

SimFixture::~SimFixture()
{
    // The guard matters because kill with -1 would signal every process this one is permitted to
    // reach. A child is still here when Stop was not called or Start failed after the spawn.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (!root_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
}

std::string SimFixture::Start()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zel-sim-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return error_ = "cannot make a temporary folder";
    // mkdtemp fills in the XXXXXX within pattern itself, so the folder's name is known only after
    // the call.
    root_ = pattern;
    comDir_ = root_ + "/ports";
    std::filesystem::create_directory(comDir_);
    {
        // The inner scope closes the stream, so the text is written out before the child can open
        // the file.
        std::ofstream ini(InstallationPath());
        ini << InstallationText(installation_);
    }
    // Kept from other users, as an installed file should be (the programs warn otherwise).
    std::error_code modeError;
    std::filesystem::permissions(InstallationPath(), std::filesystem::perms::others_all,
                                 std::filesystem::perm_options::remove, modeError);
    // Both variables are set before the spawn because the child is given environ as it stands
    // then.
    comDirEnv_ = std::make_unique<ScopedEnv>("ZEL_COM_DIR", comDir_);
    installationEnv_ = std::make_unique<ScopedEnv>("ZEL_INSTALLATION", InstallationPath());

    // A test that dies before Stop() must not leave the stand-in behind for long.
    std::vector<std::string> args = {SimPath(),
                                     "--com-dir",
                                     comDir_,
                                     "--installation",
                                     InstallationPath(),
                                     "--state",
                                     root_ + "/state.json",
                                     "--max-seconds",
                                     "600",
                                     "--exit-with-parent"};
    args.insert(args.end(), flags_.begin(), flags_.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change or go away before
    // posix_spawn returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child; only the copy that dup2 makes as its
    // standard output survives the exec.
    if (pipe2(out, O_CLOEXEC) != 0) return error_ = "cannot make a pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, the child's death would not show as end of file and
    // WaitForListening would sit out its full timeout.
    close(out[1]);
    if (rc != 0) {
        // After a failed spawn the content of pid_ is unspecified, and the destructor must not
        // signal a stray number.
        pid_ = -1;
        close(out[0]);
        return error_ = "cannot start " + args[0];
    }
    // On an error here the child may still run; pid_ stays set so that the destructor ends it.
    error_ = WaitForListening(out[0]);
    close(out[0]);
    return error_;
}

// The stand-in prints "zel-reader-sim: listening on COMn (device)" once its link exists.
std::string SimFixture::WaitForListening(int stdoutFd)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    std::string text;
    // The line may arrive in pieces, so text grows until a newline is in it.
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p = {stdoutFd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            return "the simulator did not report its port in time";
        char buffer[256];
        const ssize_t n = read(stdoutFd, buffer, sizeof buffer);
        if (n <= 0) return "the simulator ended before listening";
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t at = text.find("listening on COM");
    if (at == std::string::npos) return "unexpected output from the simulator: " + text;
    // 16 is the length of "listening on COM". atoi stops at the first character that is not a
    // digit, so "COM7 (" gives 7.
    comNumber_ = std::atoi(text.c_str() + at + 16);
    if (!std::filesystem::is_symlink(LinkPath())) return "the simulator's link " + LinkPath() + " is missing";
    return {};
}

bool SimFixture::WaitForExit(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        // A successful waitpid also reaps the child, so a later call finds none and fails with
        // ECHILD, which counts as ended too.
        if (done == pid_ || (done < 0 && errno == ECHILD)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

QJsonObject SimFixture::Stop()
{
    if (pid_ <= 0) {
        error_ = "the simulator is not running";
        return {};
    }
    // A stand-in that ended before it was asked to leaves a state that tells nothing of what
    // the programs met on the line after that.
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Once reaped, the number can be given to another process, so it must not be signalled
        // again.
        pid_ = -1;
        error_ = "the simulator ended before it was stopped (" + EndText(status) + ")";
        return {};
    }
    kill(pid_, SIGTERM);
    const bool ended = WaitForExit(kStopTimeoutMs);
    if (!ended) {
        kill(pid_, SIGKILL);
        // SIGKILL cannot be ignored, so this wait without a deadline is for an end already under
        // way and leaves no zombie.
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (!ended) {
        error_ = "the simulator did not end on SIGTERM";
        return {};
    }
    return ReadSimState(QString::fromStdString(root_ + "/state.json"), &error_);
}

}  // namespace zel::test
