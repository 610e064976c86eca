#pragma once
#include <QList>
#include <QString>
#include "platform/json.h"

namespace qh::server {

class RouteTable;
struct ServerContext;

// The posting calendar: the person's scheduled posts by UTC day between two days, and their
// content plans by planned day within one month, read from what the store holds.
class CalendarEndpoints {
public:
    CalendarEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // {"day": [post, …]} for posts whose "publish_at_utc" falls on a day from start to end
    // (both "yyyy-MM-dd", inclusive), in order of that time.
    static Json postsByDay(const QList<std::pair<QString, Json>> &posts, const QString &start, const QString &end);
    // {"day": [plan, …]} for plans whose "scheduled_date" lies in the month ("yyyy-MM").
    static Json plansByDay(const QList<std::pair<QString, Json>> &plans, const QString &month);
};

} // namespace qh::server
