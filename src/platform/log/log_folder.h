#pragma once
#include <QString>

namespace qh::platform::log {

// The one folder of the app's own logs: $XDG_STATE_HOME/Quarnhold, else
// ~/.local/state/Quarnhold (a relative XDG_STATE_HOME is ignored, as the base directory rules
// ask). Not made: a writer makes it, owner-only, when it first writes.
QString logFolder();
// A log file in that folder.
QString logPath(const QString &name);
// Makes the folder owner-only; false when it cannot be made.
bool makeLogFolder();

// Moves the logs earlier versions wrote under ~/Quarnhold and the data folder (its "Logs" and
// "logs") into logFolder(). A file already in the new folder is kept and the old one left where
// it is, never overwritten; emptied old folders are removed. Cheap once nothing is left to move.
// Returns how many files moved. Needs the application's name set (the data folder's path).
int moveOldLogs();

} // namespace qh::platform::log
