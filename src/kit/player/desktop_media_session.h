#pragma once
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/time/clock.h"

namespace qh {

namespace platform::channels { class Messenger; }
class BackgroundMusicService;
struct MusicTrack;

// The system's media keys and Now Playing (MPRIS, served by the executable) over the
// "quarnhold/media_session" channel. Once the executable enabled it, the player's track and
// playback state are sent on every change and every second, and the executable's "command"
// calls drive the player. Nothing here ever stops the player: channel failures are logged.
class DesktopMediaSession : public QObject {
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;
    static inline const QString ChannelName = QStringLiteral("quarnhold/media_session");
    static constexpr std::chrono::seconds SyncEvery{1};

    // On the app's messenger and the app's player.
    DesktopMediaSession();
    // On `messenger` and `player` (tests).
    DesktopMediaSession(platform::channels::Messenger &messenger, BackgroundMusicService &player);
    ~DesktopMediaSession() override;

    static DesktopMediaSession &instance();

    // Started, not awaited; ignored while a start runs or once enabled, tried again after a
    // decline.
    void initialize();
    QCoro::Task<> start();
    bool isEnabled() const { return _enabled; }

    // "setMetadata"'s map: title, artist, album, artworkUrl (null without one), durationMs.
    static QVariantMap metadataOf(const MusicTrack &track, std::optional<Micros> duration);
    // "setPlayback"'s map; the position is clamped into 0 .. the duration (0 without one).
    static QVariantMap playbackOf(bool hasTrack, bool playing, Micros position, std::optional<Micros> duration);
    // Carries out an executable's "command" call.
    QCoro::Task<> onCommand(QVariantMap arguments);

    // Another sound of the app (a meditation) that Now Playing shows, and the media keys drive,
    // in place of the music player while it is set. Its owner clears it when the sound ends;
    // an owner that goes clears it too.
    struct OtherSound {
        QString title, artist;
        std::function<bool()> playing;
        std::function<Micros()> position;
        std::function<std::optional<Micros>()> duration;
        // "play", "pause", "toggle", "seek" (with the position), "stop", "next", "previous".
        std::function<void(const QString &command, Micros position)> command;
    };
    void showOther(QObject *owner, OtherSound sound);
    void clearOther(const QObject *owner);
    bool showsOther() const { return _other && _otherOwner; }

private:
    QCoro::Task<> onTrackChanged();
    QCoro::Task<> syncPlayback();
    void follow();
    QCoro::Task<> send(QString method, QVariant arguments, QString failure);
    BackgroundMusicService &player() const;

    QPointer<platform::channels::Messenger> _messenger;
    QPointer<BackgroundMusicService> _player;
    bool _starting = false;
    bool _enabled = false;
    platform::TimerHandle _tick;
    QPointer<QObject> _otherOwner;
    std::optional<OtherSound> _other;
};

} // namespace qh
