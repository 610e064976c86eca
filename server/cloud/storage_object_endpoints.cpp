/*
 * Answers the calls that write, describe, link, list, delete and download stored objects. The
 * signed-in calls on one object take its bucket and path from the query through targetOf, then ask
 * ownedBy or mayRead, and only then touch the storage; that order is what keeps people apart.
 * Downloads take the path from the URL's segments and are granted by a public path or a matching
 * token. Ownership is read from the text of the path alone by ownerOf, which ownerOfLink also
 * applies to whole links. Nothing is kept here between calls.
 */
#include "server/cloud/storage_object_endpoints.h"

#include <QCryptographicHash>
#include <algorithm>
#include <QFile>
#include <QSaveFile>
#include <QUrlQuery>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_path.h"
#include "platform/os/owner_only.h"
#include "server/http_types.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace cloud = platform::cloud;
using cloud::CloudException;

namespace storage_object_routes {

Reply refusal(int status, const QString &code, const QString &detail) {
    return Reply::json(status, Json{{"code", toStd(code)}, {"detail", toStd(detail)}});
}

Reply refusal(const CloudException &e) {
    // Any code other than these two is answered as 400; the storage's own code and message go on
    // to the caller in the body.
    const int status = e.code() == QLatin1String("object-not-found") ? 404
        : e.code() == cloud::codes::PermissionDenied ? 403 : 400;
    return refusal(status, e.code(), e.message());
}

struct Target {
    QString bucket;
    QString path;
};

// The bucket and object path a call names; nullopt for a path the storage would refuse.
std::optional<Target> targetOf(cloud::CloudStorage &storage, const Request &r) {
    QString bucket = r.query.queryItemValue(QStringLiteral("bucket"), QUrl::FullyDecoded);
    // A call that names no bucket means the storage's default one.
    if (bucket.isEmpty()) bucket = storage.bucket();
    const QString raw = r.query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
    const auto path = cloud::StoragePath::normalize(raw);
    // A path that normalizing would change is refused, not corrected: the ownership check and the
    // storage then work on exactly the string the caller sent.
    if (!cloud::StoragePath::isValidBucket(bucket) || !path || path->isEmpty() || *path != raw) return std::nullopt;
    return Target{bucket, *path};
}

Reply badPath() {
    return refusal(400, cloud::codes::InvalidArgument, QStringLiteral("The object path is not allowed."));
}

Reply notYours() {
    return refusal(403, cloud::codes::PermissionDenied, QStringLiteral("This object belongs to someone else."));
}

// Reading is wider than writing: a public object is open to any signed-in person, while put and
// remove ask ownedBy alone.
bool mayRead(cloud::CloudStorage &storage, const QString &path, const QString &uid) {
    return StorageObjectEndpoints::ownedBy(path, uid) || storage.isPublic(path);
}

QCoro::Task<Reply> put(ServerContext *ctx, Request r) {
    cloud::CloudStorage &storage = ctx->cloud->storage();
    const auto target = targetOf(storage, r);
    if (!target) co_return badPath();
    if (!StorageObjectEndpoints::ownedBy(target->path, r.uid)) co_return notYours();
    const cloud::SettableMetadata settable = cloud::SettableMetadata::fromJson(
        parseJson(r.query.queryItemValue(QStringLiteral("metadata"), QUrl::FullyDecoded).toUtf8()));
    try {
        // QSaveFile writes beside the target and replaces it at commit, so a failure in any step
        // of this chain leaves an object already stored there as it was. The permissions are set
        // before the body is written, so the bytes are never in the file under wider ones.
        QSaveFile file(storage.objectFile(target->bucket, target->path));
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(platform::os::OwnerOnly::kFile)
            || file.write(r.body) != r.body.size() || !file.commit())
            co_return refusal(500, cloud::codes::Unknown, QStringLiteral("The object cannot be written."));
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(r.body, QCryptographicHash::Md5).toBase64());
        // The record is made after the commit, so it never describes bytes that did not reach the
        // disk.
        co_return Reply::json(storage.recordObject(target->bucket, target->path, r.body.size(), md5, settable).toJson());
    } catch (const CloudException &e) {
        co_return refusal(e);
    }
}

