#pragma once
#include <chrono>
#include <qcorotask.h>
#include "services/agent/loop/local_agent_loop.h"
#include "services/companion/desktop_companion.h"
#include "services/companion/night_shift.h"

namespace qh {

// Gives the companion what lives above it: the agent loop it thinks with and the desktop
// notification it shows while it looks in.
class AppCompanion {
public:
    AppCompanion() = delete;
    // A run with no event for this long is stopped and fails with a time-out.
    static constexpr std::chrono::seconds LookIdleLimit{480};
    static constexpr std::chrono::seconds NightIdleLimit{900};

    static void install();

    // One look: six rounds of the app's own loop with "sense_now", "life_day" and "journal".
    // `model` stands in for the loop's model call (tests).
    static QCoro::Task<DesktopCompanion::ThinkResult> look(QString system, QString user, LocalAgentLoop::ModelCall model = {});
    // One night: fourteen unattended rounds that may only search and read pages.
    static QCoro::Task<> night(QString system, QString user, NightShift::EventSink sink, LocalAgentLoop::ModelCall model = {});
};

} // namespace qh
