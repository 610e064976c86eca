#include "platform/cloud/storage/download_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>
#include <httplib.h>
#include <thread>

#include "platform/cloud/storage/storage_path.h"
#include "platform/json.h"
#include "platform/sqlite/sqlite.h"

namespace qh::platform::cloud {

namespace {

void sendError(httplib::Response &res, int status, const char *message) {
    res.status = status;
    res.set_content(dumpJson(Json{{"error", {{"code", status}, {"message", message}}}}).toStdString(),
                    "application/json; charset=utf-8");
}

struct ObjectRow {
    QString contentType;
    QString cacheControl;
    QString publicFlag;
    QString token;
};

std::optional<ObjectRow> lookUp(const QString &indexPath, const QString &bucket, const QString &path) {
    sqlite::Database db(indexPath, /*readOnly=*/true);
    auto q = db.prepare("SELECT content_type, cache_control, custom, token FROM objects WHERE bucket = ? AND path = ?");
    q.bindAll(bucket, path);
    if (!q.step()) return std::nullopt;
    ObjectRow row{q.text(0), q.isNull(1) ? QString() : q.text(1), QString(), q.text(3)};
    const Json custom = parseJson(q.text(2).toUtf8());
    if (custom.is_object() && custom.contains("public") && custom["public"].is_string())
        row.publicFlag = fromStd(custom["public"].get<std::string>());
    return row;
}

} // namespace

struct DownloadServer::Impl {
    Config config;
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> ignoreRange{false};
    std::atomic<bool> listenReturned{false};
    int port = 0;

    void handle(const httplib::Request &req, httplib::Response &res) {
        if (ignoreRange) {
            // The request object is the server's own, non-const one; clearing its ranges is how
            // this server is told to answer the whole object.
            const_cast<httplib::Request &>(req).ranges.clear();
        }
        // The server decodes req.path, which would turn %2F into a separator: parse the raw target.
        static const QRegularExpression route(QStringLiteral("^[^?#]*/v0/b/([^/?#]+)/o/([^/?#]+)(?:[?#]|$)"));
        const auto match = route.match(QString::fromStdString(req.target));
        if (!match.hasMatch()) return sendError(res, 404, "Not Found.");
        const QString bucket = QUrl::fromPercentEncoding(match.captured(1).toUtf8());
        const QString encoded = match.captured(2);
        const QString decoded = QUrl::fromPercentEncoding(encoded.toUtf8());
        const auto path = StoragePath::normalize(decoded);
        if (!StoragePath::isValidBucket(bucket) || !path || path->isEmpty() || *path != decoded)
            return sendError(res, 400, "Invalid object path.");

        std::optional<ObjectRow> row;
        try {
            row = lookUp(config.indexPath, bucket, *path);
        } catch (const sqlite::Error &) {
            return sendError(res, 500, "Index unavailable.");
        }
        if (!row) return sendError(res, 404, "Not Found.");
        const QString token = QString::fromStdString(req.get_param_value("token"));
        const bool allowed = StoragePath::isPublic(*path, row->publicFlag, config.publicPrefixes)
            || (!token.isEmpty() && token == row->token);
        if (!allowed) return sendError(res, 403, "Permission denied.");

        if (req.get_param_value("alt") != "media") {
            Json meta = {{"bucket", toStd(bucket)}, {"name", toStd(*path)}, {"contentType", toStd(row->contentType)}};
            res.set_content(dumpJson(meta).toStdString(), "application/json; charset=utf-8");
            return;
        }

        const QString bucketDir = QFileInfo(QDir(config.storageRoot).filePath(bucket)).canonicalFilePath();
        const QFileInfo info(QDir(config.storageRoot).filePath(bucket + '/' + *path));
        const QString file = info.canonicalFilePath();
        if (bucketDir.isEmpty() || file.isEmpty() || !file.startsWith(bucketDir + '/') || !info.isFile())
            return sendError(res, 404, "Not Found.");
        auto handle = std::make_shared<QFile>(file);
        if (!handle->open(QIODevice::ReadOnly)) return sendError(res, 404, "Not Found.");

        if (!row->cacheControl.isEmpty()) res.set_header("Cache-Control", row->cacheControl.toStdString());
        res.set_header("Accept-Ranges", ignoreRange ? "none" : "bytes");
        res.set_content_provider(size_t(handle->size()), row->contentType.toStdString(),
                                 [handle](size_t offset, size_t length, httplib::DataSink &sink) {
                                     if (!handle->seek(qint64(offset))) return false;
                                     const QByteArray chunk = handle->read(qint64(std::min<size_t>(length, 64 * 1024)));
                                     if (chunk.isEmpty()) return false;
                                     return sink.write(chunk.constData(), size_t(chunk.size()));
                                 });
    }
};

DownloadServer::DownloadServer(Config config) : _impl(std::make_unique<Impl>()) {
    _impl->config = std::move(config);
    Impl *impl = _impl.get();
    impl->server.new_task_queue = [] { return new httplib::ThreadPool(4); };
    // One request per connection: a kept-alive idle connection would hold up shutdown.
    impl->server.set_keep_alive_max_count(1);
    // The accept loop notices stop() only between waits.
    impl->server.set_idle_interval(0, 10000);
    impl->server.Get(R"(.*)",
                     [impl](const httplib::Request &req, httplib::Response &res) { impl->handle(req, res); });
    // Rebinding our own port right after a restart is fine (connections left in TIME_WAIT),
    // sharing it with a live socket is not: the library's default would also set
    // SO_REUSEPORT and let a second process serve half of our requests.
    impl->server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    const int wanted = impl->config.port;
    if (wanted > 0 && wanted <= 65535 && impl->server.bind_to_port("127.0.0.1", wanted)) impl->port = wanted;
    else impl->port = impl->server.bind_to_any_port("127.0.0.1");
    if (impl->port > 0) {
        impl->thread = std::thread([impl] {
            impl->server.listen_after_bind();
            impl->listenReturned = true;
        });
    }
}

DownloadServer::~DownloadServer() {
    // stop() does nothing until the loop runs, so a server closed right after it opened
    // waits for its loop to start first.
    while (_impl->thread.joinable() && !_impl->listenReturned && !_impl->server.is_running())
        std::this_thread::yield();
    _impl->server.stop();
    if (_impl->thread.joinable()) _impl->thread.join();
}

int DownloadServer::port() const { return _impl->port; }

void DownloadServer::setIgnoreRange(bool ignore) { _impl->ignoreRange = ignore; }

} // namespace qh::platform::cloud
