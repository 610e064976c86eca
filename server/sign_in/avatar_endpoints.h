#pragma once
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The first avatar of a new person. This computer generates no pictures: a job that uses the
// person's own photo as it is runs here (its status document is "completed" at once and
// finalising files the avatar); a job that needs a generated picture, and seeding the life
// context, answer 501 with the reason, which the onboarding shows as its own failure.
class AvatarEndpoints {
public:
    explicit AvatarEndpoints(ServerContext &context) : _context(context) {}

    // The handlers keep the context, not this object.
    void addRoutes(RouteTable &routes);

    static constexpr const char *NoGenerationDetail =
        "This server cannot generate avatar pictures yet. Pick a photo and use it as-is, or try again later.";

private:
    ServerContext &_context;
};

} // namespace qh::server
