#pragma once
#include <chrono>
#include "platform/time/clock.h"

namespace qh::server {

struct ServerContext;

// The hosted side's timed work, run on this computer while the server serves: approved posts
// whose time has come are published, and repeating agent cards are queued at each occurrence.
// Each pass takes the same steps a request would.
class HostedJobs {
public:
    static constexpr std::chrono::seconds Interval{30};

    explicit HostedJobs(ServerContext &context) : _context(context) {}
    ~HostedJobs() { stop(); }

    // The first pass runs straight after start (a post due while the computer was off goes out now), then
    // every Interval. A second start does nothing.
    void start();
    void stop();
    // One pass; failures are logged and the next pass tries again.
    void runOnce();

private:
    ServerContext &_context;
    platform::TimerHandle _first;
    platform::TimerHandle _timer;
    bool _started = false;
};

} // namespace qh::server
