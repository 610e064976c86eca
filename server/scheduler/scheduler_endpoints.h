#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh::server {

class RouteTable;
struct ServerContext;

// The posting pipeline on this computer: the person's post drafts (users/{uid}/social_post_drafts)
// are scheduled, moved, cancelled and published here. Only the Quarnhold part of a post is ever
// published (a feed post, and a loop in "videos" for a video); this server reaches no other
// network, so asking for one answers 501 naming it. Analytics are computed from the drafts and
// the person's feed posts.
class SchedulerEndpoints {
public:
    SchedulerEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // The platforms of a draft that this server cannot post to, in the draft's order.
    static QStringList outsidePlatforms(const Json &draft);
    static bool postsToQuarnhold(const Json &draft);

    // The analytics answer for drafts and feed posts already narrowed to the person, avatar and
    // period. A post counts as published once, by its feed post: a posted draft that put
    // nothing on the feed counts on its own.
    static Json analytics(const QList<Json> &drafts, const QList<Json> &feedPosts, int days);
    // Up to count upcoming slots after now: the hours whose posts drew the most engagement
    // first, else the usual hours of the day.
    static Json optimalSlots(const QList<Json> &feedPosts, const QDateTime &now, int count);
    // The engagement summary of one avatar's Quarnhold feed posts of the last days.
    static Json engagementSummary(const QList<Json> &feedPosts, const Json &lastSyncedAt, const QString &handle, int days);

    // Puts the Quarnhold part of the post stored at path (a draft or a review) on the person's
    // feed, and into "videos" when it carries a video, once: a second call adds nothing. Gives
    // the feed post's id; empty when nothing is stored there.
    static QString publishQuarnholdPart(ServerContext &context, const QString &uid, const QString &path);

    // Publishes every approved post whose time has come (status "approved_scheduled",
    // "publish_at_utc" not after now), for every person, through the same steps as "Publish
    // now"; gives how many went onto a feed. The server's timer calls it.
    static int publishDue(ServerContext &context, platform::Timestamp now);
    // The same for the one draft at path (users/{uid}/social_post_drafts/{id}); true when it
    // went onto the feed. An answer that approves a post for now calls it, so the post does not
    // wait for the timer.
    static bool publishIfDue(ServerContext &context, const QString &path, platform::Timestamp now);

    // A feed post's engagement: likes + comments + shares.
    static qint64 engagementOf(const Json &feedPost);
};

} // namespace qh::server
