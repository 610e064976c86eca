/*
 * Answers GET requests for stored objects from the files on disk. For each request, handle()
 * splits the raw target into bucket and object path, reads the object's row through lookUp(), and
 * admits the caller by public flag, public prefix or token. It then sends either a small JSON
 * description or the file in chunks. Request threads share the configuration, which is not written
 * after the constructor, and one atomic flag; each lookup opens its own database connection, so no
 * locking is needed here.
 */
#include "platform/cloud/storage/download_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>

#include "platform/cloud/storage/storage_path.h"
#include "platform/http/embedded_server.h"
#include "platform/json.h"
#include "platform/postgres/postgres.h"
#include "platform/sqlite/sqlite.h"

namespace qh::platform::cloud {

namespace {

// The status goes out twice, as the HTTP status and inside the body, such as
// {"error":{"code":404,"message":"Not Found."}}.
void sendError(http::Response &res, int status, const char *message) {
    res.setStatus(status);
    res.setContent(dumpJson(Json{{"error", {{"code", status}, {"message", message}}}}).toStdString(),
                   "application/json; charset=utf-8");
}

// An absent cache control or public flag is an empty string here, which handle() reads as no
// header and not flagged public.
struct ObjectRow {
    QString contentType;
    QString cacheControl;
    QString publicFlag;
    QString token;
};

// Returns nullopt when the index has no such object. A database failure leaves as an exception
// instead, which handle() answers with 500, so a broken index is not reported as a missing object.
std::optional<ObjectRow> lookUp(const DownloadServer::Config &config, const QString &bucket, const QString &path) {
    QString customText;
    ObjectRow row;
    // Both queries select the same four columns in the same order, so indexes 0 to 3 must keep one
    // meaning across the two branches.
    if (!config.store.isEmpty()) {
        postgres::Connection conn(config.store);
        const postgres::Result r = conn.query("SELECT content_type, cache_control, custom, token FROM storage_objects"
                                              " WHERE bucket = $1 AND path = $2",
                                              postgres::Params::of(bucket, path));
        if (r.rows() == 0) return std::nullopt;
        row = {r.text(0, 0), r.isNull(0, 1) ? QString() : r.text(0, 1), QString(), r.text(0, 3)};
        customText = r.text(0, 2);
    } else {
        sqlite::Database db(config.indexPath, /*readOnly=*/true);
        auto q = db.prepare("SELECT content_type, cache_control, custom, token FROM objects WHERE bucket = ? AND path = ?");
        q.bindAll(bucket, path);
        if (!q.step()) return std::nullopt;
        row = {q.text(0), q.isNull(1) ? QString() : q.text(1), QString(), q.text(3)};
        customText = q.text(2);
    }
    const Json custom = parseJson(customText.toUtf8());
    // The flag counts when it is a JSON string: {"public":"true"} is passed on, while
    // {"public":true} leaves publicFlag empty.
    if (custom.is_object() && custom.contains("public") && custom["public"].is_string())
        row.publicFlag = fromStd(custom["public"].get<std::string>());
    return row;
}

} // namespace

struct DownloadServer::Impl {
    Config config;
    std::atomic<bool> ignoreRange{false};
    // Last: its request threads read the fields above until it has stopped.
    std::unique_ptr<http::EmbeddedServer> server;

