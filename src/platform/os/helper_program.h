#pragma once
#include <cstdio>

// What the product's helper programs (the local service, the browser worker) share at start.
namespace qh::platform::helper_program {

// Every Qt message line goes to `log` (stderr while it is null), flushed at once.
void sendMessagesTo(std::FILE *log);

// SIGTERM and SIGINT quit the application's event loop. The handler only writes a byte to a
// pipe the loop reads. Call once, after the application exists.
void quitOnTerminationSignals();

} // namespace qh::platform::helper_program
