#include "services/videos/video_cache_service.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/async/fire_and_forget.h"
#include "platform/net/download.h"
#include "platform/registry/process_instance.h"
#include "platform/time/clock.h"

namespace qh {

namespace {
struct ProcessVideoCache {
    std::unique_ptr<VideoCacheService> cache;
};

QDateTime nowTime() { return QDateTime::fromMSecsSinceEpoch(platform::now().millis(), Qt::UTC); }

bool isStale(const QFileInfo &info) {
    return info.lastModified().msecsTo(nowTime()) >
           std::chrono::duration_cast<std::chrono::milliseconds>(VideoCacheService::FreshFor).count();
}

void touch(const QString &path) {
    QFile file(path);
    if (file.open(QIODevice::ReadWrite)) file.setFileTime(nowTime(), QFileDevice::FileModificationTime);
}
} // namespace

VideoCacheService &VideoCacheService::instance() {
    auto &slot = platform::processInstance<ProcessVideoCache>().cache;
    if (!slot) {
        QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.cache/Quarnhold");
        slot = std::make_unique<VideoCacheService>(base + QStringLiteral("/video_cache"));
    }
    return *slot;
}

VideoCacheService::VideoCacheService(QString folder) : _folder(std::move(folder)) {}

VideoCacheService::~VideoCacheService() { *_alive = false; }

QString VideoCacheService::_key(const QString &url) {
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString VideoCacheService::_fileFor(const QString &url) const {
    return _folder + u'/' + _key(url) + QStringLiteral(".mp4");
}

QString VideoCacheService::_cacheDir() {
    if (!_folderChecked) {
        _folderChecked = true;
        QDir().mkpath(_folder);
        struct stat st {};
        const QByteArray native = QFile::encodeName(_folder);
        // Ours, a real folder (not a link someone left), and closed to everyone else.
        if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
            if ((st.st_mode & 0077) != 0) ::chmod(native.constData(), 0700);
            _folderUsable = ::lstat(native.constData(), &st) == 0 && (st.st_mode & 0077) == 0;
        }
        if (!_folderUsable) qDebug().noquote() << QStringLiteral("[VideoCache] cache folder refused: ") + _folder;
    }
    return _folderUsable ? _folder : QString();
}

std::optional<QString> VideoCacheService::pathIfFresh(const QString &url) {
    if (url.isEmpty() || _cacheDir().isEmpty()) return std::nullopt;
    const QString path = _fileFor(url);
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0) return std::nullopt;
    if (isStale(info)) {
        QFile::remove(path);
        return std::nullopt;
    }
    touch(path);
    return path;
}

QCoro::Task<std::optional<QString>> VideoCacheService::download(QString url) {
    if (url.isEmpty()) co_return std::nullopt;
    if (auto fresh = pathIfFresh(url)) co_return fresh;
    auto &flight = _inFlight[url];
    if (!flight) flight = std::make_shared<platform::SharedTask<std::optional<QString>>>();
    std::shared_ptr<platform::SharedTask<std::optional<QString>>> shared = flight;
    std::shared_ptr<bool> alive = _alive;
    auto running = shared->run([this, url] { return _download(url); });
    std::optional<QString> file = co_await std::move(running);
    if (!*alive) co_return file;
    if (!shared->isRunning() && _inFlight.value(url) == shared) _inFlight.remove(url);
    co_return file;
}

void VideoCacheService::prefetch(const QString &url) {
    if (url.isEmpty()) return;
    platform::fireAndForget(download(url), QStringLiteral("[VideoCache] prefetch"));
}

QCoro::Task<std::optional<QString>> VideoCacheService::_download(QString url) {
    if (_cacheDir().isEmpty()) co_return std::nullopt;
    const QString target = _fileFor(url);
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    std::shared_ptr<bool> alive = _alive;
    try {
        platform::net::Request request;
        request.method = QByteArrayLiteral("GET");
        request.url = QUrl(url);
        platform::net::DownloadOptions options;
        options.connectTimeout = ConnectTimeout;
        options.receiveTimeout = ReceiveTimeout;
        auto fetching = platform::net::download(request, part, options);
        const platform::net::Response response = co_await std::move(fetching);
        if (!*alive) {
            QFile::remove(part);
            co_return std::nullopt;
        }
        const QFileInfo info(part);
        if (response.status >= 200 && response.status < 300 && info.exists() && info.size() > 0) {
            QFile::remove(target);
            if (QFile::rename(part, target)) {
                _evict();
                co_return target;
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[VideoCache] download failed: ") + QString::fromUtf8(e.what());
    }
    QFile::remove(part);
    co_return std::nullopt;
}

void VideoCacheService::_evict() {
    const QString folder = _cacheDir();
    if (folder.isEmpty()) return;
    struct Entry {
        QString path;
        qint64 size;
        QDateTime used;
    };
    std::vector<Entry> kept;
    qint64 total = 0;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.mp4")}, QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo &info : files) {
        if (isStale(info)) {
            QFile::remove(info.filePath());
            continue;
        }
        kept.push_back({info.filePath(), info.size(), info.lastModified()});
        total += info.size();
    }
    if (total <= MaxBytes) return;
    std::sort(kept.begin(), kept.end(), [](const Entry &a, const Entry &b) { return a.used < b.used; });
    for (const Entry &e : kept) {
        if (total <= MaxBytes) break;
        if (QFile::remove(e.path)) total -= e.size;
    }
}

} // namespace qh
