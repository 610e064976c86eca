/*
 * Turns media calls from the application into the state of a NowPlayingCenter, which MprisService
 * shows on the bus, and sends control presses back as "command" calls. Metadata and playback calls
 * merge their keys into the current dictionary and hand it over whole. Artwork follows later: it
 * is downloaded, re-encoded as PNG on a worker and merged in only while _artworkURL still names
 * it. The bus may come late as well, so "enable" calls wait until it has settled.
 */
#include "native/quarnhold_media_session.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include "native/mpris_service.h"

namespace qh {

using platform::channels::MethodResult;

namespace {

// Doubles and Booleans are refused although QVariant could convert them, so 1500.0 does not pass
// as an integer.
bool isInteger(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

std::optional<QString> stringArg(const QVariantMap &args, const QString &key) {
    const QVariant v = args.value(key);
    // The type is tested first because toString() would also turn a number into text.
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

std::optional<qint64> integerArg(const QVariantMap &args, const QString &key) {
    const QVariant v = args.value(key);
    if (!isInteger(v)) return std::nullopt;
    return v.toLongLong();
}

// Decodes the picture and writes it as PNG; empty when the data is not a picture or the
// file could not be written. Runs on a worker.
QString decodeToFile(const QByteArray &data, const QString &file) {
    const QImage image = QImage::fromData(data);
    if (image.isNull()) return {};
    // QSaveFile writes to a temporary file that replaces the target in commit(), so a failure on
    // the way leaves no half-written picture under the final name.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit()) return {};
    return file;
}

} // namespace

QuarnholdMediaSession::QuarnholdMediaSession(platform::channels::Messenger &messenger, QDBusConnection bus,
                                             QString artworkFolder, QObject *parent)
    : QuarnholdMediaSession(messenger, QtFuture::makeReadyFuture(std::move(bus)), std::move(artworkFolder), parent) {}

QuarnholdMediaSession::QuarnholdMediaSession(platform::channels::Messenger &messenger, QFuture<QDBusConnection> bus,
                                             QString artworkFolder, QObject *parent)
    : QObject(parent), _channel(ChannelName, messenger), _mpris(std::make_unique<MprisService>(_center)),
      _network(new QNetworkAccessManager(this)),
      _artworkFolder(artworkFolder.isEmpty()
                         ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/now-playing")
                         : std::move(artworkFolder)) {
    _channel.setMethodCallHandler([self = QPointer(this)](const QString &method, const QVariant &arguments,
                                                          MethodResult result) {
        // A call that comes in after this object is gone still gets an answer.
        if (!self) {
            result.success();
            return;
        }
        const QVariantMap args = arguments.typeId() == QMetaType::QVariantMap ? arguments.toMap() : QVariantMap();
        if (method == u"enable") {
            // Whether controls can work is unknown until the bus settles, so the result is kept
            // and takeBus() answers it.
            if (self->_busSettled) result.success(self->registerRemoteCommands());
            else self->_enablesWaiting.append(result);
        } else if (method == u"setMetadata") {
            self->applyMetadata(args);
            result.success();
        } else if (method == u"setPlayback") {
            self->applyPlayback(args);
            result.success();
        } else if (method == u"clear") {
            self->clearNowPlaying();
            result.success();
        } else {
            result.notImplemented();
        }
    });
    const auto settled = [](const QFuture<QDBusConnection> &f) {
        // A future can finish without a result, for example when cancelled, and result() must not
        // be called on it then.
        return f.resultCount() > 0 ? f.result() : QDBusConnection(QString());
    };
    // A finished future is taken at once, so with the constructor that gets a plain connection the
    // bus has settled before construction ends.
    if (bus.isFinished()) {
        takeBus(settled(bus));
        return;
    }
    auto *watcher = new QFutureWatcher<QDBusConnection>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, settled] {
        watcher->deleteLater();
        takeBus(settled(watcher->future()));
    });
    // Set after connecting, so that the finished signal of a future that completes right away is
    // not missed.
    watcher->setFuture(std::move(bus));
}

void QuarnholdMediaSession::takeBus(QDBusConnection bus) {
    // Only the first bus counts. The flag is set before the waiting calls are answered, so an
    // "enable" arriving from then on is answered directly.
    if (std::exchange(_busSettled, true)) return;
    _mpris->registerOn(std::move(bus));
    // The list is emptied before the loop runs, so each waiting result is answered once.
    for (const platform::channels::MethodResult &result : std::exchange(_enablesWaiting, {}))
        result.success(registerRemoteCommands());
}

QuarnholdMediaSession::~QuarnholdMediaSession() {
    cancelArtworkTask();
    // The service reads the centre while it unregisters.
    _mpris.reset();
}

bool QuarnholdMediaSession::registerRemoteCommands() {
    // Without the bus there is nothing to press; the application then sends nothing more.
    if (!_mpris->isRegistered()) return false;
    // The handler is installed once; later "enable" calls just get true again.
    if (std::exchange(_commandsRegistered, true)) return true;
    _mpris->setCommandHandler([self = QPointer(this)](const QString &command, qint64 positionUs) {
        if (!self) return;
        // The service gives microseconds and the channel takes milliseconds, with the remainder
        // cut off: 2,500,999 becomes 2500.
        if (command == u"seek")
            self->sendCommand(command, {{QStringLiteral("positionMs"), qlonglong(positionUs / 1000)}});
        else self->sendCommand(command);
    });
    return true;
}

void QuarnholdMediaSession::sendCommand(const QString &name, const QVariantMap &extra) {
    QVariantMap map{{QStringLiteral("command"), name}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) map.insert(it.key(), it.value());
    // Queued, so the channel call runs from the event loop and not inside the player method that
    // delivered the press.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer(this), map] {
            if (self) self->_channel.invokeMethodAndForget(QStringLiteral("command"), map);
        },
        Qt::QueuedConnection);
}

