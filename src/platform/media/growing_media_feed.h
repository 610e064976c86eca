#pragma once
#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include "platform/media/media_proxy.h"

namespace qh::platform {

// A body that arrives on the UI thread and is read by the proxy's threads while it grows.
class GrowingMediaFeed : public MediaFeed {
public:
    explicit GrowingMediaFeed(QByteArray contentType = QByteArrayLiteral("audio/mpeg"));

    void append(const QByteArray &chunk);
    // No more bytes will come; with a failure the listener must not take the body as whole.
    void stop(std::optional<QString> failure = std::nullopt);
    qint64 size() const;
    bool isDownloading() const;
    bool failed() const;

    // What has arrived, in one look: the bytes from `from` up to `upTo` (or to what is there).
    struct Look {
        QByteArray bytes;
        qint64 buffered = 0;
        bool downloading = false;
        std::optional<QString> error;
    };
    Look look(qint64 from, std::optional<qint64> upTo = std::nullopt) const;

    Read read(qint64 from, qint64 max, std::chrono::milliseconds wait) override;
    qint64 completeLength() const override;
    QByteArray contentType() const override;

private:
    mutable std::mutex _lock;
    std::condition_variable _grown;
    QByteArray _buffer;
    QByteArray _contentType;
    bool _downloading = true;
    std::optional<QString> _error;
};

} // namespace qh::platform
