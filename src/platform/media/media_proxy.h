#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

namespace qh::platform {

// Bytes that the media proxy serves while they may still be arriving. Called from the proxy's
// threads: implementations lock their own state.
class MediaFeed {
public:
    virtual ~MediaFeed() = default;
    struct Read {
        QByteArray bytes;     // from the asked offset; may be empty
        bool ended = false;   // nothing more will come at or after this offset
        bool failed = false;  // the source broke off: the listener must not take it as whole
    };
    // Waits at most `wait` for bytes at `from` (up to `max` of them).
    virtual Read read(qint64 from, qint64 max, std::chrono::milliseconds wait) = 0;
    // The whole length once every byte is there; -1 while it grows.
    virtual qint64 completeLength() const = 0;
    virtual QByteArray contentType() const = 0;
};

// The loopback HTTP server through which the audio player reads feeds that are still
// downloading: http://127.0.0.1:<port>/media/<key>. While a feed grows it is sent chunked
// from the asked offset; once whole it has a length and answers byte ranges.
class MediaProxy {
public:
    MediaProxy();
    ~MediaProxy();
    MediaProxy(const MediaProxy &) = delete;
    MediaProxy &operator=(const MediaProxy &) = delete;

    // The process's proxy, started on first use.
    static MediaProxy &shared();

    // The address the player opens; the proxy holds the feed only weakly, so dropping the
    // last owner ends it. `key` is made of letters, digits and '-'.
    QUrl add(const QString &key, std::weak_ptr<MediaFeed> feed);
    void remove(const QString &key);
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace qh::platform
