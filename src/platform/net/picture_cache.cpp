#include "platform/net/picture_cache.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <memory>
#include "platform/net/reply_guard.h"
#include "platform/os/owner_only.h"
#include "platform/net/signal_latch.h"

namespace qh::platform::net {

namespace os = platform::os;

namespace {

constexpr qint64 kMaxBytes = 200LL * 1024 * 1024;

QNetworkAccessManager *managerWithCache(QObject *parent) {
    auto *manager = new QNetworkAccessManager(parent);
    auto *disk = new QNetworkDiskCache(manager);
    // The person's pictures: the folder is theirs alone, whatever the files' own modes.
    const QString folder = PictureCache::directory();
    os::OwnerOnly::makeFolder(folder);
    disk->setCacheDirectory(folder);
    disk->setMaximumCacheSize(kMaxBytes);
    manager->setCache(disk);
    return manager;
}

class Factory final : public QQmlNetworkAccessManagerFactory {
public:
    // Called on the engine's loader threads as well as the UI thread.
    QNetworkAccessManager *create(QObject *parent) override { return managerWithCache(parent); }
};

// This thread's manager for fetch(), a new one when the folder moved; owned as
// Network::manager() owns its one.
QNetworkAccessManager &fetchManager() {
    thread_local QPointer<QNetworkAccessManager> manager;
    thread_local QString folder;
    const QString dir = PictureCache::directory();
    // An older one stays with its owner: replies still running belong to it.
    if (!manager || folder != dir) {
        folder = dir;
        manager = managerWithCache(nullptr);
        QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread())
            manager->setParent(app);
        else
            QObject::connect(QThread::currentThread(), &QThread::finished, manager.data(), &QObject::deleteLater);
    }
    return *manager;
}

} // namespace

QString PictureCache::directory() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("pictures"));
}

QQmlNetworkAccessManagerFactory &PictureCache::qmlFactory() {
    static Factory factory;
    return factory;
}

QCoro::Task<std::optional<QByteArray>> PictureCache::fetch(QUrl url, std::chrono::milliseconds limit) {
    QNetworkAccessManager &manager = fetchManager();
    // A kept copy serves even when stale (the access manager itself would fetch again): a
    // picture behind an address does not change.
    if (QAbstractNetworkCache *disk = manager.cache()) {
        if (std::unique_ptr<QIODevice> kept{disk->data(url)}) {
            QByteArray body = kept->readAll();
            if (!body.isEmpty()) co_return body;
        }
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(manager.get(QNetworkRequest(url)),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    ReplyGuard guard(reply.get(), nullptr);
    guard.arm(limit);
    if (!reply->isFinished()) {
        auto latch = std::make_shared<SignalLatch>();
        QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(), [latch] { latch->fire(); });
        co_await SignalLatch::wait(latch);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || (status != 0 && (status < 200 || status >= 300))) co_return std::nullopt;
    QByteArray body = reply->readAll();
    if (body.isEmpty()) co_return std::nullopt;
    co_return body;
}

void PictureCache::clear() {
    QNetworkDiskCache disk;
    disk.setCacheDirectory(directory());
    disk.clear();
}

} // namespace qh::platform::net