QCoro::Task<Reply> metadata(ServerContext *ctx, Request r) {
    cloud::CloudStorage &storage = ctx->cloud->storage();
    const auto target = targetOf(storage, r);
    if (!target) co_return badPath();
    if (!mayRead(storage, target->path, r.uid)) co_return notYours();
    try {
        const cloud::StorageMetadata m = co_await storage.metadata(target->bucket, target->path);
        co_return Reply::json(m.toJson());
    } catch (const CloudException &e) {
        co_return refusal(e);
    }
}

QCoro::Task<Reply> url(ServerContext *ctx, Request r) {
    cloud::CloudStorage &storage = ctx->cloud->storage();
    const auto target = targetOf(storage, r);
    if (!target) co_return badPath();
    if (!mayRead(storage, target->path, r.uid)) co_return notYours();
    try {
        // The storage's own link, moved under the origin the apps reach this server at.
        const QUrl local(co_await storage.downloadUrl(target->bucket, target->path));
        QUrl served(ctx->origin);
        // Path and query are read and set in encoded form, so an object path kept as one segment
        // ("users%2Fu1%2Fa.png") does not fall apart into folders. The query goes along because
        // the download route looks for the token there.
        served.setPath(local.path(QUrl::FullyEncoded), QUrl::StrictMode);
        served.setQuery(local.query(QUrl::FullyEncoded), QUrl::StrictMode);
        co_return Reply::json(Json{{"url", toStd(served.toString(QUrl::FullyEncoded))}});
    } catch (const CloudException &e) {
        co_return refusal(e);
    }
}

// Being able to read an object is not enough to delete it: a public one is still removed by its
// owner only.
QCoro::Task<Reply> remove(ServerContext *ctx, Request r) {
    cloud::CloudStorage &storage = ctx->cloud->storage();
    const auto target = targetOf(storage, r);
    if (!target) co_return badPath();
    if (!StorageObjectEndpoints::ownedBy(target->path, r.uid)) co_return notYours();
    try {
        co_await storage.remove(target->bucket, target->path);
        co_return Reply::json(Json{{"ok", true}});
    } catch (const CloudException &e) {
        co_return refusal(e);
    }
}

// Objects the caller may not read are left out silently, so a prefix inside another person's
// folder gives a shorter or empty list, not a 403.
QCoro::Task<Reply> list(ServerContext *ctx, Request r) {
    cloud::CloudStorage &storage = ctx->cloud->storage();
    QString bucket = r.query.queryItemValue(QStringLiteral("bucket"), QUrl::FullyDecoded);
    if (bucket.isEmpty()) bucket = storage.bucket();
    const QString prefix = r.query.queryItemValue(QStringLiteral("prefix"), QUrl::FullyDecoded);
    if (!cloud::StoragePath::isValidBucket(bucket)) co_return badPath();
    Json items = Json::array();
    // Whatever the prefix, only what the person may read is listed.
    for (const cloud::StorageMetadata &m : storage.objectsUnder(bucket, prefix))
        if (mayRead(storage, m.fullPath, r.uid)) items.push_back(m.toJson());
    co_return Reply::json(Json{{"items", std::move(items)}});
}

// One "bytes=a-b" range of a size, as [first, last]; nullopt for none or one this does not serve.
std::optional<std::pair<qint64, qint64>> rangeOf(const QByteArray &header, qint64 size) {
    // nullopt is not an error for the caller: download then sends the whole file. Several ranges
    // in one header, another unit and an empty file all end that way.
    if (!header.startsWith("bytes=") || header.contains(',') || size == 0) return std::nullopt;
    const QByteArray spec = header.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0) return std::nullopt;
    bool okFirst = true, okLast = true;
    const QByteArray a = spec.left(dash), b = spec.mid(dash + 1);
    qint64 first = 0, last = size - 1;
    // "bytes=-50" asks for the last 50 bytes: of 200 that is [150, 199]. A suffix longer than the
    // file starts at 0.
    if (a.isEmpty()) {
        const qint64 suffix = b.toLongLong(&okLast);
        if (!okLast || suffix <= 0) return std::nullopt;
        first = std::max<qint64>(0, size - suffix);
    } else {
        first = a.toLongLong(&okFirst);
        // An open end keeps the last byte, and an end past the file is cut to it: "bytes=100-999"
        // of 200 bytes gives [100, 199].
        if (!b.isEmpty()) last = std::min(b.toLongLong(&okLast), size - 1);
    }
    // A start past the end is caught here too: "bytes=200-" of 200 bytes has first 200 and last
    // 199.
    if (!okFirst || !okLast || first < 0 || first > last) return std::nullopt;
    return std::make_pair(first, last);
}

