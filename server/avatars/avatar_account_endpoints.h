#pragma once
#include <QString>
#include <optional>
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// An owned avatar's account side: renaming (both copies and the current-avatar pointer),
// deleting (both copies; the pointer moves to the person's oldest remaining avatar, or goes),
// and the server's note of which avatar is current.
class AvatarAccountEndpoints {
public:
    AvatarAccountEndpoints() = delete;
    static constexpr int NameLimit = 60;
    static void addRoutes(RouteTable &routes, ServerContext &context);
    // The person's own avatar: its owner's copy exists and the shared document (when there is
    // one) names them as its owner.
    static bool ownsAvatar(ServerContext &context, const QString &uid, const QString &avatarId);
    // How the person's own avatar is shown beside what they write (a post, a comment): its
    // stored name and picture, never ones a request names; nullopt when the avatar is not theirs.
    // The avatar as others are shown it: its name, and its picture when that is in the
    // person's own storage here.
    struct Shown {
        QString name, picture;
    };
    static std::optional<Shown> shownAs(ServerContext &context, const QString &uid, const QString &avatarId);
};

} // namespace qh::server
