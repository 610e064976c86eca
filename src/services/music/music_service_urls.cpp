// MusicService's playable URL resolution. The storage's own configuration stands for the
// hosts: download URLs point at its object host, a public bucket URL is that host, "/", the
// bucket and "/", and a bucket segment is one that holds the bucket name's domain suffix.
#include <QUrl>
#include "platform/async/shared_task.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "services/music/music_service.h"

namespace qh {

namespace {

platform::cloud::CloudStorage *urlStorage() {
    platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
    return project ? &project->storage() : nullptr;
}

// The token counts only on the storage's own object host. Without a storage the host is unknown
// and the answer is false.
bool isTokenisedDownloadUrl(const QString &url) {
    platform::cloud::CloudStorage *storage = urlStorage();
    return storage && url.contains(QLatin1String("token=")) && url.contains(storage->objectHost());
}

// The reference is taken by value so that it lives in the coroutine while the request is pending;
// callers may pass a temporary.
QCoro::Task<QString> downloadUrlOf(platform::cloud::StorageReference ref) {
    auto asking = ref.getDownloadURL();
    co_return co_await std::move(asking);
}

// The storage object a stored url names, or none when the url is to be played as it is.
std::optional<platform::cloud::StorageReference> objectOf(platform::cloud::CloudStorage &storage, const QString &url) {
    if (url.startsWith(QLatin1String("gs://"))) return storage.refFromURL(url);
    const QString prefix = storage.objectHost() + u'/' + storage.bucket() + u'/';
    if (const qsizetype at = url.indexOf(prefix); at >= 0) return storage.ref().child(url.mid(at + prefix.size()));
    if (!url.contains(storage.objectHost())) return std::nullopt;
    // The path stays encoded for the search, so that "/o/" inside an object name, written
    // "%2Fo%2F", is not mistaken for the separator. Decoding follows: "music%2Fa.mp3" becomes
    // "music/a.mp3".
    const QString path = QUrl(url).path(QUrl::FullyEncoded);
    const qsizetype o = path.lastIndexOf(QLatin1String("/o/"));
    if (o < 0) return std::nullopt;
    QString object = QUrl::fromPercentEncoding(path.mid(o + 3).toUtf8()).section(u'?', 0, 0);
    if (!object.startsWith(QLatin1String("music/"))) {
        const QString suffix = storage.bucket().section(u'.', 1);
        // Leading bucket segments are dropped: with bucket "songs.example.app" the suffix is
        // "example.app", and "songs.example.app/clips/a.mp3" becomes "clips/a.mp3". The last
        // segment is kept, and an empty suffix is ruled out because every segment contains empty
        // text.
        QStringList segments = object.split(u'/');
        while (segments.size() > 1 && !suffix.isEmpty() && segments.front().contains(suffix)) segments.removeFirst();
        object = segments.join(u'/');
    }
    return storage.ref().child(object);
}

// A url that names no storage object, or whose lookup throws, comes back unchanged.
QCoro::Task<QString> resolveMusicUrl(QString url) {
    platform::cloud::CloudStorage *storage = urlStorage();
    if (!storage || isTokenisedDownloadUrl(url)) co_return url;
    try {
        const std::optional<platform::cloud::StorageReference> object = objectOf(*storage, url);
        if (!object) co_return url;
        auto asking = downloadUrlOf(*object);
        const QString playable = co_await std::move(asking);
        co_return playable;
    } catch (const std::exception &) {
    }
    co_return url;
}

// The two kinds of input end differently: a bare storage path throws on failure or timeout, while
// a full url falls back to itself.
QCoro::Task<QString> resolveUrlWithTimeout(QString url) {
    if (!url.startsWith(QLatin1String("http")) && !url.startsWith(QLatin1String("gs://"))) {
        platform::cloud::CloudStorage *storage = urlStorage();
        if (!storage) throw std::runtime_error("no storage");
        auto asking = downloadUrlOf(storage->ref().child(url));
        // Throws TimeoutError ("URL resolution timeout"): the caller then plays the path itself.
        auto bounded = platform::withTimeout(std::move(asking), MusicService::UrlResolutionLimit);
        const QString playable = co_await std::move(bounded);
        co_return playable;
    }
    if (url.contains(QLatin1String("token="))) co_return url;
    auto resolving = resolveMusicUrl(url);
    auto bounded = platform::withTimeoutOr(std::move(resolving), MusicService::UrlResolutionLimit, url);
    const QString playable = co_await std::move(bounded);
    co_return playable;
}

} // namespace

// Answers without starting a request; an empty result means that ensurePlayableUrl has to be
// awaited.
std::optional<QString> MusicService::getCachedPlayableUrl(const QString &url) {
    if (isTokenisedDownloadUrl(url)) return url;
    const auto &cache = instance()._playableUrlCache;
    if (const auto it = cache.constFind(url); it != cache.constEnd()) return *it;
    return std::nullopt;
}

QCoro::Task<QString> MusicService::ensurePlayableUrl(QString url) {
    if (isTokenisedDownloadUrl(url)) co_return url;
    MusicService &s = instance();
    if (const auto it = s._playableUrlCache.constFind(url); it != s._playableUrlCache.constEnd()) co_return *it;
    // Callers asking for the same url while it is being resolved share one task and so one
    // request.
    auto &pending = s._pendingUrlResolutions[url];
    if (!pending) pending = std::make_shared<platform::SharedTask<QString>>();
    // This copy keeps the task alive across the await, when another caller may erase the map entry
    // and leave the pending reference dangling.
    const std::shared_ptr<platform::SharedTask<QString>> flight = pending;
    try {
        auto resolving = flight->run([url] { return resolveUrlWithTimeout(url); });
        const QString playable = co_await std::move(resolving);
        s._playableUrlCache.insert(url, playable);
        // The entry is erased only if it is still this task and the task has ended, so a newer
        // resolution started for the same url is not thrown out.
        if (s._pendingUrlResolutions[url] == flight && !flight->isRunning()) s._pendingUrlResolutions.erase(url);
        co_return playable;
    } catch (const std::exception &) {
        if (s._pendingUrlResolutions[url] == flight && !flight->isRunning()) s._pendingUrlResolutions.erase(url);
    }
    // The original url is returned after a failure but not put in the cache, so the next call
    // tries again.
    co_return url;
}

} // namespace qh
