#pragma once
#include <exception>

namespace qh::platform::cloud {

// Whether a failure is the database being away for a moment (lost, unreachable, not answering in
// time, restarting): nothing was done, and the caller answers "unavailable" so that the other
// side tries again later instead of giving up. A commit whose answer was lost counts too: its
// writer sends it again, and a repeat of a stored write is known by its id.
bool isPassingOutage(const std::exception &failure);

} // namespace qh::platform::cloud
