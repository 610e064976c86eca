/*
 * Decides for each address whether the player can open it directly, and otherwise downloads it
 * here and serves it through MediaProxy. playable() starts the download and returns the local
 * address at once, while the reply's signals fill a GrowingMediaFeed that the proxy reads.
 * playableWhole() adds a wait for the download to finish. A short deque of relays keeps the recent
 * bodies alive, the most recently requested at the back.
 */
#include "platform/media/media_relay.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>
#include "platform/async/signalled.h"
#include "platform/media/growing_media_feed.h"
#include "platform/media/media_proxy.h"
#include "platform/net/network.h"
#include "platform/net/server_trust.h"
#include "platform/net/stream_reply.h"

namespace qh::platform {

namespace {
// A song or two ahead and the one playing; older bodies go with their relay.
constexpr std::size_t kKeptRelays = 4;

// Looks at the lower-cased path alone, so a query does not hide the suffix: "/a/Song.MP3?x=1"
// still gives audio/mpeg.
QByteArray relayedTypeOf(const QUrl &url) {
    const QString path = url.path().toLower();
    if (path.endsWith(QLatin1String(".mp3"))) return QByteArrayLiteral("audio/mpeg");
    if (path.endsWith(QLatin1String(".mp4"))) return QByteArrayLiteral("video/mp4");
    // The player finds the kind from the bytes.
    return QByteArrayLiteral("application/octet-stream");
}
} // namespace

struct MediaRelay::Relay {
    QUrl source;
    QUrl local;
    QString key;
    std::shared_ptr<GrowingMediaFeed> feed;
    net::ReplyPtr reply;

    // The key leaves the proxy first, so no new request can find the feed while it is being
    // stopped.
    ~Relay() {
        MediaProxy::shared().remove(key);
        if (feed->isDownloading()) feed->stop(QStringLiteral("dropped"));
    }
};

MediaRelay::MediaRelay(NeedsRelay needsRelay) : _needsRelay(std::move(needsRelay)) {}

MediaRelay::~MediaRelay() = default;

MediaRelay &MediaRelay::shared() {
    // Never destroyed: its relays would outlive the proxy and the network they use at exit.
    static MediaRelay *relay = new MediaRelay;
    return *relay;
}

bool MediaRelay::pinnedServer(const QUrl &url) {
    if (url.scheme() != QLatin1String("https")) return false;
    return net::ServerTrust().kept(url).has_value();
}

QUrl MediaRelay::playable(const QUrl &url) {
    if (!url.isValid() || !_needsRelay || !_needsRelay(url)) return url;
    for (auto it = _relays.begin(); it != _relays.end(); ++it) {
        if ((*it)->source != url) continue;
        // A failed relay is not reused: it is erased and the loop left at once, since the iterator
        // is no longer valid, and a new download starts below.
        if ((*it)->feed->failed()) {
            _relays.erase(it);
            break;
        }
        // Moves the relay to the back so that eviction goes by last request. With A, B, C, D kept,
        // asking for A gives B, C, D, A, and a fifth address then drops B.
        std::unique_ptr<Relay> reused = std::move(*it);
        _relays.erase(it);
        _relays.push_back(std::move(reused));
        return _relays.back()->local;
    }

    auto relay = std::make_unique<Relay>();
    relay->source = url;
    // Without braces a UUID is only hexadecimal digits and '-', which is what the proxy accepts as
    // a key.
    relay->key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    relay->feed = std::make_shared<GrowingMediaFeed>(relayedTypeOf(url));
    relay->local = MediaProxy::shared().add(relay->key, relay->feed);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    relay->reply.reset(net::Network::manager().get(request));
    QNetworkReply *reply = relay->reply.get();
    // The handlers hold the feed weakly and have the reply as their context, so they neither keep
    // a dropped body alive nor outlast the reply.
    const std::weak_ptr<GrowingMediaFeed> weak = relay->feed;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak, reply] {
        if (const auto feed = weak.lock()) feed->append(reply->readAll());
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak, reply] {
        const auto feed = weak.lock();
        if (!feed) return;
        // Bytes may still be unread when the reply finishes; they must be appended before stop()
        // ends the feed.
        if (reply->isOpen()) feed->append(reply->readAll());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A network error gives its own text as the reason, a status such as 404 without one gives
        // "HTTP 404", and only the remaining case stops the feed without a reason.
        if (reply->error() != QNetworkReply::NoError) feed->stop(reply->errorString());
        else if (status >= 400) feed->stop(QStringLiteral("HTTP %1").arg(status));
        else feed->stop();
    });

    _relays.push_back(std::move(relay));
    while (_relays.size() > kKeptRelays) _relays.pop_front();
    return _relays.back()->local;
}

QCoro::Task<QUrl> MediaRelay::playableWhole(QUrl url, std::chrono::milliseconds limit) {
    const QUrl local = playable(url);
    if (local == url) co_return url;
    QPointer<QNetworkReply> reply;
    for (const auto &relay : _relays)
        if (relay->local == local) reply = relay->reply.get();
    // A finished download needs no wait. The outcome of the wait is not looked at: the local
    // address is returned whether the body is complete, has failed or is still growing when the
    // limit passes.
    if (reply && !reply->isFinished()) {
        auto finished = signalled(reply.data(), &QNetworkReply::finished, limit);
        co_await finished;
    }
    co_return local;
}

} // namespace qh::platform
