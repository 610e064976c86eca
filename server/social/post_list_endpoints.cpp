/*
 * Creates an empty post list from an optional title and avatar id and answers with its new id.
 * Both fields are checked before anything is built, so a 400 leaves nothing written. The title is
 * then tidied, and a single write stores the whole document.
 */
#include "server/social/post_list_endpoints.h"

#include <QUuid>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "server/http_types.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace cloud = platform::cloud;

// Named, not anonymous: the unity build puts several route files in one unit.
namespace post_list_routes {

QCoro::Task<Reply> create(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
    const Json *title = json::member(*body, "title");
    // Null counts the same as a missing title; a number, list or object is refused rather than
    // read as empty.
    if (title && !title->is_null() && !title->is_string()) co_return Reply::detail(400, QStringLiteral("\"title\" must be a text."));
    const Json *avatar = json::member(*body, "avatar_id");
    if (avatar && !avatar->is_null() && !avatar->is_string())
        co_return Reply::detail(400, QStringLiteral("\"avatar_id\" must be a text."));

    // The id is new on every call, so a repeated request makes a second list.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString avatarId = avatar && avatar->is_string() ? QString::fromStdString(avatar->get<std::string>()).trimmed() : QString();
    // An id of nothing but spaces is empty after trimming and counts as no avatar. The id is held
    // to the limit and to checkId: with a limit of 128, one of 129 characters is refused, not cut.
    if (!avatarId.isEmpty() &&
        (avatarId.size() > PostListEndpoints::AvatarIdLimit || !cloud::detail::ResourcePath::checkId(avatarId).isEmpty()))
        co_return Reply::detail(400, QStringLiteral("\"avatar_id\" is not an avatar id."));
    cloud::CloudMap list;
    list.insert(QStringLiteral("post_list_id"), id);
    list.insert(QStringLiteral("title"),
                PostListEndpoints::listTitle(title && title->is_string() ? QString::fromStdString(title->get<std::string>()) : QString()));
    // The key is written even without an avatar, so a reader finds the field in each list made
    // here.
    list.insert(QStringLiteral("avatar_id"), avatarId.isEmpty() ? cloud::CloudValue() : cloud::CloudValue(avatarId));
    list.insert(QStringLiteral("created_at"), cloud::CloudValue::serverTimestamp());
    list.insert(QStringLiteral("updated_at"), cloud::CloudValue::serverTimestamp());
    list.insert(QStringLiteral("total_posts"), qint64(0));
    list.insert(QStringLiteral("status"), QStringLiteral("active"));
    auto writing = ctx->cloud->db().doc(QStringLiteral("users/%1/post_lists/%2").arg(r.uid, id)).set(std::move(list));
    // The 201 waits for the write; a write that throws leaves create as an exception, with no id
    // handed out.
    co_await std::move(writing);
    co_return Reply::json(201, {{"post_list_id", id.toStdString()}});
}

} // namespace post_list_routes

QString PostListEndpoints::listTitle(const QString &asked) {
    // Runs of white space inside the title shrink to one space too, line breaks included: "  My \n
    // list " becomes "My list". The limit is applied after that, so the removed spaces do not
    // count.
    const QString t = asked.simplified();
    if (t.isEmpty()) return QStringLiteral("Untitled Post");
    return t.size() > TitleLimit ? t.left(TitleLimit) : t;
}

void PostListEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace post_list_routes;
    // The route keeps this pointer for later requests, so the context must outlive the table.
    ServerContext *ctx = &context;
    routes.add("POST", "/api/v1/post-lists", Access::Person, [ctx](Request r) { return create(ctx, std::move(r)); }).jsonBody = true;
}

} // namespace qh::server
