#pragma once
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The first avatar of a new person. This computer generates no pictures: a job uses the
// person's own photo as it is, or else a portrait drawn here from the avatar's name (kept in
// storage under the person's path). Its status document is "completed" at once and
// finalising files the avatar. Seeding the life context answers 501 with the reason.
class AvatarEndpoints {
public:
    explicit AvatarEndpoints(ServerContext &context) : _context(context) {}

    // The handlers keep the context, not this object.
    void addRoutes(RouteTable &routes);

private:
    ServerContext &_context;
};

} // namespace qh::server
