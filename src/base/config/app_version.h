#pragma once

namespace qh {

// This release's version: what the self-update compares against and what this computer
// tells the person's other devices it runs.
inline constexpr const char *kAppVersion = "6.4.139";

} // namespace qh
