#include "platform/media/media_proxy.h"

#include <httplib.h>
#include <QHash>
#include <atomic>
#include <mutex>
#include <thread>

namespace qh::platform {

namespace {
// A listener that waits longer than this for the next byte gets the end of the body.
constexpr auto kStall = std::chrono::seconds(600);
constexpr auto kPoll = std::chrono::milliseconds(250);
constexpr qint64 kChunk = 64 * 1024;
} // namespace

struct MediaProxy::Impl {
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> listenReturned{false};
    int port = 0;
    std::mutex lock;
    QHash<QString, std::weak_ptr<MediaFeed>> feeds;

    std::shared_ptr<MediaFeed> feed(const QString &key) {
        std::lock_guard guard(lock);
        return feeds.value(key).lock();
    }

    void handle(const httplib::Request &req, httplib::Response &res) {
        const QString key = QString::fromStdString(req.path).section(u'/', 2);
        const std::shared_ptr<MediaFeed> found = feed(key);
        if (!found) {
            res.status = 404;
            return;
        }
        std::weak_ptr<MediaFeed> weak = found;
        const std::string type = found->contentType().toStdString();
        const qint64 whole = found->completeLength();
        if (whole >= 0) {
            res.set_header("Accept-Ranges", "bytes");
            res.set_content_provider(size_t(whole), type, [weak](size_t offset, size_t length, httplib::DataSink &sink) {
                const std::shared_ptr<MediaFeed> f = weak.lock();
                if (!f) return false;
                const MediaFeed::Read r = f->read(qint64(offset), std::min<qint64>(qint64(length), kChunk), kPoll);
                if (r.failed || r.bytes.isEmpty()) return false;
                return sink.write(r.bytes.constData(), size_t(r.bytes.size()));
            });
            return;
        }
        // Still growing: no length to announce and no ranges to offer.
        res.set_header("Accept-Ranges", "none");
        auto lastProgress = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
        res.set_chunked_content_provider(type, [weak, lastProgress](size_t offset, httplib::DataSink &sink) {
            const std::shared_ptr<MediaFeed> f = weak.lock();
            if (!f) return false;
            const MediaFeed::Read r = f->read(qint64(offset), kChunk, kPoll);
            if (r.failed) return false;
            if (!r.bytes.isEmpty()) {
                *lastProgress = std::chrono::steady_clock::now();
                return sink.write(r.bytes.constData(), size_t(r.bytes.size()));
            }
            if (r.ended || std::chrono::steady_clock::now() - *lastProgress > kStall) sink.done();
            return true;
        });
    }
};

MediaProxy::MediaProxy() : _impl(std::make_unique<Impl>()) {
    Impl *impl = _impl.get();
    impl->server.new_task_queue = [] { return new httplib::ThreadPool(4); };
    impl->server.set_idle_interval(0, 10000);
    impl->server.Get(R"(/media/[A-Za-z0-9-]+)", [impl](const httplib::Request &req, httplib::Response &res) { impl->handle(req, res); });
    impl->port = impl->server.bind_to_any_port("127.0.0.1");
    if (impl->port > 0) {
        impl->thread = std::thread([impl] {
            impl->server.listen_after_bind();
            impl->listenReturned = true;
        });
    }
}

MediaProxy::~MediaProxy() {
    while (_impl->thread.joinable() && !_impl->listenReturned && !_impl->server.is_running()) std::this_thread::yield();
    _impl->server.stop();
    if (_impl->thread.joinable()) _impl->thread.join();
}

MediaProxy &MediaProxy::shared() {
    static MediaProxy proxy;
    return proxy;
}

QUrl MediaProxy::add(const QString &key, std::weak_ptr<MediaFeed> feed) {
    {
        std::lock_guard guard(_impl->lock);
        _impl->feeds.insert(key, std::move(feed));
    }
    return QUrl(QStringLiteral("http://127.0.0.1:%1/media/%2").arg(_impl->port).arg(key));
}

void MediaProxy::remove(const QString &key) {
    std::lock_guard guard(_impl->lock);
    _impl->feeds.remove(key);
}

int MediaProxy::port() const { return _impl->port; }

} // namespace qh::platform
