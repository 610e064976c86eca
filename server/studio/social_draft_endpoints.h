#pragma once
#include <QString>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::platform::cloud { class CloudDb; }

namespace qh::server {

class RouteTable;
struct ServerContext;

// The agent's post drafts (users/{uid}/social_post_drafts) and their review: the draft tool
// stores a draft, a request for approval raises its review event, the person's answer to that
// event settles the draft; the accounts an avatar posts from (its "socialHandles"); and the
// answers to moments of the person's day. Outside platforms are posted to by the hosted
// publisher, which this computer does not have: an approved draft waits for the scheduler.
class SocialDraftEndpoints {
public:
    SocialDraftEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // The id of the review event of a draft: one event per draft, raised again in place.
    static QString reviewEventId(const QString &draftId);
    // The answered event's draft follows the answer: approved (waiting for its time) or rejected.
    // Nothing happens for events that are not about a stored draft.
    // A new draft from words made elsewhere (a text idea the model wrote out), stored awaiting
    // the person's approval with its review raised. `draft` holds "content" and may hold
    // "avatar_id", "platforms", "hashtags" and "title". The person is notified. Answers the draft's id.
    static QCoro::Task<QString> draftForReview(ServerContext &context, QString uid, Json draft);
    // Gives the settled draft's path, empty when the event was about no stored draft.
    static QCoro::Task<QString> settleDraft(platform::cloud::CloudDb &db, QString uid, Json event, Json answer, QString decision);
};

} // namespace qh::server
