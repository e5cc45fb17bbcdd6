#pragma once
// Serves the reader model on the pty until SIGTERM, SIGINT or --max-seconds.
#include "sim/model/reader_model.h"
#include "sim/model/sim_options.h"
#include "sim/model/state_json.h"
#include "sim/server/output_queue.h"
#include "sim/server/pty_line.h"

namespace zel::sim {

class Server {
public:
    Server(const SimOptions& options, PtyLine& line, int stopFd);
    // Returns when told to stop; the state is then in Stats() and Model().
    void Run();
    const ReaderModel& Model() const { return model_; }
    const LineStats& Stats() const { return stats_; }

private:
    int PollTimeoutMs(SteadyClock::time_point now, SteadyClock::time_point deadline) const;
    void ReadInput(SteadyClock::time_point now);
    void WriteDue(SteadyClock::time_point now);

    const SimOptions& options_;
    PtyLine& line_;
    int stopFd_;
    ReaderModel model_;
    LineStats stats_;
    OutputQueue output_;
    SteadyClock::time_point inputDone_{};
    bool hangupPending_ = false;
};

}  // namespace zel::sim
