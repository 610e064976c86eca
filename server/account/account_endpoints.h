#pragma once
#include <QString>

namespace qh::server {

class RouteTable;
struct ServerContext;

// The account as a whole: deleting everything a person keeps here, their standing (reach and
// moderation) from this server's own data, the people they blocked, and the earnings and
// phone-call pages that need services this computer does not run.
class AccountEndpoints {
public:
    AccountEndpoints() = delete;

    // The reach level for the days with journal entries in the last 30.
    static QString levelForDays(int journalDays);

    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
