/*
 * Answers a signed-in person's questions about their storage: how much they use, whether an upload
 * still fits, what kind of file an object is, and which leftovers can go. Usage is computed afresh
 * from the bucket listing, never from a stored counter; the ledger documents in the database only
 * add a category to an object. Room for coming uploads is held in memory in a ledger that the
 * reserve and release routes share. The usual order is reserve, upload, attest, then release,
 * because attesting looks the object up in the bucket and a reservation counts until it is
 * released or expires.
 */
#include "server/account/storage_endpoints.h"

#include <QCryptographicHash>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <map>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/cloud/storage_object_endpoints.h"
#include "server/http_types.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::detail::Mutation;

namespace storage_routes {

constexpr auto kReservationLife = std::chrono::hours(1);

struct Reservation {
    QString uid;
    std::int64_t bytes = 0;
    platform::Timestamp expires;
};

// Reservations live as long as the server: an upload that never attests gives its room back
// after an hour.
struct Ledger {
    // Keyed by the id handed to the client. The owner is kept in the value, so the id alone is not
    // enough to release a reservation.
    std::map<QString, Reservation> reservations;

    // Sums one person's reservations and, on the same pass, drops the expired ones of everybody.
    // There is no timer: stale entries stay in the map until somebody's next reserve call gets
    // here.
    std::int64_t outstanding(const QString &uid) {
        const platform::Timestamp now = platform::Clock::current().now();
        std::int64_t sum = 0;
        for (auto it = reservations.begin(); it != reservations.end();) {
            if (it->second.expires < now) {
                // erase returns the next iterator; incrementing the erased one would be undefined,
                // hence the loop header without a step.
                it = reservations.erase(it);
                continue;
            }
            if (it->second.uid == uid) sum += it->second.bytes;
            ++it;
        }
        return sum;
    }
};

cloud::detail::DbCore &core(ServerContext *ctx) { return ctx->adminDb(); }

QString ledgerPath(const QString &uid) { return QStringLiteral("users/%1/storage_ledger").arg(uid); }

// Object paths contain slashes, which would split a document path into more levels. The hex digest
// is one segment of fixed length, and the same object always maps to the same entry, so attesting
// twice replaces the entry instead of adding one.
QString entryPath(const QString &uid, const QString &objectPath) {
    const QByteArray digest = QCryptographicHash::hash(objectPath.toUtf8(), QCryptographicHash::Sha1).toHex();
    return ledgerPath(uid) + u'/' + QString::fromLatin1(digest);
}

// Attested categories by object path.
QHash<QString, QString> attestedCategories(ServerContext *ctx, const QString &uid) {
    QHash<QString, QString> out;
    for (const auto &doc : core(ctx).adminDump(ledgerPath(uid))) {
        // The path is read from the document's data because the document id is a digest and can't
        // be turned back into it.
        const QString path = doc->data.value(QStringLiteral("path")).toString();
        if (!path.isEmpty()) out.insert(path, doc->data.value(QStringLiteral("category")).toString());
    }
    return out;
}

struct Owned {
    cloud::StorageMetadata object;
    QString category;
};

// Walks the listing of the whole bucket and keeps what belongs to uid, so the cost grows with
// everyone's files, not just this person's. The category in the result is never empty: a missing
// or blank attested one falls back to the content type.
QList<Owned> ownedObjects(ServerContext *ctx, const QString &uid) {
    cloud::CloudStorage &storage = ctx->cloud->storage();
    const QHash<QString, QString> attested = attestedCategories(ctx, uid);
    QList<Owned> out;
    for (cloud::StorageMetadata &m : storage.objectsUnder(storage.bucket(), QString())) {
        if (!StorageObjectEndpoints::ownedBy(m.fullPath, uid)) continue;
        QString category = attested.value(m.fullPath).trimmed();
        if (category.isEmpty()) category = StorageEndpoints::categoryForType(m.contentType);
        // The metadata is moved out last, since the lines above still read its path and content
        // type.
        out.append({std::move(m), category});
    }
    return out;
}

std::int64_t billedBytes(const QList<Owned> &objects) {
    std::int64_t sum = 0;
    for (const Owned &o : objects) sum += o.object.size;
    return sum;
}

Json usageOf(const QList<Owned> &objects) {
    const std::int64_t billed = billedBytes(objects);
    const std::int64_t quota = StorageEndpoints::QuotaBytes;
    std::map<std::string, std::int64_t> byCategory;
    for (const Owned &o : objects) byCategory[o.category.toStdString()] += o.object.size;
    Json categories = Json::object();
    for (const auto &[key, bytes] : byCategory) categories[key] = bytes;
    const bool over = billed > quota;
    // Whole-number form of "at least 90%", without rounding. With a quota of 1000, 899 gives 8990
    // < 9000 and no warning, 900 to 1000 warn, and 1001 counts as over instead, so the two flags
    // are never both true.
    const bool soft = !over && billed * 10 >= quota * 9;
    std::string message;
    if (over) message = "You are over your storage limit. Delete files or free up space to keep uploading.";
    else if (soft) message = "You have used more than 90% of your storage.";
    return Json{{"billed_bytes", billed},
                {"quota_bytes", quota},
                {"available_bytes", std::max<std::int64_t>(0, quota - billed)},
                {"trashed_bytes", 0},
                {"over_quota", over},
                {"soft_limit_reached", soft},
                {"by_category", categories},
                {"message", message}};
}

// Gives an empty string when the body is not a JSON object, so callers need just one check for
// both a bad body and a blank field.
QString bodyText(const Request &r, const char *key) {
    const std::optional<Json> body = r.jsonObject();
    return body ? json::text(*body, key).trimmed() : QString();
}

QCoro::Task<Reply> usage(ServerContext *ctx, Request r) {
    co_return Reply::json({{"success", true}, {"usage", usageOf(ownedObjects(ctx, r.uid))}});
}

// A whole number of bytes no larger than the quota, read without a cast that could overflow:
// 1e300 or a negative size would otherwise turn into any number at all.
std::optional<std::int64_t> declaredBytes(const Json *declared) {
    constexpr std::int64_t most = StorageEndpoints::QuotaBytes;
    if (!declared) return std::nullopt;
    // Unsigned comes first because is_number_integer is true for unsigned values too, and one
    // above the signed range would wrap when read as int64. The comparison is done unsigned for
    // the same reason.
    if (declared->is_number_unsigned()) {
        const std::uint64_t n = declared->get<std::uint64_t>();
        return n <= std::uint64_t(most) ? std::optional<std::int64_t>(std::int64_t(n)) : std::nullopt;
    }
    if (declared->is_number_integer()) {
        const std::int64_t n = declared->get<std::int64_t>();
        return n >= 0 && n <= most ? std::optional<std::int64_t>(n) : std::nullopt;
    }
    if (declared->is_number_float()) {
        const double d = declared->get<double>();
        // These checks must precede the cast below, which is undefined for NaN, infinity or values
        // out of range. 2048.0 passes as 2048; 0.5 is refused.
        if (!std::isfinite(d) || d < 0 || d > double(most) || std::floor(d) != d) return std::nullopt;
        return std::int64_t(d);
    }
    return std::nullopt;
}

QCoro::Task<Reply> reserve(ServerContext *ctx, std::shared_ptr<Ledger> ledger, Request r) {
    const std::optional<Json> body = r.jsonObject();
    const std::optional<std::int64_t> declared = declaredBytes(body ? json::member(*body, "declared_bytes") : nullptr);
    if (!declared)
        co_return Reply::detail(400, QStringLiteral("The request needs \"declared_bytes\": a whole number of bytes from 0 to %1.")
                                         .arg(StorageEndpoints::QuotaBytes));
    const std::int64_t bytes = *declared;
    // Stored bytes and promised bytes together. Nothing suspends between this sum and the
    // insertion below, so another request on the same event loop can't claim the same room in
    // between.
    const std::int64_t used = billedBytes(ownedObjects(ctx, r.uid)) + ledger->outstanding(r.uid);
    // Filling the quota exactly is allowed: with a quota of 1000, 600 stored and 300 reserved, a
    // request for 100 passes and one for 101 gets 402.
    if (used + bytes > StorageEndpoints::QuotaBytes)
        co_return Reply::json(402, {{"allowed", false}, {"detail", "Your storage is full."}});
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ledger->reservations[id] = {r.uid, bytes, platform::Timestamp::fromMicros(platform::Clock::current().now().micros() + std::chrono::microseconds(kReservationLife).count())};
    co_return Reply::json({{"allowed", true}, {"reservation_id", id.toStdString()}});
}

// An unknown, expired or foreign id gets the same success answer and changes nothing, so a client
// can repeat the call.
QCoro::Task<Reply> release(std::shared_ptr<Ledger> ledger, Request r) {
    const QString id = bodyText(r, "reservation_id");
    if (const auto it = ledger->reservations.find(id); it != ledger->reservations.end() && it->second.uid == r.uid)
        ledger->reservations.erase(it);
    co_return Reply::json({{"success", true}});
}

QCoro::Task<Reply> attest(ServerContext *ctx, Request r) {
    const QString path = bodyText(r, "path");
    if (path.isEmpty()) co_return Reply::detail(400, QStringLiteral("The request needs \"path\"."));
    if (!StorageObjectEndpoints::ownedBy(path, r.uid)) co_return Reply::detail(403, QStringLiteral("That object is not yours."));
    cloud::CloudStorage &storage = ctx->cloud->storage();
    const QList<cloud::StorageMetadata> found = storage.objectsUnder(storage.bucket(), path);
    // Only an exact match counts; another object listed under this path must not stand in for it.
    const auto object = std::find_if(found.begin(), found.end(), [&](const auto &m) { return m.fullPath == path; });
    if (object == found.end()) co_return Reply::detail(404, QStringLiteral("There is no such object."));
    CloudMap entry;
    entry.insert(QStringLiteral("path"), path);
    // Free text from the client. It shows up as a key in the usage answer, and a name that
    // isIntermediate knows makes the object eligible for clean-up.
    entry.insert(QStringLiteral("category"), bodyText(r, "category"));
    entry.insert(QStringLiteral("source"), bodyText(r, "source"));
    // The size comes from the bucket, not from the client. Billing doesn't read it back; usage
    // sums the objects themselves.
    entry.insert(QStringLiteral("bytes"), cloud::CloudValue(std::int64_t(object->size)));
    entry.insert(QStringLiteral("attestedAt"), cloud::CloudValue::serverTimestamp());
    core(ctx).adminWrite({Mutation::set(entryPath(r.uid, path), std::move(entry), false)});
    co_return Reply::json({{"success", true}});
}

// Removes the ledger entry and leaves the stored object alone. While that object exists it still
// counts towards usage, under the category of its content type.
QCoro::Task<Reply> forget(ServerContext *ctx, Request r) {
    const QString path = bodyText(r, "path");
    if (path.isEmpty()) co_return Reply::detail(400, QStringLiteral("The request needs \"path\"."));
    if (!StorageObjectEndpoints::ownedBy(path, r.uid)) co_return Reply::detail(403, QStringLiteral("That object is not yours."));
    const QString entry = entryPath(r.uid, path);
    if (core(ctx).adminRead(entry)) core(ctx).adminWrite({Mutation::remove(entry)});
    co_return Reply::json({{"success", true}});
}

QCoro::Task<Reply> cleanup(ServerContext *ctx, Request r) {
    cloud::CloudStorage &storage = ctx->cloud->storage();
    std::int64_t deleted = 0;
    std::int64_t freed = 0;
    std::vector<Mutation> forgotten;
    for (const Owned &o : ownedObjects(ctx, r.uid)) {
        if (!StorageEndpoints::isIntermediate(o.object.fullPath, o.category)) continue;
        try {
            co_await storage.remove(storage.bucket(), o.object.fullPath);
        } catch (const std::exception &) {
            continue;  // gone already, or held: the next clean-up tries again
        }
        ++deleted;
        freed += o.object.size;
        // Only reached once the object is gone. An entry left behind would give its old category
        // to a later object at the same path.
        const QString entry = entryPath(r.uid, o.object.fullPath);
        if (core(ctx).adminRead(entry)) forgotten.push_back(Mutation::remove(entry));
    }
    if (!forgotten.empty()) core(ctx).adminWrite(std::move(forgotten));
    co_return Reply::json({{"success", true}, {"deleted_count", deleted}, {"freed_bytes", freed}});
}

} // namespace storage_routes

