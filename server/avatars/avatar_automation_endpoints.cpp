/*
 * Keeps each avatar's automation settings as an entry in one array, automationAvatars, in a single
 * document per person. The switch reads the whole array, changes or appends one entry and writes
 * the array back, while the policy route only reads the entry and falls back to the default plan.
 * When an avatar is deleted, forgetAvatar returns the shortened array as a mutation and leaves the
 * writing to its caller. Both routes settle ownership through AvatarAccountEndpoints before they
 * read the document.
 */
#include "server/avatars/avatar_automation_endpoints.h"

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/avatars/avatar_account_endpoints.h"
#include "server/http_types.h"

namespace qh::server {

namespace avatar_automation_routes {

namespace cloud = platform::cloud;
using cloud::CloudArray;
using cloud::CloudMap;
using cloud::CloudValue;
using cloud::detail::DocPtr;
using cloud::detail::Mutation;

cloud::detail::DbCore &core(ServerContext *ctx) { return ctx->adminDb(); }

QString subscriptionsPath(const QString &uid) { return QStringLiteral("avatar_automation_subscriptions/") + uid; }

bool ownsAvatar(ServerContext *ctx, const QString &uid, const QString &avatarId) {
    return AvatarAccountEndpoints::ownsAvatar(*ctx, uid, avatarId);
}

// A missing document, a missing field and a field that is not an array all read as an empty list,
// so a person's first switch needs no case of its own.
CloudArray entriesOf(const DocPtr &doc) {
    if (!doc) return {};
    const CloudValue entries = doc->data.value(QStringLiteral("automationAvatars"));
    return entries.isArray() ? entries.toArray() : CloudArray{};
}

// The first map entry for the avatar, as the app's readers pick it; -1 when there is none.
int entryIndex(const CloudArray &entries, const QString &avatarId) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].isMap() && entries[i].toMap().value(QStringLiteral("avatarId")).toString() == avatarId) return int(i);
    return -1;
}

