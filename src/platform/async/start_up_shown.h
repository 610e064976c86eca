#pragma once
#include <functional>

#include <QObject>

namespace qh::platform::startup {

// Work that may wait until the app's start has put its first screen on screen (a signed-in
// person's: the workspace's first page), so it does not stand in front of that screen on the
// app's thread. Outside a start (tests, tools) nothing waits.

// The app's start has begun; until `shown` the work below waits.
void begin();
// The first screen is on screen: the waiting work runs, in the order it came.
void shown();
bool pending();
// Runs `work` now when no start is pending, otherwise once it is shown, unless `context` has
// gone by then.
void whenShown(QObject *context, std::function<void()> work);

} // namespace qh::platform::startup
