#pragma once

#include <QString>

namespace qh::server {

class RouteTable;
struct ServerContext;

// Makes a person's post list: POST /api/v1/post-lists with an optional "title" and
// "avatar_id" writes users/{uid}/post_lists/{id} (no posts yet, status "active") and answers
// 201 {"post_list_id": id}. The creator attaches to it and saves its thread there.
class PostListEndpoints {
public:
    PostListEndpoints() = delete;
    static constexpr int TitleLimit = 120;
    static constexpr int AvatarIdLimit = 128;
    // The stored title: trimmed, cut to the limit, "Untitled Post" when empty.
    static QString listTitle(const QString &asked);
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