// Creates the avatar's entry on first use, even when the request turns automation off, and
// otherwise edits the stored one. Fields of the entry that are not named here are carried over
// unchanged.
QCoro::Task<Reply> switchAutomation(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
    if (json::string(*body, "user_id") != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's avatar."));
    // The optional keeps "not given" apart from false. The test below is for presence, so a
    // request with enable set to false goes on and switches automation off.
    const std::optional<bool> enable = json::optBool(json::member(*body, "enable"));
    if (!enable) co_return Reply::detail(400, QStringLiteral("Say whether to enable automation."));
    const QString avatarId = json::string(*body, "avatar_id");
    if (!ownsAvatar(ctx, r.uid, avatarId)) co_return Reply::detail(404, QStringLiteral("That avatar is not yours."));

    // Read and write without an await between them: the handlers run on one thread, so no
    // other switch can change the list meanwhile.
    const DocPtr doc = core(ctx).adminRead(subscriptionsPath(r.uid));
    CloudArray entries = entriesOf(doc);
    const int at = entryIndex(entries, avatarId);
    CloudMap entry = at >= 0 ? entries[size_t(at)].toMap() : CloudMap{{QStringLiteral("avatarId"), avatarId}};
    // Only absent keys are filled in, so the accounts connected earlier survive switching off and
    // on.
    if (!entry.contains(QStringLiteral("socialAccountsConnected"))) entry.insert(QStringLiteral("socialAccountsConnected"), CloudArray{});
    if (!entry.contains(QStringLiteral("socialAccountDetails"))) entry.insert(QStringLiteral("socialAccountDetails"), CloudMap{});
    // This tests the type and not just the presence: a policy that is not a map is replaced by the
    // default plan, in line with the policy route, which also ignores such a value.
    if (!entry.value(QStringLiteral("policy")).isMap())
        entry.insert(QStringLiteral("policy"), CloudMap::fromJson(AvatarAutomationEndpoints::defaultPolicy()));
    entry.insert(QStringLiteral("avatarName"), json::string(*body, "avatar_name"));
    entry.insert(QStringLiteral("isActive"), *enable);
    entry.insert(QStringLiteral("updatedAt"), CloudValue(platform::now()));
    // The entry was edited as a copy, so it must be put back. It returns to its old position,
    // which keeps it the one entryIndex finds should the list hold a second entry for the same
    // avatar.
    if (at >= 0) entries[size_t(at)] = CloudValue(entry);
    else entries.push_back(CloudValue(entry));
    // The array is written as a whole, so it has to contain the entries of the person's other
    // avatars too; leaving them out would drop them.
    core(ctx).adminWrite({Mutation::set(subscriptionsPath(r.uid), CloudMap{{QStringLiteral("automationAvatars"), CloudValue(entries)}}, true)});
    co_return Reply::json(Json{{"success", true}, {"avatar_id", avatarId.toStdString()}, {"enabled", *enable}});
}

QCoro::Task<Reply> policy(ServerContext *ctx, Request r) {
    if (r.params.value(QStringLiteral("uid")) != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's avatar."));
    const QString avatarId = r.params.value(QStringLiteral("avatarId"));
    if (!ownsAvatar(ctx, r.uid, avatarId)) co_return Reply::detail(404, QStringLiteral("That avatar is not yours."));
    const CloudArray entries = entriesOf(core(ctx).adminRead(subscriptionsPath(r.uid)));
    const int at = entryIndex(entries, avatarId);
    // An avatar never switched on has the starting plan.
    Json plan = AvatarAutomationEndpoints::defaultPolicy();
    if (at >= 0) {
        // A stored plan replaces the default entirely and is not merged with it. If the entry
        // holds only videosPerDay 2, the reply has just that key.
        const CloudValue stored = entries[size_t(at)].toMap().value(QStringLiteral("policy"));
        if (stored.isMap()) plan = stored.toMap().toJson();
    }
    co_return Reply::json(Json{{"policy", plan}});
}

} // namespace avatar_automation_routes

// The switch stores this plan in new entries and the policy route returns it for avatars without
// one, so both show the same start. A changed default does not reach plans already stored.
Json AvatarAutomationEndpoints::defaultPolicy() {
    return Json{{"autoVideo", false},
                {"videosPerDay", 0},
                {"autoMusic", false},
                {"musicPerDay", 0},
                {"autoImage", false},
                {"imagesPerDay", 0},
                {"autoText", false},
                {"textPostsPerDay", 0},
                {"autoJournalEntries", false},
                {"journalEntriesPerDay", 0},
                {"autoApprove", {{"video", false}, {"music", false}, {"image", false}, {"text", false}, {"journalEntries", false}}}};
}

// The list is read here but written by the caller, so the caller must not await in between, or a
// switch made meanwhile would be overwritten. All entries of the avatar go, not just the first:
// forgetting a in [a, b, a] keeps [b]. Entries that are not maps are kept.
std::vector<platform::cloud::detail::Mutation> AvatarAutomationEndpoints::forgetAvatar(ServerContext &context, const QString &uid,
                                                                              const QString &avatarId) {
    using namespace avatar_automation_routes;
    const CloudArray entries = entriesOf(core(&context).adminRead(subscriptionsPath(uid)));
    CloudArray kept;
    for (const CloudValue &entry : entries)
        if (!entry.isMap() || entry.toMap().value(QStringLiteral("avatarId")).toString() != avatarId) kept.push_back(entry);
    // Equal sizes mean nothing matched. Returning no mutation avoids a needless write, and a
    // person without a subscriptions document does not get one by deleting an avatar.
    if (kept.size() == entries.size()) return {};
    return {Mutation::set(subscriptionsPath(uid), CloudMap{{QStringLiteral("automationAvatars"), CloudValue(kept)}}, true)};
}

void AvatarAutomationEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace avatar_automation_routes;
    ServerContext *ctx = &context;
    routes.add("POST", "/api/v1/automation/avatars/enable-automation", Access::Person,
               [ctx](Request r) { return switchAutomation(ctx, std::move(r)); });
    // The names in braces are the keys under which the policy handler looks up r.params, so the
    // two must change together.
    routes.add("GET", "/api/v1/automation/avatars/{uid}/{avatarId}/policy", Access::Person,
               [ctx](Request r) { return policy(ctx, std::move(r)); });
}

} // namespace qh::server
