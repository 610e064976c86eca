#pragma once
#include <cstdio>
#include <optional>

namespace qh {

// The options answered on the terminal, before any application object or display exists:
// "--help" and "--version" print and end instead of starting (or raising) the app.
// Returns the exit code when the process should end, nothing when it should start.
std::optional<int> answerOnTerminal(int argc, const char *const argv[], std::FILE *out);

} // namespace qh
