#pragma once
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoroasyncgenerator.h>
#include <qcorotask.h>
#include "platform/net/stream_reply.h"

namespace qh::platform {
class GrowingMediaFeed;
}

namespace qh {

// Plays a generated meditation's MP3 while it downloads: every byte is kept in memory, served
// to the player through the loopback media proxy, and written to "<cache file>.part", which
// becomes the cache file only once the whole body is known to have arrived (a cut-off
// download, or one whose end cannot be confirmed, never becomes the cached meditation).
class MeditationAudioSource : public QObject {
    Q_OBJECT
public:
    // A body that broke off; ready() throws it when playback never could start.
    class DownloadError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    MeditationAudioSource(platform::net::ReplyPtr response, QString cacheFile, std::function<bool()> isGenerationComplete,
                          std::function<QCoro::Task<>()> onDownloadComplete = {}, std::function<void()> onReady = {},
                          QObject *parent = nullptr);
    ~MeditationAudioSource() override;

    // Completes once playback can start (16 KiB, or the whole of a shorter body); throws
    // DownloadError when the body broke off first.
    QCoro::Task<> ready();
    bool isReady() const { return _readyFired; }
    bool isDownloadComplete() const;
    qint64 bytesReceived() const;
    QString cacheFile() const { return _cacheFile; }
    // Where the player reads the bytes (the media proxy).
    QUrl url() const { return _url; }

    struct Answer {
        bool rangeRequestsSupported = true;
        std::optional<qint64> totalLength;  // none while downloading
        qint64 rangeLength = -1;             // -1 while downloading
        qint64 offset = 0;
        QString contentType = QStringLiteral("audio/mpeg");
    };
    // The player's byte range: waits (up to 600 s) until `start` has arrived or the download
    // ended. Read its bytes with readFrom(start, end).
    QCoro::Task<Answer> request(std::optional<qint64> start = std::nullopt, std::optional<qint64> end = std::nullopt);
    // The bytes from start up to end (exclusive), as they arrive. Throws DownloadError once the
    // body broke off.
    QCoro::AsyncGenerator<QByteArray> readFrom(qint64 start, std::optional<qint64> end);

    // Stops the download and closes the file; a partial file is deleted. Once the whole body
    // has come, the end of the download still runs its course, callbacks included.
    QCoro::Task<> dispose();

    static constexpr qint64 ReadyBytes = 16384;

signals:
    void readyResolved();

private:
    using Feed = platform::GrowingMediaFeed;
    void onChunk(const QByteArray &chunk);
    void onError(const QString &error);
    struct EndOfBody {
        std::shared_ptr<Feed> feed;
        std::unique_ptr<QFile> sink;
        QString cacheFile;
        std::function<bool()> isGenerationComplete;
        std::function<QCoro::Task<>()> onDownloadComplete;
        std::function<void()> onReady;
        bool readyFired = false;
    };
    static QCoro::Task<> finishBody(EndOfBody end, QPointer<MeditationAudioSource> source);
    void fireReady();
    void closePart(bool keep);

    platform::net::ReplyPtr _response;
    QString _cacheFile;
    std::function<bool()> _isGenerationComplete;
    std::function<QCoro::Task<>()> _onDownloadComplete;
    std::function<void()> _onReady;
    std::shared_ptr<Feed> _feed;
    std::unique_ptr<QFile> _cacheSink;
    QUrl _url;
    QString _proxyKey;
    bool _readyFired = false;
    std::optional<QString> _readyError;
    bool _ended = false;
};

} // namespace qh
