#pragma once
#include <QString>

#include "platform/json.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The product's methods for recurring content jobs (`playbook`, a website tool), with any the
// person keeps of their own under users/{uid}/playbooks/{name}, and the person's standing
// instructions (`directives`, a server tool run for an avatar) under users/{uid}/directives.
class PlaybookEndpoints {
public:
    PlaybookEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    static Json playbook(ServerContext &context, const QString &uid, const Json &arguments);
    // selectedAvatar: the avatar the app runs the tool for (the body's avatar_id).
    static Json directives(ServerContext &context, const QString &uid, const Json &arguments, const QString &selectedAvatar);

    static constexpr qsizetype MostDirectiveChars = 1000;
    static constexpr int MostDirectives = 300;
    // The menu lists at most this many of the person's own.
    static constexpr int MostOwnPlaybooks = 100;
};

} // namespace qh::server
