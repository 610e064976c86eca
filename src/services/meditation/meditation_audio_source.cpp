/*
 * Takes in an audio reply chunk by chunk, feeding a shared in-memory feed for the player and a
 * .part file for the cache. The constructor wires up the reply; onChunk stores bytes and announces
 * readiness, and onError ends a broken body and drops the part file. A body confirmed whole goes
 * to finishBody, which owns what it needs and can outlive the source. ready, request and readFrom
 * are coroutines that wait on this state, so they check a QPointer after waiting before they touch
 * members.
 */
#include "services/meditation/meditation_audio_source.h"

#include <QDebug>
#include <QUuid>
#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"
#include "platform/media/growing_media_feed.h"
#include "platform/media/media_proxy.h"
#include "platform/time/clock.h"
#include "platform/async/signalled.h"

namespace qh {

namespace {
// Limits how long request waits for its start and how long one readFrom may run in all; kPoll is
// the pause between their looks at the feed.
constexpr auto kRequestDeadline = std::chrono::seconds(600);
constexpr auto kPoll = std::chrono::milliseconds(40);
// finishBody asks every 250 ms whether generation is complete, for at most 30 s, so about 120
// times.
constexpr auto kCompletionWait = std::chrono::seconds(30);
constexpr auto kCompletionPoll = std::chrono::milliseconds(250);

// The part file sits beside the cache file, so taking its final name is a rename within one
// folder: a.mp3.part becomes a.mp3.
QString partOf(const QString &file) { return file + QStringLiteral(".part"); }

std::int64_t nowMicros() { return platform::Clock::current().now().micros(); }
std::int64_t micros(std::chrono::milliseconds d) { return std::chrono::microseconds(d).count(); }
} // namespace

MeditationAudioSource::MeditationAudioSource(platform::net::ReplyPtr response, QString cacheFile, std::function<bool()> isGenerationComplete,
                                             std::function<QCoro::Task<>()> onDownloadComplete, std::function<void()> onReady, QObject *parent)
    : QObject(parent), _response(std::move(response)), _cacheFile(std::move(cacheFile)), _isGenerationComplete(std::move(isGenerationComplete)),
      _onDownloadComplete(std::move(onDownloadComplete)), _onReady(std::move(onReady)), _feed(std::make_shared<platform::GrowingMediaFeed>()) {
    _proxyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Registered before the first byte arrives, so url() can be given to a player as soon as the
    // constructor returns.
    _url = platform::MediaProxy::shared().add(_proxyKey, _feed);
    // A new generation starts from an empty file; a stale one under this name goes.
    QFile::remove(_cacheFile);
    QFile::remove(partOf(_cacheFile));
    _cacheSink = std::make_unique<QFile>(partOf(_cacheFile));
    // Without a writable part file the sink is null: playback goes on from memory and nothing is
    // cached.
    if (!_cacheSink->open(QIODevice::WriteOnly | QIODevice::Truncate)) _cacheSink.reset();

    QNetworkReply *reply = _response.get();
    if (!reply) {
        // Queued, because a signal emitted inside the constructor would come before anyone could
        // connect to it.
        QMetaObject::invokeMethod(this, [this] { onError(QStringLiteral("no response to read")); }, Qt::QueuedConnection);
        return;
    }
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onChunk(reply->readAll()); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // The handler can run twice for one reply, since the queued call below emits finished by
        // hand. _ended lets only one run reach finishBody.
        if (!_feed->isDownloading() || _ended) return;
        // The remaining bytes must be in the feed before its size is used to judge whether the
        // body is whole.
        onChunk(reply->readAll());
        if (reply->error() != QNetworkReply::NoError) {
            onError(reply->errorString());
            return;
        }
        // Finished is not whole: a body whose end cannot be confirmed counts as broken off.
        if (!platform::net::bodyKnownWhole(*reply, _feed->size())) {
            onError(QStringLiteral("the audio's end could not be confirmed"));
            return;
        }
        _ended = true;
        // The end of the body is finished apart from the source: a dispose or the source's
        // deletion during the wait must neither lose the file nor skip the owner's callbacks.
        EndOfBody end{_feed, std::move(_cacheSink), _cacheFile, _isGenerationComplete, _onDownloadComplete, _onReady, _readyFired};
        // The sink now belongs to the moved struct, so closePart on this object returns at once
        // and neither dispose nor the destructor deletes the part file.
        platform::fireAndForget(finishBody(std::move(end), QPointer(this)), QStringLiteral("🎵 meditation audio"));
    });
    // Bytes that came with the head are already waiting.
    QMetaObject::invokeMethod(this, [this, reply] {
        // Bytes first, then the end. A reply that finished before the connections were made has
        // already sent its signal, so it is repeated here.
        if (reply->bytesAvailable() > 0) onChunk(reply->readAll());
        if (reply->isFinished()) emit reply->finished();
    }, Qt::QueuedConnection);
}

