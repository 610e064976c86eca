#pragma once
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <chrono>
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
};

} // namespace qh