    void handle(const http::Request &req, http::Response &res) {
        if (ignoreRange) req.ignoreRanges();
        // The server decodes req.path, which would turn %2F into a separator: parse the raw target.
        static const QRegularExpression route(QStringLiteral("^[^?#]*/v0/b/([^/?#]+)/o/([^/?#]+)(?:[?#]|$)"));
        // For /v0/b/my-bucket/o/a%2Fb.png?alt=media the captures are my-bucket and a%2Fb.png, and
        // the second decodes to a/b.png. With an unescaped slash in the object part the pattern
        // does not match and the answer is 404.
        const auto match = route.match(QString::fromStdString(req.target()));
        if (!match.hasMatch()) return sendError(res, 404, "Not Found.");
        const QString bucket = QUrl::fromPercentEncoding(match.captured(1).toUtf8());
        const QString encoded = match.captured(2);
        const QString decoded = QUrl::fromPercentEncoding(encoded.toUtf8());
        const auto path = StoragePath::normalize(decoded);
        // normalize() trims outer slashes, so comparing its result with the input refuses
        // spellings such as "a/b/" instead of serving them as "a/b".
        if (!StoragePath::isValidBucket(bucket) || !path || path->isEmpty() || *path != decoded)
            return sendError(res, 400, "Invalid object path.");

        std::optional<ObjectRow> row;
        try {
            row = lookUp(config, bucket, *path);
        } catch (const std::exception &) {
            return sendError(res, 500, "Index unavailable.");
        }
        if (!row) return sendError(res, 404, "Not Found.");
        const QString token = QString::fromStdString(req.param("token"));
        // The empty check matters: without it, a request that carries no token would match a row
        // whose token is empty.
        const bool allowed = StoragePath::isPublic(*path, row->publicFlag, config.publicPrefixes)
            || (!token.isEmpty() && token == row->token);
        if (!allowed) return sendError(res, 403, "Permission denied.");

        if (req.param("alt") != "media") {
            Json meta = {{"bucket", toStd(bucket)}, {"name", toStd(*path)}, {"contentType", toStd(row->contentType)}};
            res.setContent(dumpJson(meta).toStdString(), "application/json; charset=utf-8");
            return;
        }

        // Canonical paths have symbolic links and dots resolved, and are empty when nothing exists
        // there.
        const QString bucketDir = QFileInfo(QDir(config.storageRoot).filePath(bucket)).canonicalFilePath();
        const QFileInfo info(QDir(config.storageRoot).filePath(bucket + '/' + *path));
        const QString file = info.canonicalFilePath();
        // The file must still lie in its bucket's folder after links are resolved. The added slash
        // keeps a folder named "pics" from also covering "pics-old".
        if (bucketDir.isEmpty() || file.isEmpty() || !file.startsWith(bucketDir + '/') || !info.isFile())
            return sendError(res, 404, "Not Found.");
        // Shared, because the content provider below holds the open file after handle() has
        // returned.
        auto handle = std::make_shared<QFile>(file);
        if (!handle->open(QIODevice::ReadOnly)) return sendError(res, 404, "Not Found.");

        if (!row->cacheControl.isEmpty()) res.setHeader("Cache-Control", row->cacheControl.toStdString());
        res.setHeader("Accept-Ranges", ignoreRange ? "none" : "bytes");
        res.setContentProvider(size_t(handle->size()), row->contentType.toStdString(),
                               [handle](size_t offset, size_t length, http::Sink &sink) {
                                   if (!handle->seek(qint64(offset))) return false;
                                   // Hands over at most 64 KiB per call however large the
                                   // requested length is, which keeps memory per download small.
                                   // Returning false, as when the file has become shorter than its
                                   // announced size, reports failure to the server.
                                   const QByteArray chunk = handle->read(qint64(std::min<size_t>(length, 64 * 1024)));
                                   if (chunk.isEmpty()) return false;
                                   return sink.write(chunk.constData(), size_t(chunk.size()));
                               });
    }
};

// The route captures a raw Impl pointer, which stays valid because Impl lives on the heap and owns
// the server. The configuration has to be in place before listen(), since requests may arrive from
// then on.
DownloadServer::DownloadServer(Config config) : _impl(std::make_unique<Impl>()) {
    _impl->config = std::move(config);
    Impl *impl = _impl.get();
    http::ServerConfig server;
    server.threads = 4;
    // One request per connection: a kept-alive idle connection would hold up shutdown.
    server.keepAliveMaxCount = 1;
    // The accept loop notices stop() only between waits.
    server.idleIntervalMicros = 10000;
    // Matches each GET path, so unknown addresses also reach handle() and get its JSON 404.
    server.routes.push_back({http::Route::Method::Get, R"(.*)",
                             [impl](const http::Request &req, http::Response &res) { impl->handle(req, res); }});
    impl->server = std::make_unique<http::EmbeddedServer>(std::move(server));
    const int wanted = impl->config.port;
    // A wanted port of 0 or outside 1 to 65535 is not tried; a valid one that cannot be bound
    // falls through to a port the system picks.
    if (wanted <= 0 || wanted > 65535 || impl->server->listen(wanted) == 0) impl->server->listen(0);
}

DownloadServer::~DownloadServer() { _impl->server->stop(); }

int DownloadServer::port() const { return _impl->server->port(); }

void DownloadServer::setIgnoreRange(bool ignore) { _impl->ignoreRange = ignore; }

} // namespace qh::platform::cloud
