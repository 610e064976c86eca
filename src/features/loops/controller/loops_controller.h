#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/time/timestamp.h"
#include "services/agent/runs/agent_runs_watcher.h"

namespace qh {

class Loop;

// The activity board's controller. Still lacks: the board state and card actions, the card
// streams, runs and answers, the live-session rows and their stops, and loading this install's
// capabilities (so nothing continues here yet).
class LoopsController {
public:
    // The times the person has been asked since, by chat; a chat with an entry but no time waits.
    using WaitingSince = QHash<QString, std::optional<platform::Timestamp>>;

    // Folds live runs into one row per chat, in the order of each chat's first run; runs
    // without a chat keep rows of their own.
    static QList<AgentRunInfo> oneRowPerChat(const QList<AgentRunInfo> &runs, const WaitingSince &waitingSince = {});

    // This install's capabilities; none until they are loaded.
    std::optional<QStringList> capabilities;

    // This computer can take the card's next turn.
    bool continuesHere(const Loop &card) const;
    // The label of the action that lets the card's run go on.
    QString continueWord(const Loop &card) const;
};

} // namespace qh
