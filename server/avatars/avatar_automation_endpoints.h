#pragma once
#include <vector>
#include "platform/cloud/db/mutation.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// An owned avatar's posting automation: the switch and the plan of what is made each day.
// Both live in the person's "avatar_automation_subscriptions" entry for the avatar, which the
// avatar list reads; turning automation off keeps the entry (its connected accounts and plan)
// so that turning it on again brings them back.
class AvatarAutomationEndpoints {
public:
    AvatarAutomationEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);
    // The plan an avatar starts with: nothing made automatically, nothing approved.
    static Json defaultPolicy();
    // The write that drops a deleted avatar's entries, for the delete's own batch; none when it
    // has none, so that a stale entry can never switch a new avatar of the same id on.
    static std::vector<platform::cloud::detail::Mutation> forgetAvatar(ServerContext &context, const QString &uid,
                                                                       const QString &avatarId);
};

} // namespace qh::server
