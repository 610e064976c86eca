#pragma once
#include <QString>

#include "platform/json.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The durable card of a multi-step job on the person's Activity board (`activity_run`), and
// one question on it (`request_decision`). Both write the card in the loops' stored form
// (users/{uid}/loops/{id}): a question leaves its run waiting for the person ("needs_input"),
// which the app shows as a request; their answer (POST /api/v1/loops/{id}/answer) queues the
// run again and this computer's loop runner carries on from it. Website tools.
class DecisionEndpoints {
public:
    DecisionEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // The request body gives the conversation and the job the call belongs to
    // (parent_activity_id: the card a run works for, or a chat turn's own id).
    struct Call {
        QString uid;
        QString conversationId;
        QString parentActivityId;
    };
    static Json activityRun(ServerContext &context, const Call &call, const Json &arguments);
    static Json requestDecision(ServerContext &context, const Call &call, const Json &arguments);

    // A task handed to the hosted agent runner (the app's background post creation): a card
    // queued for this computer's loop runner, which claims and runs it headless; the Activity
    // board shows it. One card per notification. Answers 202 {conversation_id, activity_id}.
    // actingAs: the app's user-id header, the person's uid or uid_<avatar>.
    static Reply queueBackgroundTask(ServerContext &context, const QString &uid, const QString &actingAs, const Json &body);

    static constexpr int MostStages = 12;
    static constexpr qsizetype MostPromptChars = 8000;
    static constexpr qsizetype MostQuestionChars = 2000;
};

} // namespace qh::server
