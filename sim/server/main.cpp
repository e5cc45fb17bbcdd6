// zel-reader-sim: the reader stand-in on a pseudo-terminal.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/prctl.h>
#include <unistd.h>

#include "sim/model/installation_ini.h"
#include "sim/model/sim_options.h"
#include "sim/model/state_json.h"
#include "sim/server/pty_line.h"
#include "sim/server/server.h"
#include "sim/server/transcript_file.h"

namespace {

// Carries signals into the server's loop: the handlers write a byte to end 1, and the server is
// given end 0. It is global because a signal handler gets no context argument.
int gStopPipe[2] = {-1, -1};

// A handler may call just async-signal-safe functions, and write is one. The result is dropped on
// purpose: on a full pipe the non-blocking write fails instead of hanging the handler.
void OnStopSignal(int)
{
    const char byte = zel::sim::Server::kStopByte;
    [[maybe_unused]] const ssize_t n = write(gStopPipe[1], &byte, 1);
}

// Signals of one kind that are pending together are delivered once, so two quick SIGUSR1 may
// arrive as a single toggle.
void OnToggleSignal(int)
{
    const char byte = zel::sim::Server::kToggleByte;
    [[maybe_unused]] const ssize_t n = write(gStopPipe[1], &byte, 1);
}

// Building the JSON allocates memory, which a handler must not do, so this just passes the request
// on.
void OnSnapshotSignal(int)
{
    const char byte = zel::sim::Server::kSnapshotByte;
    [[maybe_unused]] const ssize_t n = write(gStopPipe[1], &byte, 1);
}

bool InstallStopSignals()
{
    // The pipe must exist before the first handler is installed, since the handlers write to it.
    if (pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    struct sigaction toggle {};
    toggle.sa_handler = OnToggleSignal;
    sigemptyset(&toggle.sa_mask);
    // With SA_RESTART, a restartable system call resumes after the signal. The stop action above
    // leaves the flag out, so there the call fails with EINTR.
    toggle.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &toggle, nullptr);
    struct sigaction snapshot {};
    snapshot.sa_handler = OnSnapshotSignal;
    sigemptyset(&snapshot.sa_mask);
    snapshot.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &snapshot, nullptr);
    // Writing to a pipe whose reader has gone then returns an error instead of killing the
    // process.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

// Leaves text untouched when the file cannot be opened. An empty file counts as success and gives
// an empty text.
bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// Written beside the target and renamed, so a reader never sees half a file.
bool WriteState(const std::string& path, const std::string& json)
{
    // The temporary file sits in the same folder, so the rename stays within one file system and
    // replaces the target in one step.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << json;
        // A write error such as a full disk shows up here, before the rename, so the previous
        // state file survives. The block's end closes the stream first.
        if (!out.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

int Fail(const std::string& message)
{
    std::cerr << "zel-reader-sim: " << message << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace zel::sim;
    const std::vector<std::string> args(argv + 1, argv + argc);
    SimOptionsParse parse = ParseSimOptions(args, [](const char* name) { return std::getenv(name); });
    SimOptions& options = parse.options;
    // Help and version are handled before the parse error, so either flag, once set, wins over a
    // bad argument.
    if (options.help) {
        std::cout << SimHelpText();
        return 0;
    }
    if (options.version) {
        std::cout << "zel-reader-sim " ZEL_FILE_VERSION "\n";
        return 0;
    }
    if (!parse.error.empty()) return Fail(parse.error + " (see --help)");

    // Stays empty without an installation file; the command-line values then stand alone.
    InstallationValues fromFile;
    if (!options.installationFile.empty()) {
        std::string text;
        if (!ReadFile(options.installationFile, text))
            return Fail("cannot read the installation file " + options.installationFile);
        InstallationParse ini = ParseInstallationIni(text);
        if (!ini.error.empty()) return Fail(options.installationFile + ": " + ini.error);
        fromFile = ini.values;
    }
    // Has to come before the transcript is opened, which needs the merged installation values to
    // know what to mask.
    if (std::string error = CompleteSimOptions(options, fromFile); !error.empty()) return Fail(error);

    TranscriptFile transcript;
    if (!options.transcriptFile.empty()) {
        const InstallationValues& values = options.reader.installation;
        std::string error =
            transcript.Open(options.transcriptFile, {values.programModeCode, values.idCode1, values.idCode2});
        if (!error.empty()) return Fail(error);
    }

    PtyLine line;
    if (std::string error = line.Open(); !error.empty()) return Fail(error);
    // The signals are caught before the link is there: whoever sees the link may signal.
    if (!InstallStopSignals()) return Fail("cannot watch for signals");
    if (std::string error = line.Link(options.comDir, options.comNumber); !error.empty()) return Fail(error);
    const uint64_t linkCreatedEpochMs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // A test run that crashes must not leave the stand-in holding its output pipes.
    if (options.exitWithParent) {
        // The death signal covers just a parent that ends after prctl. If it ended between the two
        // getppid calls, the parent id has changed, and calling the handler directly queues the
        // stop byte for the server.
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) OnStopSignal(SIGTERM);
    }

    // std::endl flushes, so a program reading this output through a pipe learns the port at once.
    std::cout << "zel-reader-sim: listening on COM" << line.Number() << " (" << line.SlavePath() << ")" << std::endl;

    Server server(options, line, gStopPipe[0], transcript, linkCreatedEpochMs);
    // SIGUSR2: the state as it is now, for a test that watches a long run (the line's polls).
    server.Run([&] {
        // A failed snapshot is ignored and the run goes on. The final state goes to the same path
        // and replaces the last snapshot; that write is checked.
        if (!options.stateFile.empty())
            WriteState(options.stateFile, StateJson(server.Model(), options, server.Stats()));
    });

    line.Unlink();
    // The result is kept until later, so that a transcript error does not prevent the state file
    // from being written.
    const bool transcribed = transcript.Close();
    if (!options.stateFile.empty() &&
        !WriteState(options.stateFile, StateJson(server.Model(), options, server.Stats())))
        return Fail("cannot write the state file " + options.stateFile);
    if (!transcribed) return Fail("cannot write the transcript file " + options.transcriptFile);
    return 0;
}
