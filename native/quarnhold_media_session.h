#pragma once
#include <QDBusConnection>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "native/now_playing_center.h"
#include "platform/channels/method_channel.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace qh {

class MprisService;

// Answers "quarnhold/media_session": writes the track and the playback state into the Now
// Playing information (shown as an MPRIS player), downloads the cover picture to a file,
// and sends the person's player commands back to the application as "command" calls.
class QuarnholdMediaSession : public QObject {
    Q_OBJECT
public:
    static inline const QString ChannelName = QStringLiteral("quarnhold/media_session");

    // The artwork goes to artworkFolder (the cache folder's "now-playing" when empty).
    QuarnholdMediaSession(platform::channels::Messenger &messenger, QDBusConnection bus = QDBusConnection::sessionBus(),
                          QString artworkFolder = {}, QObject *parent = nullptr);
    // The bus still on its way (connecting can start a bus daemon): the player goes on it
    // when it comes, and an "enable" asked before then is answered then.
    QuarnholdMediaSession(platform::channels::Messenger &messenger, QFuture<QDBusConnection> bus,
                          QString artworkFolder = {}, QObject *parent = nullptr);
    ~QuarnholdMediaSession() override;

    NowPlayingCenter &center() { return _center; }
    MprisService &mpris() { return *_mpris; }

    // Registers the player commands once; false when there is no Now Playing service.
    bool registerRemoteCommands();
    void applyMetadata(const QVariantMap &args);
    void applyPlayback(const QVariantMap &args);
    void clearNowPlaying();
    void fetchArtwork(const QString &urlText);
    // "command" with {"command": name} and the extra values, posted to the application.
    void sendCommand(const QString &name, const QVariantMap &extra = {});

    const std::optional<QString> &artworkUrl() const { return _artworkURL; }
    // The downloaded picture's file.
    const std::optional<QString> &artwork() const { return _artwork; }
    int artworkDownloadsStarted() const { return _downloadsStarted; }

private:
    void takeBus(QDBusConnection bus);
    void applyArtwork(const QString &urlText, const QString &file);
    void cancelArtworkTask();
    void dropArtwork();

    platform::channels::MethodChannel _channel;
    NowPlayingCenter _center;
    std::unique_ptr<MprisService> _mpris;
    QNetworkAccessManager *_network;
    QString _artworkFolder;
    bool _commandsRegistered = false;
    bool _busSettled = false;
    QList<platform::channels::MethodResult> _enablesWaiting;
    std::optional<QString> _artworkURL;
    std::optional<QString> _artwork;
    QPointer<QNetworkReply> _artworkTask;
    int _downloadsStarted = 0;
};

} // namespace qh
