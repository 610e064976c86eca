#pragma once
#include <QString>
#include "platform/json.h"

namespace qh::server {

class RouteTable;
struct ServerContext;

// The person's notifications: a ping from their agent is kept in their history
// (users/{uid}/notification_history) and pushed as a "notification" frame to their connected
// computers; the history feed, the answers and opens reported back, the companion's
// preferences and its last reported cadence. Background agent tasks need the hosted agent
// runner and answer 501, so the app runs the task on this computer instead.
class NotificationEndpoints {
public:
    NotificationEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // What the server tells the person on its own (a song made, a nudge): kept in their history
    // and pushed to their computers, so the Notifications page lists what popped up. `data`
    // carries the routing ("type", "route", ids); returns the notification's id.
    static QString notify(ServerContext &context, const QString &uid, const QString &title, const QString &body, Json data);
};

} // namespace qh::server
