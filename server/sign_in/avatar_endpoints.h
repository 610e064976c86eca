#pragma once
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The first avatar of a new person. A job uses the person's own photo as it is, or else a
// portrait made by the picture endpoint (in the background; its status document goes from
// "processing" to "completed") or, without one, drawn here from the avatar's name at once; either
// is kept in storage under the person's path. Finalising files the avatar. Seeding the life
// context answers 501 with the reason.
class AvatarEndpoints {
public:
    explicit AvatarEndpoints(ServerContext &context) : _context(context) {}

    // The handlers keep the context, not this object.
    void addRoutes(RouteTable &routes);

private:
    ServerContext &_context;
};

} // namespace qh::server
