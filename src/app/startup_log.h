#pragma once
#include <QString>

namespace qh {

// The start-up log: "startup.log" in the app's log folder, one line per note (local ISO-8601
// time, two spaces, the text). Writing never fails the start.
class StartupLog {
public:
    StartupLog() = delete;

    // LOCALAPPDATA, else HOME; empty when neither is set.
    static QString baseFolder();
    // The log file.
    static QString path();
    // _noteStartup: appends one line; every failure is swallowed.
    static void note(const QString &text);
};

} // namespace qh
