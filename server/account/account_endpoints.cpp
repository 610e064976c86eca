#include "server/account/account_endpoints.h"

#include <QDate>
#include <QDir>
#include <QSet>
#include <QTimeZone>
#include <QUrl>
#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_owner.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/cloud/db_stream_service.h"
#include "server/account/storage_endpoints.h"
#include "server/cloud/storage_object_endpoints.h"
#include "server/http_types.h"
#include "server/media/media_endpoints.h"
#include "server/sign_in/refresh_token_store.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::CloudValue;
using cloud::detail::DocPtr;
using cloud::detail::Mutation;

namespace account_routes {

cloud::detail::DbCore &core(ServerContext *ctx) { return ctx->adminDb(); }

const char *const kOwnerFields[] = {"userId", "user_id", "ownerId", "ownerUid", "uid", "authorId"};
// Posts stay for the people who answered them, without the name and picture of their author.
const QString kPosts = QStringLiteral("quarn_feed_posts");
// Sub-collections keyed by the person who acted (a like, a follow, a block of them).
const QStringList kPersonKeyed = {QStringLiteral("likes"), QStringLiteral("liked_by"), QStringLiteral("shares"),
                                  QStringLiteral("blocked_users"), QStringLiteral("following"),
                                  QStringLiteral("followers")};

bool ownedBy(const CloudMap &data, const QString &uid) {
    for (const char *field : kOwnerFields)
        if (data.value(QString::fromLatin1(field)).toString() == uid) return true;
    return false;
}

bool under(const QString &path, const QString &root) { return path == root || path.startsWith(root + u'/'); }

// What the purge did, for the answer.
struct Purge {
    int removed = 0;
    int anonymised = 0;
};

// Documents read and written per round of the purge; the event loop serves everyone else
// between rounds, so a large store never holds it for long.
constexpr int kPurgeRound = 256;

// One round of the walk through the store, in the store's path order: a top-level document
// sorts before everything below it, so a root is known before its descendants come up. Roots
// are the person's own tree and the top-level documents keyed by or owned by them; their marks
// on other people's documents go too, and their posts lose their name and picture.
void planRound(const std::vector<DocPtr> &docs, const QString &uid, QStringList &roots, std::vector<Mutation> &writes,
               Purge &purge) {
    for (const DocPtr &doc : docs) {
        const QStringList segments = doc->path.split(u'/');
        if (segments.size() < 2) continue;
        if (segments.size() == 2 && segments.at(1) == uid) roots << doc->path;
        else if (segments.size() == 2 && ownedBy(doc->data, uid) && segments.at(0) != kPosts) roots << doc->path;
        const bool inRoot = std::any_of(roots.begin(), roots.end(), [&](const QString &r) { return under(doc->path, r); });
        const bool mark = segments.size() >= 4 && segments.last() == uid && kPersonKeyed.contains(segments.at(segments.size() - 2));
        if (inRoot || mark) {
            writes.push_back(Mutation::remove(doc->path));
            ++purge.removed;
        } else if (segments.size() == 2 && segments.at(0) == kPosts && ownedBy(doc->data, uid)) {
            CloudMap fields;
            fields.insert(QStringLiteral("avatarName"), QStringLiteral("Deleted account"));
            for (const char *key : {"avatarImage", "avatarImageUrl", "avatarUrl", "profileImage", "profile_image"})
                if (doc->data.contains(QString::fromLatin1(key))) fields.insert(QString::fromLatin1(key), QString());
            for (const char *field : kOwnerFields)
                if (doc->data.contains(QString::fromLatin1(field))) fields.insert(QString::fromLatin1(field), QString());
            writes.push_back(Mutation::update(doc->path, fields));
            ++purge.anonymised;
        }
    }
}

// The walk in rounds. Nothing of the person is written meanwhile: their sign-in has ended.
// Empty when the server stopped on the way.
QCoro::Task<std::optional<Purge>> purgeDocuments(std::shared_ptr<Drawings> standing, QString uid) {
    QStringList roots{QStringLiteral("users/") + uid};
    Purge purge;
    QString after;
    for (;;) {
        if (!standing->open) co_return std::nullopt;
        cloud::detail::DbCore &db = core(standing->ctx);
        const std::vector<DocPtr> round = db.adminDumpAfter(after, kPurgeRound);
        if (round.empty()) break;
        after = round.back()->path;
        std::vector<Mutation> writes;
        planRound(round, uid, roots, writes, purge);
        QSet<QString> removed;
        for (const Mutation &m : writes)
            if (m.kind == Mutation::Kind::Delete) removed.insert(m.path);
        if (!writes.empty()) db.adminWrite(std::move(writes));
        // A conversation's people hear it went; nobody else hears even its id.
        std::vector<DocPtr> gone;
        for (const DocPtr &doc : round)
            if (removed.contains(doc->path)) gone.push_back(doc);
        DbStreamService::keepDeleted(db, gone);
        co_await platform::sleep(platform::Micros(0));
    }
    // The file overwrites what is deleted; its log still holds the pages as they were.
    if (standing->open) core(standing->ctx).adminFoldLog();
    co_return purge;
}

// The account itself: its refresh tokens first (no computer gets a new session), then the
// account, so its ID tokens are refused from the next call on.
void endSignIn(ServerContext *ctx, const QString &uid) {
    if (ctx->refreshTokens) ctx->refreshTokens->revokeAllOf(uid);
    ctx->cloud->authBackend().deleteUser(uid);
}

QCoro::Task<Reply> deleteAccount(std::shared_ptr<Drawings> standing, Request r) {
    ServerContext *ctx = standing->ctx;
    const std::optional<Json> body = r.jsonObject();
    const QString named = body ? json::text(*body, "user_id").trimmed() : QString();
    if (!named.isEmpty() && named != r.uid) co_return Reply::detail(403, QStringLiteral("You can only delete your own account."));
    const QString uid = r.uid;

    cloud::CloudStorage &storage = ctx->cloud->storage();
    int objects = 0;
    for (const cloud::StorageMetadata &m : storage.objectsUnder(storage.bucket(), QString())) {
        if (!StorageObjectEndpoints::ownedBy(m.fullPath, uid)) continue;
        try {
            co_await storage.remove(storage.bucket(), m.fullPath);
            ++objects;
        } catch (const std::exception &e) {
            co_return Reply::json(500, {{"success", false}, {"detail", std::string("A stored file could not be deleted: ") + e.what()}});
        }
        if (!standing->open) co_return Reply::detail(503, QStringLiteral("The server stopped while the account was being deleted."));
    }

    endSignIn(ctx, uid);
    auto purging = purgeDocuments(standing, uid);
    const std::optional<Purge> purge = co_await std::move(purging);
    if (!purge) co_return Reply::detail(503, QStringLiteral("The server stopped while the account was being deleted."));

    for (const auto &forget : ctx->forgetAccount)
        if (forget) forget(uid);
    // The server's own files for the person (meditation audio and the like).
    if (!ctx->dataDirectory.isEmpty())
        for (const char *area : {"meditations"}) QDir(ctx->dataDirectory + u'/' + QLatin1String(area) + u'/' + uid).removeRecursively();

    co_return Reply::json({{"success", true},
                           {"deleted_documents", purge->removed},
                           {"anonymised_posts", purge->anonymised},
                           {"deleted_files", objects}});
}

// The person's avatars: their own copies and the shared documents that name them as owner.
QList<std::pair<QString, CloudMap>> avatarsOf(ServerContext *ctx, const QString &uid) {
    QList<std::pair<QString, CloudMap>> out;
    QSet<QString> seen;
    const QString own = QStringLiteral("users/%1/avatars/").arg(uid);
    for (const DocPtr &doc : core(ctx).adminDump(QStringLiteral("users/%1/avatars").arg(uid))) {
        const QString id = doc->path.mid(own.size());
        if (id.isEmpty() || id.contains(u'/') || seen.contains(id)) continue;
        seen.insert(id);
        out.append({id, doc->data});
    }
    for (const DocPtr &doc : core(ctx).adminDump(QStringLiteral("avatars"))) {
        const QStringList segments = doc->path.split(u'/');
        if (segments.size() != 2 || seen.contains(segments.at(1)) || !ownedBy(doc->data, uid)) continue;
        seen.insert(segments.at(1));
        out.append({segments.at(1), doc->data});
    }
    return out;
}

// Days of the last 30 with journal entries (day documents are keyed by their date).
int journalDays(ServerContext *ctx, const QString &uid) {
    const QDate today = QDateTime::fromMSecsSinceEpoch(platform::Clock::current().now().millis()).date();
    const QString prefix = QStringLiteral("users/%1/journal_entries/").arg(uid);
    int days = 0;
    for (const DocPtr &doc : core(ctx).adminDump(prefix.chopped(1))) {
        const QString key = doc->path.mid(prefix.size());
        if (key.contains(u'/')) continue;
        const QDate day = QDate::fromString(key.left(10), Qt::ISODate);
        if (!day.isValid() || day > today || day.daysTo(today) >= 30) continue;
        ++days;
    }
    return days;
}

QCoro::Task<Reply> reach(ServerContext *ctx, Request r) {
    Json avatars = Json::array();
    const int days = journalDays(ctx, r.uid);
    for (const auto &[id, data] : avatarsOf(ctx, r.uid)) {
        avatars.push_back({{"avatar_id", id.toStdString()},
                           {"journal_days_30", days},
                           {"level", AccountEndpoints::levelForDays(days).toStdString()},
                           {"limited", false}});
    }
    const CloudMap user = [&] {
        const DocPtr doc = core(ctx).adminRead(QStringLiteral("users/") + r.uid);
        return doc ? doc->data : CloudMap();
    }();
    const QString sharing = user.value(QStringLiteral("location_sharing")).toString();
    co_return Reply::json({{"real_person", {{"status", "not_yet"}, {"location_sharing", sharing.isEmpty() ? "off" : sharing.toStdString()}}},
                           // Phones share location; this computer has none to report.
                           {"phones", Json::array()},
                           {"avatars", avatars},
                           {"markers", Json::array({{{"id", "lived_days"},
                                                     {"label", "Lived-in days"},
                                                     {"detail", "Days in the last 30 with location from this phone"}}})}});
}

QCoro::Task<Reply> moderation(ServerContext *ctx, Request r) {
    const DocPtr user = core(ctx).adminRead(QStringLiteral("users/") + r.uid);
    const CloudMap standing = user ? user->data.value(QStringLiteral("moderation")).toMap() : CloudMap();
    const QString state = standing.value(QStringLiteral("state")).toString().trimmed().toLower();
    const int days = journalDays(ctx, r.uid);
    co_return Reply::json({{"state", state.isEmpty() ? "ok" : state.toStdString()},
                           {"message", standing.value(QStringLiteral("message")).toString().toStdString()},
                           {"reason_text", standing.value(QStringLiteral("reason_text")).toString().toStdString()},
                           {"level", AccountEndpoints::levelForDays(days).toStdString()},
                           {"limited", false},
                           // No daily limits are kept on this computer.
                           {"allowance", Json::object()}});
}

QString nameOf(ServerContext *ctx, const QString &userId, const CloudMap &block) {
    const QString avatarId = block.value(QStringLiteral("avatarId")).toString();
    if (!avatarId.isEmpty() && !avatarId.contains(u'/'))
        if (const DocPtr avatar = core(ctx).adminRead(QStringLiteral("avatars/") + avatarId)) {
            const QString name = avatar->data.value(QStringLiteral("name")).toString().trimmed();
            if (!name.isEmpty()) return name;
        }
    if (const DocPtr user = core(ctx).adminRead(QStringLiteral("users/") + userId)) return platform::cloud::displayNameOf(user->data);
    return {};
}

QCoro::Task<Reply> blocks(ServerContext *ctx, Request r) {
    const QString mine = QStringLiteral("users/%1/blocked_users/").arg(r.uid);
    Json blocked = Json::array();
    QSet<QString> hidden;
    for (const DocPtr &doc : core(ctx).adminDump(mine.chopped(1))) {
        const QString userId = doc->path.mid(mine.size());
        if (userId.isEmpty() || userId.contains(u'/')) continue;
        hidden.insert(userId);
        blocked.push_back({{"userId", userId.toStdString()},
                           {"name", nameOf(ctx, userId, doc->data).toStdString()},
                           {"avatarId", doc->data.value(QStringLiteral("avatarId")).toString().toStdString()}});
    }
    // Blocking hides both ways: those who blocked this person are hidden from them too.
    for (const DocPtr &doc : core(ctx).adminDump(QStringLiteral("users"))) {
        const QStringList segments = doc->path.split(u'/');
        if (segments.size() == 4 && segments.at(2) == QLatin1String("blocked_users") && segments.at(3) == r.uid)
            hidden.insert(segments.at(1));
    }
    Json hiddenList = Json::array();
    for (const QString &id : hidden) hiddenList.push_back(id.toStdString());
    co_return Reply::json({{"hidden", hiddenList}, {"blocked", blocked}});
}

QCoro::Task<Reply> unblock(ServerContext *ctx, Request r) {
    const QString userId = r.params.value(QStringLiteral("userId"));
    if (userId.isEmpty() || userId.contains(u'/') || userId == QLatin1String(".") || userId == QLatin1String(".."))
        co_return Reply::detail(400, QStringLiteral("The path needs the blocked person's user id."));
    const QString path = QStringLiteral("users/%1/blocked_users/%2").arg(r.uid, userId);
    if (!core(ctx).adminRead(path)) co_return Reply::detail(404, QStringLiteral("That person is not blocked."));
    core(ctx).adminWrite({Mutation::remove(path)});
    co_return Reply::json({{"unblocked", userId.toStdString()}});
}

// The computer's time zone as the app reports it once a run; kept so the person's jobs and
// messages can be timed in local time.
QCoro::Task<Reply> reportTimezone(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    const QString zone = body ? json::string(*body, "timezone").trimmed() : QString();
    if (zone.isEmpty() || zone.size() > 64 || !QTimeZone::isTimeZoneIdAvailable(zone.toUtf8()))
        co_return Reply::detail(400, QStringLiteral("The report needs an IANA time-zone name, such as Europe/Paris."));
    const Json stored{{"timezone", toStd(zone)}, {"updated_at", toStd(platform::now().toDateTime().toUTC().toString(Qt::ISODateWithMs))}};
    core(ctx).adminWrite({Mutation::set(QStringLiteral("users/%1/settings/timezone").arg(r.uid), CloudMap::fromJson(stored), false)});
    co_return Reply::json(Json{{"success", true}, {"timezone", toStd(zone)}});
}

QCoro::Task<Reply> noPayments(Request) {
    co_return Reply::detail(501, QStringLiteral("Earnings and sales need the hosted payments service, which this computer does not run."));
}

QCoro::Task<Reply> noCalls(Request) {
    co_return Reply::detail(501, QStringLiteral("Phone calls need the hosted calling service, which this computer does not run."));
}

} // namespace account_routes