void QuarnholdMediaSession::applyMetadata(const QVariantMap &args) {
    // Starting from the current dictionary keeps the elapsed time and rate, which applyPlayback()
    // writes.
    QVariantMap info = _center.nowPlayingInfo().value_or(QVariantMap());
    info.insert(NowPlayingCenter::Title, stringArg(args, QStringLiteral("title")).value_or(QStringLiteral("quarnhold")));
    info.insert(NowPlayingCenter::Artist, stringArg(args, QStringLiteral("artist")).value_or(QString()));
    const auto album = stringArg(args, QStringLiteral("album"));
    if (album && !album->isEmpty()) info.insert(NowPlayingCenter::AlbumTitle, *album);
    else info.remove(NowPlayingCenter::AlbumTitle);
    const auto durationMs = integerArg(args, QStringLiteral("durationMs"));
    if (durationMs && *durationMs > 0) info.insert(NowPlayingCenter::PlaybackDuration, double(*durationMs) / 1000.0);
    info.insert(NowPlayingCenter::MediaType, NowPlayingCenter::AudioMediaType);
    const auto artworkUrl = stringArg(args, QStringLiteral("artworkUrl"));
    // The stored picture is reused for an unchanged URL. Otherwise the key goes, so the old cover
    // does not stand beside the new title while a download runs.
    if (_artwork && _artworkURL && artworkUrl && *artworkUrl == *_artworkURL)
        info.insert(NowPlayingCenter::Artwork, *_artwork);
    else info.remove(NowPlayingCenter::Artwork);
    _center.setNowPlayingInfo(info);

    if (artworkUrl) {
        if (!_artworkURL || *_artworkURL != *artworkUrl) fetchArtwork(*artworkUrl);
    } else {
        cancelArtworkTask();
        _artworkURL.reset();
        dropArtwork();
    }
}

