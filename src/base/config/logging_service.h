#pragma once

namespace qh {

// Decides once, at start-up, what the diagnostic output does: debug lines and the
// application's named loggers are dropped from then on; plain print still reaches standard
// output.
class LoggingService {
public:
    LoggingService() = delete;
    // Called by start-up before anything else logs; a second call changes nothing.
    static void initialize();
};

} // namespace qh
