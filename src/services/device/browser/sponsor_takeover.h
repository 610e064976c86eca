#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// One turn's state of finishing a stuck LinkedIn sponsoring step by hand: after a stuck step
// the agent may work on the page that was left open, but only for a few browser calls.
// Made new for each turn; the UI thread only.
class SponsorTakeover {
public:
    // Browser calls that may run while a step is finished by hand; the next ones are refused.
    static constexpr int AllowedTries = 6;

    bool engaged() const { return _engaged; }
    int tries() const { return _tries; }
    const QString &campaignId() const { return _campaignId; }
    const QString &lastError() const { return _lastError; }

    // Records one tool call of the turn, after it ran (or was refused).
    void note(const QString &tool, const Json &arguments, const Json &result);
    // The result to give instead of running the tool, or none when it may run.
    std::optional<Json> refusal(const QString &tool) const;

    static bool isBrowserTool(const QString &tool);

private:
    bool _engaged = false;
    int _tries = 0;
    QString _campaignId;
    QString _lastError;
};

} // namespace qh
