/*
 * Renames and deletes a person's avatars and notes which one is current. An avatar can live in
 * three places: the owner's copy under users/{uid}/avatars, the shared document under avatars/,
 * and the currentAvatar pointer in the user document. Rename and delete check the body and the
 * ownership first, collect their changes in one list of mutations, and hand that list to a single
 * adminWrite so that the places change together. Ownership is decided in ownsAvatar, which the
 * automation endpoints use too, and deletion takes extra mutations from them for the same list.
 */
#include "server/avatars/avatar_account_endpoints.h"

#include <algorithm>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/cloud/db_stream_service.h"
#include "server/cloud/public_share.h"
#include "server/cloud/reserved_names.h"
#include "server/avatars/avatar_automation_endpoints.h"
#include "server/http_types.h"

namespace qh::server {

namespace avatar_account_routes {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::CloudValue;
using cloud::detail::DocPtr;
using cloud::detail::Mutation;

cloud::detail::DbCore &core(ServerContext *ctx) { return ctx->adminDb(); }

// Ids are pasted into document paths, so an id must be exactly one path segment. With "a/b" the
// path users/u1/avatars/a/b would point below the avatar instead of at it.
bool isSegment(const QString &id) { return !id.isEmpty() && !id.contains(u'/') && id != u"." && id != u".."; }

bool ownsAvatar(ServerContext *ctx, const QString &uid, const QString &avatarId) {
    return AvatarAccountEndpoints::ownsAvatar(*ctx, uid, avatarId);
}

// The pointer is stored either as a map with an "id" or as a bare id string; both forms are read
// here. Anything else gives an empty string, which can't match an owned avatar because isSegment
// refuses empty ids.
QString currentIdOf(const CloudMap &user) {
    const CloudValue pointer = user.value(QStringLiteral("currentAvatar"));
    if (pointer.isMap()) return pointer.toMap().value(QStringLiteral("id")).toString().trimmed();
    if (pointer.type() == CloudValue::Type::String) return pointer.toString().trimmed();
    return {};
}

QCoro::Task<Reply> rename(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
    const QString avatarId = json::string(*body, "avatar_id");
    const QString name = json::string(*body, "name").trimmed();
    // This comes before any path is built below, because ownsAvatar also turns away ids that are
    // not a single path segment.
    if (!ownsAvatar(ctx, r.uid, avatarId)) co_return Reply::detail(404, QStringLiteral("That avatar is not yours."));
    if (name.isEmpty()) co_return Reply::detail(400, QStringLiteral("Enter a display name."));
    // QString counts UTF-16 units, so a symbol outside the basic plane takes two: 30 such symbols
    // make 60 and pass, 31 make 62 and are refused. The spaces at both ends were trimmed before
    // the count.
    if (name.size() > AvatarAccountEndpoints::NameLimit)
        co_return Reply::detail(400, QStringLiteral("A display name has at most 60 characters."));
    if (ReservedNames::speaksForProduct(name)) co_return Reply::detail(400, ReservedNames::refusal());
    std::vector<Mutation> writes;
    // Both copies get this same map, so their name and update time are set alike.
    const CloudMap fields{{QStringLiteral("name"), name}, {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()}};
    writes.push_back(Mutation::update(QStringLiteral("users/%1/avatars/%2").arg(r.uid, avatarId), fields));
    // An avatar may have an owner's copy and no shared document, so the update is added only after
    // a read has found one.
    if (core(ctx).adminRead(QStringLiteral("avatars/") + avatarId)) writes.push_back(Mutation::update(QStringLiteral("avatars/") + avatarId, fields));
    const DocPtr user = core(ctx).adminRead(QStringLiteral("users/") + r.uid);
    // Only a map pointer carries a name of its own; a bare id string has nothing to rename. The
    // dotted key reaches the name inside the map, so the pointer's other fields, such as its id,
    // stay as they are.
    if (user && user->data.value(QStringLiteral("currentAvatar")).isMap() && currentIdOf(user->data) == avatarId)
        writes.push_back(Mutation::update(QStringLiteral("users/") + r.uid, CloudMap{{QStringLiteral("currentAvatar.name"), name}}));
    core(ctx).adminWrite(std::move(writes));
    PublicShare::charge(*ctx, r.uid, {QStringLiteral("avatars/") + avatarId});
    co_return Reply::json(Json{{"success", true}, {"avatar", {{"id", avatarId.toStdString()}, {"name", name.toStdString()}}}});
}

QCoro::Task<Reply> remove(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
    if (json::string(*body, "user_id") != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's avatar."));
    const QString avatarId = json::string(*body, "avatar_id");
    if (!ownsAvatar(ctx, r.uid, avatarId)) co_return Reply::detail(404, QStringLiteral("That avatar is not yours."));

    // These removals are only queued. Until adminWrite runs, the reads below still find the
    // avatar, which is why the search for a successor has to leave it out by id.
    std::vector<Mutation> writes{Mutation::remove(QStringLiteral("users/%1/avatars/%2").arg(r.uid, avatarId)),
                                 Mutation::remove(QStringLiteral("avatars/") + avatarId)};
    const DocPtr user = core(ctx).adminRead(QStringLiteral("users/") + r.uid);
    if (user && currentIdOf(user->data) == avatarId) {
        // The pointer moves to the oldest avatar left, or goes when none is.
        std::vector<DocPtr> left;
        // Three slashes mean a document directly in the collection: users/u1/avatars/a1 has three,
        // while something nested such as users/u1/avatars/a1/x/y has five and must not become the
        // current avatar.
        for (const DocPtr &doc : core(ctx).adminDump(QStringLiteral("users/%1/avatars").arg(r.uid)))
            if (doc->path.section(u'/', -1) != avatarId && doc->path.count(u'/') == 3) left.push_back(doc);
        // The sort is stable, so avatars with equal creation times keep the order in which the
        // dump gave them.
        std::stable_sort(left.begin(), left.end(), [](const DocPtr &a, const DocPtr &b) {
            return CloudValue::compare(a->data.value(QStringLiteral("createdAt")), b->data.value(QStringLiteral("createdAt"))) < 0;
        });
        // This value stands if no avatar is left, and the update then removes the currentAvatar
        // field instead of leaving it pointing at a deleted avatar.
        CloudValue next = CloudValue::deleteField();
        if (!left.empty()) {
            const QString nextId = left.front()->path.section(u'/', -1);
            const DocPtr shared = core(ctx).adminRead(QStringLiteral("avatars/") + nextId);
            // The pointer carries a full copy of the avatar's fields, from the shared document
            // when there is one and otherwise from the owner's copy. The id is put in from the
            // path, over whatever the stored fields hold under that key.
            CloudMap pointer = shared ? shared->data : left.front()->data;
            pointer.insert(QStringLiteral("id"), nextId);
            pointer.insert(QStringLiteral("cacheVersion"), CloudValue(platform::now().millis()));
            next = CloudValue(pointer);
        }
        writes.push_back(Mutation::update(QStringLiteral("users/") + r.uid, CloudMap{{QStringLiteral("currentAvatar"), next}}));
    }
    for (Mutation &write : AvatarAutomationEndpoints::forgetAvatar(*ctx, r.uid, avatarId)) writes.push_back(std::move(write));
    // The shared document has to be read before the write removes it, since keepDeleted is given
    // its last contents afterwards.
    const DocPtr shared = core(ctx).adminRead(QStringLiteral("avatars/") + avatarId);
    core(ctx).adminWrite(std::move(writes));
    // A private profile's deletion is told to its owner alone.
    DbStreamService::keepDeleted(core(ctx), {shared});
    co_return Reply::json(Json{{"success", true}});
}

// Writes one note per person, at a path made from the uid, so naming another avatar later goes to
// the same document. The currentAvatar pointer in the user document is not touched here.
QCoro::Task<Reply> cacheCurrent(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
    if (json::string(*body, "user_id") != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's avatar."));
    const QString avatarId = json::string(*body, "avatar_id");
    if (!ownsAvatar(ctx, r.uid, avatarId)) co_return Reply::detail(404, QStringLiteral("That avatar is not yours."));
    core(ctx).adminWrite({Mutation::set(QStringLiteral("server_avatar_cache/") + r.uid,
                                        CloudMap{{QStringLiteral("avatarId"), avatarId},
                                                 {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()}},
                                        false)});
    co_return Reply::json(Json{{"success", true}});
}

} // namespace avatar_account_routes

// The segment check runs first because both paths are built from the id. Holding a copy is not
// enough: if u1 has users/u1/avatars/a1 but avatars/a1 names u2 in userId, the answer for u1 is
// false. A shared document without a userId reads as an empty owner and fails for a real uid as
// well.
bool AvatarAccountEndpoints::ownsAvatar(ServerContext &context, const QString &uid, const QString &avatarId) {
    using namespace avatar_account_routes;
    if (!isSegment(avatarId)) return false;
    if (!core(&context).adminRead(QStringLiteral("users/%1/avatars/%2").arg(uid, avatarId))) return false;
    const DocPtr shared = core(&context).adminRead(QStringLiteral("avatars/") + avatarId);
    return !shared || shared->data.value(QStringLiteral("userId")).toString() == uid;
}

// Name and picture are filled separately, each by the first non-empty value found. If the shared
// copy has a name but no picture, the name comes from there and the picture from the owner's copy.
// The picture can still end up empty, so callers must cope with a Shown that has none.
std::optional<AvatarAccountEndpoints::Shown> AvatarAccountEndpoints::shownAs(ServerContext &context, const QString &uid,
                                                                             const QString &avatarId) {
    using namespace avatar_account_routes;
    if (!ownsAvatar(context, uid, avatarId)) return std::nullopt;
    Shown shown;
    // The shared copy is what everyone else sees of the avatar; the owner's copy stands in without one.
    for (const QString &path : {QStringLiteral("avatars/") + avatarId, QStringLiteral("users/%1/avatars/%2").arg(uid, avatarId)}) {
        const DocPtr doc = core(&context).adminRead(path);
        if (!doc) continue;
        for (const char *key : {"name", "displayName", "username"})
            if (shown.name.isEmpty()) shown.name = doc->data.value(QString::fromLatin1(key)).toString().trimmed();
        for (const char *key : {"imageUrl", "photoUrl", "image_url"})
            if (shown.picture.isEmpty()) shown.picture = doc->data.value(QString::fromLatin1(key)).toString().trimmed();
    }
    // Others are shown a picture from the person's own storage alone: one stored earlier with
    // another address is left out.
    if (!shown.picture.isEmpty() && context.storageOwnerOf(shown.picture) != uid) shown.picture.clear();
    return shown;
}

// The handlers keep a plain pointer to the context, so the context must outlive the route table.
// Each request is moved into the coroutine's own parameter and so stays alive while the handler is
// suspended.
void AvatarAccountEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace avatar_account_routes;
    ServerContext *ctx = &context;
    writesForOthers(routes.add("POST", "/avatars/rename", Access::Person, [ctx](Request r) { return rename(ctx, std::move(r)); }));
    routes.add("POST", "/avatars/delete", Access::Person, [ctx](Request r) { return remove(ctx, std::move(r)); });
    routes.add("POST", "/users/cache/avatar", Access::Person, [ctx](Request r) { return cacheCurrent(ctx, std::move(r)); });
}

} // namespace qh::server
