#pragma once
#include <QString>

namespace qh {

// The runner's record of the commands it ran: ".agent-cache/commands.log" in the workspace.
// Commands often carry credentials, so each record is redacted before it is written, the
// file is readable by its owner only, and it is rotated once it grows past kRotateBytes (one
// older file is kept as "commands.log.1").
class CommandLog {
public:
    CommandLog() = delete;

    static constexpr qint64 kRotateBytes = 1024 * 1024;

    // The log file under the workspace.
    static QString pathIn(const QString &workspace);
    // Appends one record (already formatted, ending in a line feed) after redacting it.
    // Every error is ignored: the log never affects a run.
    static void append(const QString &workspace, const QString &record);
    // The text with bearer tokens, *_KEY / *_TOKEN / *_SECRET / PASSWORD values, passwords in
    // URLs and password options replaced by "[redacted]".
    static QString redact(const QString &text);
};

} // namespace qh
