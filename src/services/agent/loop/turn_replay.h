#pragma once
#include <QString>
#include "platform/json.h"

namespace qh {

// Replay of a thread's earlier messages ahead of a new request: the recent messages whole, in
// a window whose start moves in whole steps, and everything before it condensed into one
// user message beginning "EARLIER IN THIS CONVERSATION". Messages are maps with `role` and
// `content`; lists are JSON arrays, oldest first.
class TurnReplay {
public:
    TurnReplay() = delete;

    static Json replayedHistory(const Json &messages, int historyKeep, int historyStep);
    static Json stableHistoryWindow(const Json &messages, int historyKeep, int historyStep);
    // Index of the window's first message (0 when everything is replayed whole).
    static qsizetype windowStart(qsizetype count, int historyKeep, int historyStep);
    static Json earlierInThisConversation(const Json &earlier);
    static QString historyContentWithMedia(const QString &text, bool isPerson, const Json &media);
};

} // namespace qh