MeditationAudioSource::~MeditationAudioSource() {
    platform::MediaProxy::shared().remove(_proxyKey);
    _feed->stop();
    if (_cacheSink) closePart(false);
}

// Memory and file get the same bytes in the same order. Readiness goes by the total: two chunks of
// 10000 bytes fire it on the second, at 20000, past the 16384 needed.
void MeditationAudioSource::onChunk(const QByteArray &chunk) {
    if (chunk.isEmpty() || !_feed->isDownloading()) return;
    _feed->append(chunk);
    if (_cacheSink) _cacheSink->write(chunk);
    if (!_readyFired && _feed->size() >= ReadyBytes) fireReady();
}

// Does not check whether it ran before; callers test _readyFired first. The flag is set before the
// signal because ready() looks at it on waking. Exceptions from the callback are dropped so they
// cannot break the download.
void MeditationAudioSource::fireReady() {
    _readyFired = true;
    emit readyResolved();
    if (_onReady) {
        try {
            _onReady();
        } catch (...) {
        }
    }
}

// _readyError is kept only if playback had not become ready. After that, the error reaches the
// reader through the feed, where readFrom throws it.
void MeditationAudioSource::onError(const QString &error) {
    _feed->stop(error);
    // A broken-off body never becomes the cached meditation.
    closePart(false);
    if (!_readyFired) {
        _readyError = error;
        emit readyResolved();
    }
}

// Closes the file before removing or renaming it, as Windows refuses either on an open file.
// Resetting the sink makes a second call do nothing.
void MeditationAudioSource::closePart(bool keep) {
    if (!_cacheSink) return;
    _cacheSink->flush();
    _cacheSink->close();
    _cacheSink.reset();
    if (!keep) {
        QFile::remove(partOf(_cacheFile));
        return;
    }
    QFile::remove(_cacheFile);
    if (!QFile::rename(partOf(_cacheFile), _cacheFile)) qDebug().noquote() << "🎵 The meditation audio could not be kept at" << _cacheFile;
}

// Static and working on its own copies, so it keeps running after the source is deleted. If the
// wait for generation times out, it still goes on to keep the file.
QCoro::Task<> MeditationAudioSource::finishBody(EndOfBody end, QPointer<MeditationAudioSource> source) {
    const std::int64_t since = nowMicros();
    while (end.isGenerationComplete && !end.isGenerationComplete()) {
        if (end.feed->failed()) co_return;
        if (nowMicros() - since >= micros(kCompletionWait)) break;
        co_await platform::sleepFor(kCompletionPoll);
    }
    if (end.feed->failed()) co_return;
    if (end.sink) {
        end.sink->flush();
        end.sink->close();
        end.sink.reset();
        // QFile::rename does not overwrite, so a file already under the final name has to go
        // first.
        QFile::remove(end.cacheFile);
        if (!QFile::rename(partOf(end.cacheFile), end.cacheFile))
            qDebug().noquote() << "🎵 The meditation audio could not be kept at" << end.cacheFile;
    }
    // A body under 16 KiB, say 9000 bytes, never reached the threshold in onChunk, so readiness is
    // announced here. With the source gone, the callback copy is used if it had not fired by the
    // end of the body.
    if (end.feed->size() > 0) {
        if (source && !source->_readyFired) source->fireReady();
        else if (!source && !end.readyFired && end.onReady) {
            try {
                end.onReady();
            } catch (...) {
            }
        }
    }
    // Runs after the rename, so the callback can find the cache file in place.
    if (end.onDownloadComplete) {
        try {
            co_await end.onDownloadComplete();
        } catch (...) {
        }
    }
    end.feed->stop();
}