QCoro::Task<Reply> download(ServerContext *ctx, Request r) {
    cloud::CloudStorage &storage = ctx->cloud->storage();
    const QString bucket = r.params.value(QStringLiteral("bucket"));
    QStringList parts;
    // The matched pattern fills p0, p1 and so on without gaps, so the first empty one ends the
    // path. A pattern of three folders gives p0 to p2.
    for (int i = 0; i < StorageObjectEndpoints::MaxDepth; ++i) {
        const QString part = r.params.value(QStringLiteral("p%1").arg(i));
        if (part.isEmpty()) break;
        parts << part;
    }
    const QString path = parts.join(u'/');
    const auto normal = cloud::StoragePath::normalize(path);
    // The same rule as in targetOf: the joined path must already be in its normal form, since the
    // token and the file are looked up by it.
    if (!cloud::StoragePath::isValidBucket(bucket) || !normal || *normal != path || path.isEmpty())
        co_return Reply::detail(400, QStringLiteral("The object path is not allowed."));
    const QString token = r.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // The link's token is what grants it, as on the storage's own server; public objects need none.
    if (!storage.isPublic(path) && !storage.tokenMatches(bucket, path, token))
        co_return Reply::detail(403, QStringLiteral("This link does not open the object."));
    cloud::StorageMetadata m;
    // A missing record and a missing file both answer 404; the record is needed first for the
    // content type and cache header.
    try {
        m = co_await storage.metadata(bucket, path);
    } catch (const CloudException &) {
        co_return Reply::detail(404, QStringLiteral("No such object."));
    }
    QFile file(storage.objectFile(bucket, path));
    if (!file.open(QIODevice::ReadOnly)) co_return Reply::detail(404, QStringLiteral("No such object."));
    const qint64 size = file.size();
    Reply reply;
    reply.contentType = m.contentType.toUtf8();
    reply.withHeader("Accept-Ranges", "bytes");
    if (m.cacheControl) reply.withHeader("Cache-Control", m.cacheControl->toUtf8());
    if (const auto range = rangeOf(r.header("Range"), size)) {
        file.seek(range->first);
        reply.status = 206;
        // Both ends of the range are inclusive, hence the 1: [100, 199] reads 100 bytes.
        reply.body = file.read(range->second - range->first + 1);
        reply.withHeader("Content-Range", QByteArray("bytes ") + QByteArray::number(range->first) + '-'
                                              + QByteArray::number(range->second) + '/' + QByteArray::number(size));
    } else {
        reply.body = file.readAll();
    }
    co_return reply;
}

} // namespace storage_object_routes

// Decides by the shape of the path, without asking whether the object exists. "users/u1/a.png" and
// "u1/avatars/7/cover.png" both belong to u1; "users/a.png" names an area but no person's folder,
// so it belongs to nobody.
QString StorageObjectEndpoints::ownerOf(const QString &path) {
    // The folders the apps and the server upload into, each holding one folder per person
    // ("music/<uid>/<avatar>/…" is the songs' older layout, still read).
    static const QStringList kAreas{
        QStringLiteral("users"),           QStringLiteral("agent_avatars"),      QStringLiteral("agent_chat_images"),
        QStringLiteral("agent_chat_media"), QStringLiteral("avatars"),           QStringLiteral("temp_avatars"),
        QStringLiteral("videos"),          QStringLiteral("music_cover_images"), QStringLiteral("user_selfies"),
        QStringLiteral("journal_images"),  QStringLiteral("journal_videos"),     QStringLiteral("post_images"),
        QStringLiteral("post_videos"),     QStringLiteral("voice_samples"),      QStringLiteral("music")};
    const QStringList segments = path.split(u'/');
    // split keeps empty parts, so a leading, trailing or doubled slash is refused here along with
    // dot segments; otherwise the segment taken as owner might not be the folder the path really
    // leads to.
    if (segments.size() < 2 || segments.contains(QStringLiteral("..")) || segments.contains(QStringLiteral("."))
        || segments.contains(QString()))
        return {};
    // "<area>/<uid>/…" is the uid's; anything else is its first folder's, a person's own root
    // ("<uid>/avatars/<id>/cover_…"). Never both: "<V>/<B>/…" is V's alone.
    if (kAreas.contains(segments.at(0))) return segments.size() >= 3 ? segments.at(1) : QString();
    return segments.at(0);
}

