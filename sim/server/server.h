#pragma once
// Serves the reader model on the pty until SIGTERM, SIGINT or --max-seconds.
#include <ctime>
#include <optional>
#include <vector>

#include "sim/model/reader_model.h"
#include "sim/model/reply_path.h"
#include "sim/model/sim_options.h"
#include <functional>
#include <memory>

#include "sim/model/state_json.h"
#include "sim/server/pty_line.h"
#include "sim/server/transcript_file.h"

namespace zel::sim {

class Server {
public:
    // transcript may be closed: then nothing is recorded.
    // stopFd: a pipe whose byte kStopByte ends the run and kToggleByte connects or
    // disconnects the reader at the far end. linkCreatedEpochMs: when the link was made.
    Server(const SimOptions& options, PtyLine& line, int stopFd, TranscriptFile& transcript,
           uint64_t linkCreatedEpochMs = 0);
    static constexpr char kStopByte = 1;
    static constexpr char kToggleByte = 2;
    static constexpr char kSnapshotByte = 3;  // write the state now, and go on
    // Returns when told to stop; the state is then in Stats() and Model(). onSnapshot is
    // called (between two bytes, never inside an exchange) for each kSnapshotByte.
    void Run(const std::function<void()>& onSnapshot = {});
    const ReaderModel& Model() const { return *model_; }
    LineStats Stats() const;

private:
    // How long the poll may block: empty for no limit. Kept to the nanosecond, as a reply
    // rounded up to the next millisecond would reach the program late on every exchange.
    std::optional<timespec> PollTimeout(SteadyClock::time_point now, SteadyClock::time_point deadline) const;
    void ReadInput(SteadyClock::time_point now);
    void HangUp();
    void SwapReader();
    void Advance(SteadyClock::time_point now);
    void WritePending();

    const SimOptions& options_;
    PtyLine& line_;
    int stopFd_;
    TranscriptFile& transcript_;
    std::unique_ptr<ReaderModel> model_;  // replaced by a new reader at a swap
    LineStats stats_;
    ReplyPath replies_;
    std::vector<uint8_t> toWrite_;  // handed to the program, not yet taken by the pty
    SteadyClock::time_point inputDone_{};
    std::optional<SteadyClock::time_point> replyDue_;     // when the bytes on their way are due
    std::optional<SteadyClock::time_point> replyHanded_;  // when the program got the last reply
    bool hangupPending_ = false;
    bool connected_ = true;
};

}  // namespace zel::sim
