#pragma once
#include <QString>
#include <functional>
#include <optional>

namespace qh {

// The little the thread store needs of the agent loop and the agent registry, until those
// are wired in: the stop marker of a stopped turn (TurnStopped.endsWithMarker) and the id
// of the active agent profile (AgentRegistry.active).
class ThreadNeighbours {
public:
    // The text without trailing white space ends with "_Stopped._" (or "_" + the stopped
    // word + "._"), or its last line is the still-arriving stop note. Never fails.
    static bool endsWithStopMarker(const QString &text);
    // The id of the active agent profile; none when there is no profile.
    static std::optional<QString> activeAgentId();
    // "primary" when there is no active profile.
    static QString activeAgentIdOrPrimary();

    // Installs the registry's answer (nullptr: no profile).
    static void setActiveAgentSource(std::function<std::optional<QString>()> source);
    // The contract words; defaults "Stopped" and the still-arriving sentence.
    static void setStopWords(const QString &turnStopped, const QString &stoppedStillArriving);
};

} // namespace qh