void QuarnholdMediaSession::fetchArtwork(const QString &urlText) {
    const QUrl url(urlText, QUrl::StrictMode);
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                                     QStringLiteral("data")};
    if (urlText.isEmpty() || !url.isValid() || !schemes.contains(url.scheme().toLower())) return;
    cancelArtworkTask();
    _artworkURL = urlText;
    dropArtwork();

    QNetworkRequest request(url);
    // In milliseconds: the transfer is aborted when no bytes move for 60 seconds.
    request.setTransferTimeout(60'000);
    QNetworkReply *reply = _network->get(request);
    _artworkTask = reply;
    ++_downloadsStarted;
    connect(reply, &QNetworkReply::finished, this, [this, reply, urlText] {
        reply->deleteLater();
        // A failed download leaves _artworkURL set, so further metadata with the same URL does not
        // start it again.
        if (reply->error() != QNetworkReply::NoError) return;
        const QByteArray data = reply->readAll();
        if (data.isEmpty()) return;
        // The name is the first 24 hex digits (12 bytes) of the URL's SHA-256, so one URL maps to
        // one file and none of its characters reach the path.
        const QString name = QString::fromLatin1(
            QCryptographicHash::hash(urlText.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
        if (!QDir().mkpath(_artworkFolder)) return;
        const QString file = _artworkFolder + QStringLiteral("/artwork-") + name + QStringLiteral(".png");
        auto *watcher = new QFutureWatcher<QString>(this);
        connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, urlText] {
            watcher->deleteLater();
            const QString written = watcher->result();
            if (written.isEmpty()) return;
            // cancelArtworkTask() stops the network reply but not a decode already running, so the
            // URL is compared again here.
            if (_artworkURL && *_artworkURL == urlText) applyArtwork(urlText, written);
            else QFile::remove(written);  // finished after a newer track took over
        });
        // The worker gets its own copies of the arguments and touches no member; the path comes
        // back through the watcher.
        watcher->setFuture(QtConcurrent::run(decodeToFile, data, file));
    });
}

void QuarnholdMediaSession::applyArtwork(const QString &urlText, const QString &file) {
    // A newer track has taken over.
    if (!_artworkURL || *_artworkURL != urlText) return;
    // Remembered so that applyMetadata() can put the picture back when the same URL comes again.
    _artwork = file;
    QVariantMap info = _center.nowPlayingInfo().value_or(QVariantMap());
    info.insert(NowPlayingCenter::Artwork, file);
    _center.setNowPlayingInfo(info);
}

void QuarnholdMediaSession::applyPlayback(const QVariantMap &args) {
    // A missing state, or one that is not a string, counts as "stopped".
    const QString state = stringArg(args, QStringLiteral("state")).value_or(QStringLiteral("stopped"));
    QVariantMap info = _center.nowPlayingInfo().value_or(QVariantMap());
    if (const auto positionMs = integerArg(args, QStringLiteral("positionMs")))
        info.insert(NowPlayingCenter::ElapsedPlaybackTime, double(*positionMs) / 1000.0);
    const auto durationMs = integerArg(args, QStringLiteral("durationMs"));
    if (durationMs && *durationMs > 0) info.insert(NowPlayingCenter::PlaybackDuration, double(*durationMs) / 1000.0);
    // currentElapsed() moves on by this rate: 1.0 lets the position run, while 0.0 holds it at the
    // stored value.
    info.insert(NowPlayingCenter::PlaybackRate, state == u"playing" ? 1.0 : 0.0);
    _center.setNowPlayingInfo(info);
    // Set after the dictionary, so listeners to the state change already find the new position and
    // rate. Texts other than "playing" and "paused" give Stopped.
    _center.setPlaybackState(state == u"playing"  ? NowPlayingCenter::PlaybackState::Playing
                             : state == u"paused" ? NowPlayingCenter::PlaybackState::Paused
                                                  : NowPlayingCenter::PlaybackState::Stopped);
}

void QuarnholdMediaSession::clearNowPlaying() {
    cancelArtworkTask();
    // With no current URL, a decode that is still running finds no match when it ends and deletes
    // its file.
    _artworkURL.reset();
    dropArtwork();
    _center.setNowPlayingInfo(std::nullopt);
    _center.setPlaybackState(NowPlayingCenter::PlaybackState::Stopped);
}

void QuarnholdMediaSession::cancelArtworkTask() {
    if (QNetworkReply *reply = _artworkTask.data()) {
        _artworkTask.clear();
        // abort() emits finished(), so the connection is cut first to keep the download handler
        // from running. That handler would have deleted the reply, which is why it is done here.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void QuarnholdMediaSession::dropArtwork() {
    if (!_artwork) return;
    // Removes the file and forgets its path, but leaves the dictionary alone; callers take the
    // artwork key out themselves.
    const QString file = *std::exchange(_artwork, std::nullopt);
    QFile::remove(file);
}

} // namespace qh
