#pragma once

namespace qh::server {

class RouteTable;
struct ServerContext;

// The person's video review queue (users/{uid}/reviews, and the agent's post drafts in
// users/{uid}/social_post_drafts): approving or rejecting one video and its status. An
// approval settles the document with the chosen platforms; posting to outside platforms
// needs the hosted publisher, which the answer says when such platforms were chosen.
class ReviewEndpoints {
public:
    ReviewEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
