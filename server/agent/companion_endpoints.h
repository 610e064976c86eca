#pragma once
#include <QString>
#include "platform/json.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The companion's server side: one expiring lease holder per person among their computers,
// the thinking bundle (prompts from the person's journal, recent threads and local time, the
// day's budget) with an ETag, and the delivery gate (daily limit, quiet hours) that turns a
// nudge into a message in the companion thread and a desktop notification.
class CompanionEndpoints {
public:
    static constexpr qint64 LeaseSeconds = 900;
    static constexpr int DefaultDailyLimit = 1;  // as the notification settings read a missing limit
    static constexpr int QuietFromHour = 22;  // to 07:00
    static constexpr int QuietToHour = 7;
    static constexpr const char *ThreadId = "c_legacy_chat_companion";

    static void addRoutes(RouteTable &routes, ServerContext &context);

    // Claims or renews the person's lease for the host; {"held", "holder"}. Shared with the
    // device channel's "companion_lease" frame.
    static Json claimLease(ServerContext &context, const QString &uid, const QString &hostId);
    static void releaseLease(ServerContext &context, const QString &uid, const QString &hostId);
    // Seconds until the quiet hours end, 0 outside them (local time).
    static qint64 quietSecondsLeft(const QDateTime &localNow);
    // Whether quiet hours hold back a nudge of this trigger: not one answering what the person
    // has just written, since they are up and at it.
    static bool quietHoursHold(const QString &trigger);
};

} // namespace qh::server
