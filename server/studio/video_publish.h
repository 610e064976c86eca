#pragma once
#include <QList>
#include <QString>
#include "platform/json.h"

namespace qh::server {

struct ServerContext;

// The agent's publish of a finished video project, as the video editor's Publish button does
// it: the project's newest render, its cover, the caption and the title go onto the person's
// Quarnhold feed. The person's publishing setting decides: "preauthorized" publishes now,
// "ask" holds the step for their OK, "drafts only" refuses.
class VideoPublish {
public:
    VideoPublish() = delete;

    // The tool reply for `arguments` (action "publish_video"). Throws on a database failure.
    static Json execute(ServerContext &context, const QString &uid, const Json &arguments, const QString &conversationId,
                        const QString &activityId);

    // The person answered held publishes (the approval records the answer settled, with their
    // new status): an approval publishes and marks the record used; a refusal leaves the video
    // unpublished. Either way the Activity card the publish belonged to is closed.
    static void afterAnswer(ServerContext &context, const QString &uid, const QList<Json> &settled);

    // "preauthorized", "ask" or "drafts only": the card's own authorisation wins over the
    // account's policy; anything unknown is "ask".
    static QString modeOf(const Json *cardRun, const Json *policy);
};

} // namespace qh::server