QString StorageObjectEndpoints::ownerOfLink(const QString &link, const QList<QUrl> &bases) {
    const QUrl u(link.trimmed(), QUrl::StrictMode);
    // A link with a user name or password before the host is turned away, as is any scheme but
    // http and https.
    if (!u.isValid() || !u.userInfo().isEmpty() || (u.scheme() != u"https" && u.scheme() != u"http")) return {};
    const auto portOf = [](const QUrl &url) { return url.port(url.scheme() == u"https" ? 443 : 80); };
    for (const QUrl &base : bases) {
        if (!base.isValid() || base.scheme() != u.scheme() || base.host().compare(u.host(), Qt::CaseInsensitive) != 0 ||
            portOf(base) != portOf(u))
            continue;
        // A base may have a path of its own: one ending in "/app/" gives the prefix "/app/v0/b/".
        // Trailing slashes go first so that none is doubled.
        QString prefix = base.path(QUrl::FullyEncoded);
        while (prefix.endsWith(u'/')) prefix.chop(1);
        prefix += QStringLiteral("/v0/b/");
        const QString path = u.path(QUrl::FullyEncoded);
        if (!path.startsWith(prefix)) continue;
        // The object path is one encoded segment as links are made, or its folders as the
        // download route also takes them.
        const QStringList parts = path.mid(prefix.size()).split(u'/');
        // What remains is bucket, "o" and at least one part of the object path. A mismatch moves
        // on to the next base and does not end the search.
        if (parts.size() < 3 || parts.at(1) != u"o") continue;
        if (!cloud::StoragePath::isValidBucket(QUrl::fromPercentEncoding(parts.at(0).toUtf8()))) continue;
        QStringList folders;
        // Decoding comes after the split, so "users%2Fu1%2Fa.png" and "users/u1/a.png" join to the
        // same object path and get the same owner.
        for (qsizetype i = 2; i < parts.size(); ++i) folders << QUrl::fromPercentEncoding(parts.at(i).toUtf8());
        const QString object = folders.join(u'/');
        const auto normal = cloud::StoragePath::normalize(object);
        if (!normal || normal->isEmpty() || *normal != object) continue;
        return ownerOf(object);
    }
    return {};
}

bool StorageObjectEndpoints::ownedBy(const QString &path, const QString &uid) {
    // ownerOf answers empty for a path of nobody's; without the first test an empty uid would own
    // all of those.
    return !uid.isEmpty() && ownerOf(path) == uid;
}

void StorageObjectEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace storage_object_routes;
    // The handlers keep this pointer, so the context must outlive the route table.
    ServerContext *ctx = &context;
    routes.add("PUT", QStringLiteral("/cloud/v1/storage/objects"), Access::Person, [ctx](Request r) { return put(ctx, std::move(r)); });
    routes.add("DELETE", QStringLiteral("/cloud/v1/storage/objects"), Access::Person, [ctx](Request r) { return remove(ctx, std::move(r)); });
    routes.add("GET", QStringLiteral("/cloud/v1/storage/metadata"), Access::Person, [ctx](Request r) { return metadata(ctx, std::move(r)); });
    routes.add("GET", QStringLiteral("/cloud/v1/storage/url"), Access::Person, [ctx](Request r) { return url(ctx, std::move(r)); });
    routes.add("GET", QStringLiteral("/cloud/v1/storage/list"), Access::Person, [ctx](Request r) { return list(ctx, std::move(r)); });
    // The path's folders arrive as segments of their own: one pattern per depth.
    QString pattern = QStringLiteral("/v0/b/{bucket}/o");
    // The pattern grows by one folder a turn, from "/o/{p0}" to sixteen of them. These routes are
    // public because download itself decides who gets the object.
    for (int i = 0; i < MaxDepth; ++i) {
        pattern += QStringLiteral("/{p%1}").arg(i);
        routes.add("GET", pattern, Access::Public, [ctx](Request r) { return download(ctx, std::move(r)); });
    }
}

} // namespace qh::server
