#include "platform/net/picture_cache.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include "platform/net/reply_body.h"
#include "platform/net/reply_guard.h"
#include "platform/os/owner_only.h"
#include "platform/net/signal_latch.h"

namespace qh::platform::net {

namespace os = platform::os;

namespace {

constexpr qint64 kMaxBytes = 200LL * 1024 * 1024;

QNetworkAccessManager *withCache(QNetworkAccessManager *manager) {
    auto *disk = new QNetworkDiskCache(manager);
    // The person's pictures: the folder is theirs alone, whatever the files' own modes.
    const QString folder = PictureCache::directory();
    os::OwnerOnly::makeFolder(folder);
    disk->setCacheDirectory(folder);
    disk->setMaximumCacheSize(kMaxBytes);
    manager->setCache(disk);
    return manager;
}

// A view's picture asked for while its server or the network is away (502, 503, 504, the
// connection refused, cut or timed out): asked again, a second after the first failure and then
// twice as long each time up to 30 s, for at most five minutes, before the view is told. A view
// that was told once never asks again by itself, so a page drawn during an outage kept its
// placeholders after it.
bool passingFailure(QNetworkReply &reply) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 502 || status == 503 || status == 504) return true;
    switch (reply.error()) {
    case QNetworkReply::ServiceUnavailableError:  // a 503, also where a kept copy's status is read
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return true;
    default:
        return false;
    }
}

// What the view holds: the last attempt's answer, handed on whole once there is no other to wait for.
class RetriedReply final : public QNetworkReply {
public:
    RetriedReply(const QNetworkRequest &request, std::function<QNetworkReply *()> send, QObject *parent)
        : QNetworkReply(parent), _send(std::move(send)) {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        open(QIODevice::ReadOnly);
        _again.setSingleShot(true);
        QObject::connect(&_again, &QTimer::timeout, this, [this] { attempt(); });
        attempt();
    }
    ~RetriedReply() override {
        if (_inner) _inner->deleteLater();
    }
    void abort() override {
        if (isFinished()) return;
        _again.stop();
        if (QNetworkReply *inner = std::exchange(_inner, nullptr)) {
            inner->disconnect(this);
            inner->abort();
            inner->deleteLater();
        }
        end(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    }
    qint64 bytesAvailable() const override { return _body.available() + QNetworkReply::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 most) override {
        const qint64 n = _body.take(data, most);
        return n > 0 ? n : isFinished() ? -1 : 0;
    }

private:
    void attempt() {
        _inner = _send();
        QObject::connect(_inner, &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
        QObject::connect(_inner, &QNetworkReply::finished, this, [this] { answered(); });
    }
    void answered() {
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> inner(std::exchange(_inner, nullptr),
                                                                       [](QNetworkReply *r) { r->deleteLater(); });
        if (!_failingSince.isValid()) _failingSince.start();
        if (passingFailure(*inner) && _failingSince.elapsed() < kPatienceMs) {
            _delayMs = _delayMs == 0 ? 1000 : std::min(_delayMs * 2, 30000);
            _again.start(_delayMs);
            return;
        }
        for (const auto &[name, value] : inner->rawHeaderPairs()) setRawHeader(name, value);
        for (const auto attribute : {QNetworkRequest::HttpStatusCodeAttribute, QNetworkRequest::HttpReasonPhraseAttribute,
                                     QNetworkRequest::RedirectionTargetAttribute, QNetworkRequest::SourceIsFromCacheAttribute})
            setAttribute(attribute, inner->attribute(attribute));
        setUrl(inner->url());
        _body.append(inner->readAll());
        end(inner->error(), inner->errorString());
    }
    void end(QNetworkReply::NetworkError error, const QString &text) {
        if (error != QNetworkReply::NoError) setError(error, text);
        setFinished(true);
        emit metaDataChanged();
        if (_body.available() > 0) emit readyRead();
        if (error != QNetworkReply::NoError) emit errorOccurred(error);
        emit finished();
    }

    static constexpr qint64 kPatienceMs = 5 * 60 * 1000;
    std::function<QNetworkReply *()> _send;
    QNetworkReply *_inner = nullptr;
    QTimer _again;
    QElapsedTimer _failingSince;
    int _delayMs = 0;
    ReplyBody _body;
};

// The views' manager: their pictures come through RetriedReply; anything else goes as asked.
class ViewManager final : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoing) override {
        if (op != GetOperation) return QNetworkAccessManager::createRequest(op, request, outgoing);
        return new RetriedReply(request, [this, request] { return QNetworkAccessManager::createRequest(GetOperation, request, nullptr); },
                                this);
    }
};

class Factory final : public QQmlNetworkAccessManagerFactory {
public:
    // Called on the engine's loader threads as well as the UI thread.
    QNetworkAccessManager *create(QObject *parent) override { return withCache(new ViewManager(parent)); }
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
        manager = withCache(new QNetworkAccessManager);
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
