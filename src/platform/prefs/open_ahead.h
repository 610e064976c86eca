#pragma once

namespace qh::platform::prefs {

// Starts opening the process-wide box and preference store on worker threads, so that making
// a new home's files (which waits for the disk) overlaps the caller's own work; their
// instance() waits for what is still opening.
void openStoresInBackground();

} // namespace qh::platform::prefs
