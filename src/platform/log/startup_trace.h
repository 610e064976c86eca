#pragma once
#include <QString>

// The start-up timeline: with QUARNHOLD_STARTUP_TRACE=1, each mark prints one line
//     [startup] <monotonic ms> +<ms since the first mark> <what>
// on standard error. The monotonic figure is CLOCK_MONOTONIC, so a launcher can set its own
// exec time beside it (bench/startup.py does). Off, a mark costs one cached flag test.
namespace qh::platform::log {

bool startupTraceEnabled();
void startupMark(const QString &what);

} // namespace qh::platform::log