QString AccountEndpoints::levelForDays(int journalDays) {
    if (journalDays >= 20) return QStringLiteral("trusted");
    if (journalDays >= 7) return QStringLiteral("verified");
    return QStringLiteral("new");
}

void AccountEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace account_routes;
    ServerContext *ctx = &context;
    // Made in place: the purge goes on in rounds only while the server stands.
    auto standing = std::make_shared<DrawingsOwner>(ctx);
    routes.add("DELETE", "/users/account", Access::Person, [standing](Request r) { return deleteAccount(standing->drawings, std::move(r)); });
    routes.add("POST", "/users/me/timezone", Access::Person, [ctx](Request r) { return reportTimezone(ctx, std::move(r)); }).jsonBody = true;
    routes.add("GET", "/api/v1/reach/me", Access::Person, [ctx](Request r) { return reach(ctx, std::move(r)); });
    routes.add("GET", "/api/v1/moderation/me", Access::Person, [ctx](Request r) { return moderation(ctx, std::move(r)); });
    routes.add("GET", "/api/v1/blocks", Access::Person, [ctx](Request r) { return blocks(ctx, std::move(r)); });
    routes.add("DELETE", "/api/v1/blocks/{userId}", Access::Person, [ctx](Request r) { return unblock(ctx, std::move(r)); });
    for (const char *path : {"/api/v2/referral/generate-link", "/api/v2/referral/payout-profile"}) {
        routes.add("POST", QString::fromLatin1(path), Access::Person, noPayments);
        routes.add("GET", QString::fromLatin1(path), Access::Person, noPayments);
        routes.add("PUT", QString::fromLatin1(path), Access::Person, noPayments);
    }
    routes.add("GET", "/api/v2/referral/stats/{period}", Access::Person, noPayments);
    routes.add("GET", "/api/v2/referral/stats", Access::Person, noPayments);
    routes.add("GET", "/api/calls/me", Access::Person, noCalls);
    routes.add("POST", "/api/calls/me", Access::Person, noCalls);
    routes.add("POST", "/api/calls/consent", Access::Person, noCalls);
}

} // namespace qh::server
