#pragma once
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <memory>
#include <qcorotask.h>
#include "platform/time/clock.h"
#include "services/music/music_track.h"

namespace qh {

class BackgroundMusicService;

// The square player of a music post (feed card and post page). It has no player of its own:
// it plays the post's song through the app's one music player and mirrors that player while
// its current song is this post's. The feed card pauses the song when scrolled out of sight
// and counts one listen after two seconds of playback.
class FeedMusicPlayerState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString audioUrl MEMBER _audioUrl NOTIFY inputsChanged)
    Q_PROPERTY(QString coverUrl MEMBER _coverUrl NOTIFY inputsChanged)
    Q_PROPERTY(QString title MEMBER _title NOTIFY inputsChanged)
    Q_PROPERTY(QString artist MEMBER _artist NOTIFY inputsChanged)
    Q_PROPERTY(QString postId MEMBER _postId NOTIFY inputsChanged)
    Q_PROPERTY(double inputDurationMs MEMBER _inputDurationMs NOTIFY inputsChanged)
    Q_PROPERTY(QString sourceMusicId MEMBER _sourceMusicId NOTIFY inputsChanged)
    Q_PROPERTY(QString avatarId MEMBER _avatarId NOTIFY inputsChanged)
    Q_PROPERTY(bool detailMode MEMBER _detailMode NOTIFY inputsChanged)
    Q_PROPERTY(bool autoPauseWhenHidden MEMBER _autoPauseWhenHidden NOTIFY inputsChanged)
    // False while another page covers the card's page (its visibility reports are ignored).
    Q_PROPERTY(bool onTopPage MEMBER _onTopPage NOTIFY inputsChanged)

    Q_PROPERTY(bool current READ current NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(double positionMs READ positionMs NOTIFY changed)
    Q_PROPERTY(double durationMs READ durationMs NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds TapGuard{300};
    static constexpr std::chrono::seconds ListenDelay{2};
    static constexpr double VisibleShare = 0.65;

    explicit FeedMusicPlayerState(QObject *parent = nullptr);
    ~FeedMusicPlayerState() override;
    void classBegin() override {}
    void componentComplete() override;

    bool current() const { return _current; }
    bool playing() const { return _playing; }
    double positionMs() const { return double(_positionMs); }
    double durationMs() const { return double(_durationMs); }
    double progress() const;
    QString positionText() const { return formatDuration(_positionMs); }
    QString durationText() const { return formatDuration(_durationMs); }

    // "0:00", "3:07", "75:03".
    static QString formatDuration(qint64 ms);
    // The song handed to the app's player.
    MusicTrack track() const;
    bool matchesThisTrack(const MusicTrack &track) const;

    Q_INVOKABLE void togglePlayPause();
    // The slider moved to value (0 to 1).
    Q_INVOKABLE void seek(double value);
    Q_INVOKABLE void openInFullPlayer();
    // The card's visible share (0 to 1).
    Q_INVOKABLE void visibilityChanged(double fraction);

    // Tests: the player followed, how a song is started (the music library by default), how a
    // listen is counted and how the full player is opened. Set before componentComplete.
    void setPlayer(BackgroundMusicService *player) { _player = player; }
    void setStarterForTesting(std::function<QCoro::Task<>(MusicTrack)> start) { _start = std::move(start); }
    void setListenCounterForTesting(std::function<void(QString)> count) { _countListen = std::move(count); }
    void setFullPlayerOpenerForTesting(std::function<void()> open) { _openFull = std::move(open); }
    bool counted() const { return _counted; }

signals:
    void inputsChanged();
    void changed();

private:
    void syncFromService();
    QCoro::Task<> playTrack();
    QCoro::Task<> playAndTrack();
    void startViewTracking();
    bool globalIsThisTrack() const;

    QString _audioUrl, _coverUrl, _title, _artist, _postId, _sourceMusicId, _avatarId;
    double _inputDurationMs = 0;
    bool _detailMode = false;
    bool _autoPauseWhenHidden = false;
    bool _onTopPage = true;

    BackgroundMusicService *_player = nullptr;
    bool _current = false;
    bool _playing = false;
    qint64 _positionMs = 0;
    qint64 _durationMs = 0;
    bool _visible = false;
    std::optional<platform::Timestamp> _lastToggle;
    platform::TimerHandle _viewTimer;
    bool _counted = false;
    bool _started = false;
    QList<QMetaObject::Connection> _watches;
    std::function<QCoro::Task<>(MusicTrack)> _start;
    std::function<void(QString)> _countListen;
    std::function<void()> _openFull;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh
