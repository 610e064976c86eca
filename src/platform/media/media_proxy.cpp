/*
 * Serves registered feeds over loopback HTTP, so a player can read a body that is still arriving.
 * add() files a feed under its key and returns its URL; a GET for that URL runs handle(), which
 * looks the key up, waits for a first byte and installs one of two providers. A complete feed is
 * sent with its length, a growing one in chunks. Callers and request threads share the map of
 * feeds, so it is touched only under the lock.
 */
#include "platform/media/media_proxy.h"

#include <QHash>
#include <mutex>
#include "platform/http/embedded_server.h"

namespace qh::platform {

namespace {
// A listener that waits longer than this for the next byte gets the end of the body.
constexpr auto kStall = std::chrono::seconds(600);
constexpr auto kPoll = std::chrono::milliseconds(250);
constexpr auto kFirstBytes = std::chrono::seconds(20);
constexpr qint64 kChunk = 64 * 1024;
} // namespace

struct MediaProxy::Impl {
    std::mutex lock;
    QHash<QString, std::weak_ptr<MediaFeed>> feeds;
    // Last: its request threads use the feeds above until it has stopped.
    std::unique_ptr<http::EmbeddedServer> server;

    // Gives null both for an unknown key and for a feed whose owners are gone. The returned
    // pointer keeps the feed alive after the lock is released, so a slow read does not hold up
    // add() or remove().
    std::shared_ptr<MediaFeed> feed(const QString &key) {
        std::lock_guard guard(lock);
        return feeds.value(key).lock();
    }

    void handle(const http::Request &req, http::Response &res) {
        // The path "/media/ab-12" splits at '/' into "", "media" and "ab-12", so section 2 is the
        // key.
        const QString key = QString::fromStdString(req.path()).section(u'/', 2);
        const std::shared_ptr<MediaFeed> found = feed(key);
        if (!found) {
            res.setStatus(404);
            return;
        }
        // The answer waits for the source's first bytes (or its end): a source that fails before
        // any is a 502, never an empty song the player takes as whole.
        for (auto waited = std::chrono::milliseconds(0); waited < kFirstBytes; waited += kPoll) {
            // Asks for one byte at offset 0 merely to learn the feed's state; the providers read
            // it again. With 20 s in steps of 250 ms there are at most 80 tries, after which a
            // feed that is still silent is answered like any other.
            const MediaFeed::Read first = found->read(0, 1, kPoll);
            if (first.failed) {
                res.setStatus(502);
                return;
            }
            if (!first.bytes.isEmpty() || first.ended) break;
        }
        // The providers run after this method has returned and hold the feed weakly, so an open
        // request does not keep a dropped body in memory. Once the last owner is gone, lock()
        // gives null and the provider returns false.
        std::weak_ptr<MediaFeed> weak = found;
        const std::string type = found->contentType().toStdString();
        const qint64 whole = found->completeLength();
        if (whole >= 0) {
            res.setHeader("Accept-Ranges", "bytes");
            res.setContentProvider(size_t(whole), type, [weak](size_t offset, size_t length, http::Sink &sink) {
                const std::shared_ptr<MediaFeed> f = weak.lock();
                if (!f) return false;
                // One call sends at most 64 KiB: of 200000 bytes asked for at offset 0, it writes
                // no more than 65536 and leaves the rest to later calls.
                const MediaFeed::Read r = f->read(qint64(offset), std::min<qint64>(qint64(length), kChunk), kPoll);
                if (r.failed || r.bytes.isEmpty()) return false;
                return sink.write(r.bytes.constData(), size_t(r.bytes.size()));
            });
            return;
        }
        // Still growing: no length to announce and no ranges to offer.
        res.setHeader("Accept-Ranges", "none");
        // Kept behind a shared pointer because the lambda cannot change its own captures, and so
        // that its copies see one and the same time.
        auto lastProgress = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
        res.setChunkedProvider(type, [weak, lastProgress](size_t offset, http::Sink &sink) {
            const std::shared_ptr<MediaFeed> f = weak.lock();
            if (!f) return false;
            const MediaFeed::Read r = f->read(qint64(offset), kChunk, kPoll);
            if (r.failed) return false;
            if (!r.bytes.isEmpty()) {
                *lastProgress = std::chrono::steady_clock::now();
                return sink.write(r.bytes.constData(), size_t(r.bytes.size()));
            }
            // An empty read alone is not the end: returning true without writing keeps the
            // response open. It is closed when the feed has ended, or when no byte has come for
            // longer than kStall since the last progress.
            if (r.ended || std::chrono::steady_clock::now() - *lastProgress > kStall) sink.done();
            return true;
        });
    }
};

MediaProxy::MediaProxy() : _impl(std::make_unique<Impl>()) {
    Impl *impl = _impl.get();
    http::ServerConfig config;
    config.threads = 4;
    config.idleIntervalMicros = 10000;
    config.routes.push_back({http::Route::Method::Get, R"(/media/[A-Za-z0-9-]+)",
                             [impl](const http::Request &req, http::Response &res) { impl->handle(req, res); }});
    impl->server = std::make_unique<http::EmbeddedServer>(std::move(config));
    impl->server->listen();
}

MediaProxy::~MediaProxy() { _impl->server->stop(); }

MediaProxy &MediaProxy::shared() {
    static MediaProxy proxy;
    return proxy;
}

// A key already present gets the new feed in place of the old one. Characters outside the route's
// pattern would give an address that handle() is not called for.
QUrl MediaProxy::add(const QString &key, std::weak_ptr<MediaFeed> feed) {
    {
        std::lock_guard guard(_impl->lock);
        _impl->feeds.insert(key, std::move(feed));
    }
    return QUrl(QStringLiteral("http://127.0.0.1:%1/media/%2").arg(_impl->server->port()).arg(key));
}

void MediaProxy::remove(const QString &key) {
    std::lock_guard guard(_impl->lock);
    _impl->feeds.remove(key);
}

int MediaProxy::port() const { return _impl->server->port(); }

} // namespace qh::platform
