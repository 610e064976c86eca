#pragma once
#include <QString>
#include "platform/json.h"

namespace qh::server {

class RouteTable;
struct ServerContext;

// Stories played against a character or scene: each beat is written by the configured model
// and streamed to the player, and every message of the thread is kept under the person's
// Conversations/{thread}/Messages. One beat per thread is written at a time.
class StoryTurnEndpoints {
public:
    StoryTurnEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // Earlier messages the model reads before it writes the next beat.
    static constexpr int HistoryMessages = 24;
    // What the model reads of a long story: the opening beat, then one message that sums up the
    // middle ("EARLIER IN THIS CONVERSATION"), then the newest messages whole; a short story goes
    // whole. `messages` is the thread oldest first, each {"role", "content"}.
    static Json replayed(const Json &messages);
    // The longest direction or line the model reads.
    static constexpr int MaxLineLength = 4000;
    static constexpr int MaxDirectionLength = 1200;

    // The model's answer: {"beat", "score", "choices": [{"energy", "text"}]} in any wrapping.
    struct Beat {
        QString text;
        double score = 0.5;
        bool scored = false;
        QList<QPair<QString, QString>> choices;  // energy key, text
    };
    static Beat readBeat(const QString &modelText);
};

} // namespace qh::server