// Loops on the flags rather than trusting the signal alone, and returns at once if playback is
// already ready. self comes first in the condition, so members of a deleted source are not read.
QCoro::Task<> MeditationAudioSource::ready() {
    QPointer self(this);
    while (self && !_readyFired && !_readyError) {
        auto resolved = platform::signalled(this, &MeditationAudioSource::readyResolved);
        co_await resolved;
    }
    if (!self) throw DownloadError("the audio source went away");
    if (!_readyFired && _readyError) throw DownloadError(_readyError->toStdString());
}

// Also true after an error or dispose, since both stop the feed; it does not mean the whole body
// came.
bool MeditationAudioSource::isDownloadComplete() const { return !_feed->isDownloading(); }

qint64 MeditationAudioSource::bytesReceived() const { return _feed->size(); }

QCoro::Task<MeditationAudioSource::Answer> MeditationAudioSource::request(std::optional<qint64> start, std::optional<qint64> end) {
    QPointer self(this);
    const qint64 from = start.value_or(0);
    const std::int64_t deadline = nowMicros() + micros(kRequestDeadline);
    while (_feed->size() < from && _feed->isDownloading() && nowMicros() < deadline) {
        co_await platform::sleepFor(kPoll);
        if (!self) co_return Answer{};
    }
    Answer answer;
    answer.offset = from;
    // Lengths are known only after the end: with 60000 bytes and a start of 50000 the range is
    // 10000, and a start of 70000 gives 0. After a timeout they stay unset.
    if (!_feed->isDownloading()) {
        answer.totalLength = _feed->size();
        answer.rangeLength = std::max<qint64>(0, _feed->size() - from);
    }
    co_return answer;
}

QCoro::AsyncGenerator<QByteArray> MeditationAudioSource::readFrom(qint64 start, std::optional<qint64> end) {
    QPointer self(this);
    // This copy keeps the feed alive if the source is deleted while the reader holds a chunk.
    std::shared_ptr<Feed> feed = _feed;
    const std::int64_t deadline = nowMicros() + micros(kRequestDeadline);
    qint64 at = start;
    while (true) {
        const platform::GrowingMediaFeed::Look seen = feed->look(at, end);
        if (seen.error) throw DownloadError(seen.error->toStdString());
        QByteArray chunk = seen.bytes;
        const bool downloading = seen.downloading;
        const qint64 buffered = seen.buffered;
        at += chunk.size();
        if (!chunk.isEmpty()) co_yield chunk;
        if (end && at >= *end) co_return;
        // Judged by the same look that gave the bytes. A fresh flag could report the end while
        // bytes added during the yield were still unread.
        if (!downloading && at >= buffered) co_return;
        if (nowMicros() >= deadline) co_return;
        co_await platform::sleepFor(kPoll);
        if (!self) co_return;
    }
}

QCoro::Task<> MeditationAudioSource::dispose() {
    _feed->stop();
    if (_response) {
        // Disconnected before the reply is released, so its signals no longer reach this object
        // while it goes.
        _response->disconnect(this);
        _response.reset();
    }
    closePart(false);
    platform::MediaProxy::shared().remove(_proxyKey);
    co_return;
}

} // namespace qh
