#pragma once

namespace qh::server {

class RouteTable;
struct ServerContext;

// Publishing onto the public feed: POST /api/v1/feed/posts keeps one post of the caller's in
// "quarn_feed_posts", answers its "postId", names the post already there for a source posted
// before (409 "existingPostId"), and refuses posting as someone else (403) or too often (429).
class FeedPostEndpoints {
public:
    FeedPostEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // Posts one person may publish in a window before the feed asks them to wait.
    static constexpr int kMostPostsPerWindow = 30;
    static constexpr int kWindowMinutes = 10;
};

} // namespace qh::server
