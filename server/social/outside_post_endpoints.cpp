/*
 * Keeps a post request as a document under the person who sent it and answers that nothing was
 * posted. The handler checks the body and its owner, settles on a document id, adds the server's
 * own fields and waits for the write before it replies. The same message is stored as the reason
 * and sent in the answer.
 */
#include "server/social/outside_post_endpoints.h"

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
namespace outside_post_routes {

QCoro::Task<Reply> confirm(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
    if (json::string(*body, "userId") != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's post."));
    // A usable reviewId names the document, so the same request sent twice lands on one path. An
    // empty id, one over 200 characters or one that checkId objects to is replaced by 32 random
    // hex digits, and the request is still kept.
    QString id = json::string(*body, "reviewId").trimmed();
    if (id.isEmpty() || id.size() > 200 || !cloud::detail::ResourcePath::checkId(id).isEmpty())
        id = QUuid::createUuid().toString(QUuid::Id128);
    cloud::CloudMap kept = cloud::CloudMap::fromJson(*body);
    // The server's three fields go in after the sent ones, so that the body does not decide its
    // own status.
    kept.insert(QStringLiteral("status"), QStringLiteral("not_posted"));
    kept.insert(QStringLiteral("reason"), OutsidePostEndpoints::notPostedMessage());
    kept.insert(QStringLiteral("createdAt"), cloud::CloudValue::serverTimestamp());
    try {
        auto writing = ctx->cloud->db().doc(QStringLiteral("users/%1/outside_post_requests/%2").arg(r.uid, id)).set(std::move(kept));
        co_await std::move(writing);
    } catch (const std::exception &e) {
        // The request is kept as sent, so what the store cannot hold is the sender's to mend.
        if (std::optional<Reply> refused = Reply::storeRefusal(e, QStringLiteral("This post cannot be kept"))) co_return std::move(*refused);
        // No refusal the sender could mend, so the failure leaves the handler as an exception.
        throw;
    }
    // The requestId is the document's id, which may differ from the reviewId that was sent.
    co_return Reply::json({{"status", "error"},
                           {"success", false},
                           {"message", OutsidePostEndpoints::notPostedMessage().toStdString()},
                           {"requestId", id.toStdString()}});
}

} // namespace outside_post_routes

QString OutsidePostEndpoints::notPostedMessage() {
    return QStringLiteral("Other networks are not posted to from this computer. Your post is kept in your documents.");
}

void OutsidePostEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace outside_post_routes;
    // The route keeps this bare pointer, so the context has to outlive the route table.
    ServerContext *ctx = &context;
    routes.add("POST", "/webhook/confirm-post", Access::Person, [ctx](Request r) { return confirm(ctx, std::move(r)); }).jsonBody = true;
}

} // namespace qh::server
