#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// The one entry that runs an agent turn on this computer.
// Still to come: the turn itself (submit, steer, stop, typed replies), the loop event pump and
// the live runs; today it holds the texts of the step cards a turn shows.
class DesktopAgentService {
public:
    // ---- Step card texts: pure functions of the tool name, its arguments and its result ----
    // Short label of a tool ("Bash", "Read", …); a tool not in the table is its own label.
    static QString _label(const QString &tool);
    // What the call works on, at most 120 characters and "…".
    static QString _subject(const QString &tool, const Json &args);
    // One line saying how the call came out; none when there is nothing to say.
    static std::optional<QString> _preview(const QString &tool, const std::optional<Json> &result);
    // Indented blocks of the call's arguments and of its result.
    static QString _inBlock(const QString &tool, const Json &args);
    static QString _outBlock(const QString &tool, const std::optional<Json> &result);
    static std::optional<QString> researchBoardOutcome(const Json &result);

    // "…/" and the last three parts of a long path.
    static QString _short(const QString &path);
    // The trimmed first line, at most 80 characters and "…".
    static QString _firstLine(const QString &text);
    // The text cut to max characters, with a line saying how many more there were.
    static QString _clip(const QString &text, int max);
    // The text clipped, every line indented by two spaces.
    static QString _block(const QString &text, int max = 3000);
    // Two-space indented JSON, or the plain text form when it cannot be encoded.
    static QString _encode(const Json &value);
};

} // namespace qh
