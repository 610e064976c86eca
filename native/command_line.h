#pragma once
#include <cstdio>
#include <optional>

namespace qh {

// The options answered on the terminal, before any application object or display exists:
// "--help" and "--version" print and end instead of starting (or raising) the app, and an
// option it does not know ends with the list of those it does (exit code 2) rather than
// reaching a start that needs a display. Qt's own options (-platform, -style, ...) pass.
// Returns the exit code when the process should end, nothing when it should start.
std::optional<int> answerOnTerminal(int argc, const char *const argv[], std::FILE *out, std::FILE *err);

} // namespace qh
