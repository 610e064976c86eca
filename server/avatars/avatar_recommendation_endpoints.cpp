/*
 * Answers with one page of other people's avatars, newest first. Each request dumps the shared
 * avatars collection, filters it, sorts what is left and only then cuts out the page, so its cost
 * grows with the whole collection and not with the page size. The avatar id in the path must not
 * be blank, but it has no influence on the list.
 */
#include "server/avatars/avatar_recommendation_endpoints.h"

#include <QUrl>
#include <algorithm>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/stored_doc.h"
#include "server/http_types.h"

namespace qh::server {

// Named, not anonymous: the unity build puts several route files in one unit.
namespace avatar_recommendation_routes {

namespace cloud = platform::cloud;

// A missing field and one that is not a string both read as empty, so callers need only one test.
QString textAt(const cloud::CloudMap &m, const char *key) {
    const cloud::CloudValue *v = m.find(QString::fromLatin1(key));
    return v && v->type() == cloud::CloudValue::Type::String ? v->toString() : QString();
}

// A profile counts as private only when the flag is the boolean true; without profileSettings it
// is listed.
bool isPrivate(const cloud::CloudMap &m) {
    const cloud::CloudValue *settings = m.find(QStringLiteral("profileSettings"));
    if (!settings || !settings->isMap()) return false;
    const cloud::CloudValue *flag = settings->toMap().find(QStringLiteral("privateProfile"));
    return flag && flag->type() == cloud::CloudValue::Type::Bool && flag->toBool();
}

// A createdAt that is not a database time is passed over and created_at is tried. With neither the
// result is 0, which puts the avatar behind those dated after 1970.
std::int64_t createdMicros(const cloud::CloudMap &m) {
    for (const char *key : {"createdAt", "created_at"}) {
        const cloud::CloudValue *v = m.find(QString::fromLatin1(key));
        if (v && v->type() == cloud::CloudValue::Type::Timestamp) return v->toTimestamp().micros();
    }
    return 0;
}

QCoro::Task<Reply> recommend(ServerContext *ctx, Request r) {
    const QString avatarId = r.params.value(QStringLiteral("avatarId")).trimmed();
    if (avatarId.isEmpty()) co_return Reply::detail(400, QStringLiteral("Name the avatar."));
    const QString asker = r.query.queryItemValue(QStringLiteral("user_id"), QUrl::FullyDecoded);
    // The user_id parameter may be left out, but when it is sent it must be the signed-in person.
    if (!asker.isEmpty() && asker != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's avatar."));
    bool ok = false;
    // A limit that is missing, not a number, zero or negative becomes 20, and a larger one is
    // capped, so 500 gives 100.
    int limit = r.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    if (!ok || limit <= 0) limit = AvatarRecommendationEndpoints::DefaultLimit;
    limit = std::min(limit, AvatarRecommendationEndpoints::MaxLimit);
    // Text that is not a number reads as 0. Negative offsets are raised to 0 because the loop
    // below casts the value to size_t, where -1 would become a huge index.
    const int offset = std::max(0, r.query.queryItemValue(QStringLiteral("offset")).toInt());

    struct Found {
        QString id;
        std::int64_t created;
        cloud::CloudMap data;
    };
    std::vector<Found> all;
    for (const auto &doc : ctx->adminDb().adminDump(QStringLiteral("avatars"))) {
        // One slash means a document directly in the collection: avatars/a1 passes, avatars/a1/x/y
        // does not.
        if (!doc || doc->path.count(u'/') != 1 || !doc->path.startsWith(QStringLiteral("avatars/"))) continue;
        // The caller's own avatars are left out, and so are those that name no owner.
        if (textAt(doc->data, "userId") == r.uid || textAt(doc->data, "userId").isEmpty() || isPrivate(doc->data)) continue;
        const cloud::CloudValue *deleted = doc->data.find(QStringLiteral("deleted"));
        if (deleted && deleted->type() == cloud::CloudValue::Type::Bool && deleted->toBool()) continue;
        all.push_back({doc->path.section(u'/', 1), createdMicros(doc->data), doc->data});
    }
    std::stable_sort(all.begin(), all.end(), [](const Found &a, const Found &b) { return a.created > b.created; });
    Json avatars = Json::array();
    // With 50 avatars, offset 40 and limit 20 this gives the last ten. An offset past the end
    // gives an empty list, not an error.
    for (size_t i = static_cast<size_t>(offset); i < all.size() && avatars.size() < static_cast<size_t>(limit); ++i) {
        const Found &f = all[i];
        QString picture = textAt(f.data, "imageUrl");
        if (picture.isEmpty()) picture = textAt(f.data, "image_url");
        avatars.push_back({{"id", f.id.toStdString()},
                           {"name", textAt(f.data, "name").toStdString()},
                           {"imageUrl", picture.toStdString()},
                           {"description", textAt(f.data, "description").toStdString()},
                           {"user_id", textAt(f.data, "userId").toStdString()}});
    }
    co_return Reply::json({{"avatars", std::move(avatars)}, {"recommendation_type", "recent"}, {"user_profile_used", false}});
}

} // namespace avatar_recommendation_routes

void AvatarRecommendationEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    routes.add("GET", "/avatars/recommendations/{avatarId}", Access::Person,
               [ctx](Request r) { return avatar_recommendation_routes::recommend(ctx, std::move(r)); });
}

} // namespace qh::server