// Decides what clean-up may delete: either the category or a folder on the path is enough, both
// compared without regard to case.
bool StorageEndpoints::isIntermediate(const QString &path, const QString &category) {
    static const QStringList kCategories = {QStringLiteral("scene_fragment"), QStringLiteral("narration_chunk"),
                                            QStringLiteral("temp_image"),     QStringLiteral("keyframe"),
                                            QStringLiteral("intermediate"),   QStringLiteral("temp")};
    static const QStringList kFolders = {QStringLiteral("tmp"), QStringLiteral("temp"), QStringLiteral("intermediate"),
                                         QStringLiteral("fragments"), QStringLiteral("keyframes")};
    if (kCategories.contains(category.toLower())) return true;
    const QStringList segments = path.split(u'/');
    // The last segment is the file name and is not tested: "a/tmp/b.png" matches, while a file
    // called "a/tmp" does not.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i)
        if (kFolders.contains(segments.at(i).toLower())) return true;
    return false;
}

// Looks at the part before the slash, so "image/png" gives "image"; an empty or other type becomes
// "document". None of these names is an intermediate category, so an object without an attested
// category is cleaned up by its folder alone.
QString StorageEndpoints::categoryForType(const QString &contentType) {
    const QString type = contentType.section(u'/', 0, 0).toLower();
    if (type == QLatin1String("image")) return QStringLiteral("image");
    if (type == QLatin1String("video")) return QStringLiteral("video");
    if (type == QLatin1String("audio")) return QStringLiteral("audio");
    return QStringLiteral("document");
}

void StorageEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace storage_routes;
    ServerContext *ctx = &context;
    // Both lambdas below must capture this same ledger, or a release would not find what reserve
    // stored. Their shared ownership keeps it alive after this function returns.
    auto ledger = std::make_shared<Ledger>();
    routes.add("GET", "/api/v2/storage/usage", Access::Person, [ctx](Request r) { return usage(ctx, std::move(r)); });
    routes.add("POST", "/api/v2/storage/reserve", Access::Person,
               [ctx, ledger](Request r) { return reserve(ctx, ledger, std::move(r)); });
    routes.add("POST", "/api/v2/storage/release", Access::Person, [ledger](Request r) { return release(ledger, std::move(r)); });
    routes.add("POST", "/api/v2/storage/attest", Access::Person, [ctx](Request r) { return attest(ctx, std::move(r)); });
    routes.add("POST", "/api/v2/storage/delete", Access::Person, [ctx](Request r) { return forget(ctx, std::move(r)); });
    routes.add("DELETE", "/users/storage-cleanup", Access::Person, [ctx](Request r) { return cleanup(ctx, std::move(r)); });
}

} // namespace qh::server
