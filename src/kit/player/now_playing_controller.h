#pragma once
#include <qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "platform/time/clock.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

enum class ZqWindowMode;
class BackgroundMusicService;
class DesktopWindowService;

// The stages of the full player, in their order.
enum class ZqPlayerTab { cover, lyrics, video };

// The desktop player's view state that the frame, the tray and the chords follow: full
// player, full screen, the queue and lyrics panels, and whether audio is active. One permanent
// registry entry, following the app's player from its registration on.
class NowPlayingController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool fullScreen READ fullScreen NOTIFY changed)
    Q_PROPERTY(bool fullPlayerOpen READ fullPlayerOpen NOTIFY changed)
    Q_PROPERTY(bool queuePanelOpen READ queuePanelOpen NOTIFY changed)
    Q_PROPERTY(bool lyricsPanelOpen READ lyricsPanelOpen NOTIFY changed)
    Q_PROPERTY(bool hasActiveAudio READ hasActiveAudio NOTIFY changed)
    Q_PROPERTY(bool hasCurrentTrack READ hasCurrentTrack NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(int playerTab READ playerTabIndex NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
public:
    // No default: QML must take the registered one through create().
    explicit NowPlayingController(QObject *parent);
    ~NowPlayingController() override;

    static NowPlayingController &ensureRegistered();
    // The registered controller, or nullptr.
    static NowPlayingController *registered();
    static NowPlayingController *create(QQmlEngine *, QJSEngine *) { return &ensureRegistered(); }

    bool fullScreen() const { return _fullScreen; }
    bool fullPlayerOpen() const { return _fullPlayerOpen; }
    bool queuePanelOpen() const { return _queuePanelOpen; }
    bool lyricsPanelOpen() const { return _lyricsPanelOpen; }
    bool hasCurrentTrack() const { return _hasTrack; }
    bool playing() const { return _playing; }
    // A current song, and playback started at least once since this controller exists.
    bool hasActiveAudio() const { return _hasTrack && _playedSinceCreated; }

    ZqPlayerTab playerTab() const { return _playerTab; }
    int playerTabIndex() const { return static_cast<int>(_playerTab); }
    bool muted() const { return _muted; }
    double volumeBeforeMute() const { return _volumeBeforeMute; }

    // The audio player's current song and playing flag, as they change. Each change starts
    // the resting-surface decision anew: one decision RestingDelay after a burst of changes.
    void onPlayerChanged(bool hasCurrentTrack, bool playing);
    static constexpr platform::Micros RestingDelay{400'000};

    // The player followed and commanded here; the app's one player unless a test gives another.
    void attachPlayer(BackgroundMusicService *player);

    // Where a closed window rests: the strip while audio is active, else the bubble.
    ZqWindowMode restingMode() const;
    // The window's close button: morphs to the resting mode.
    void handleWindowCloseRequest();

    Q_INVOKABLE void openFullPlayer();
    // Opens the full player for the current song; a hidden window rests in the strip.
    Q_INVOKABLE void openNowPlaying();
    Q_INVOKABLE void toggleFullPlayer();
    void setPlayerTab(ZqPlayerTab tab);
    Q_INVOKABLE void setPlayerTabIndex(int tab);
    // The volume sliders' value, 0..1; moving above 0 ends a mute.
    Q_INVOKABLE void setVolume(double volume);
    Q_INVOKABLE void toggleMute();
    // The stop buttons of the bar and the dock player: closes the player's views, then
    // stops and clears the queue.
    Q_INVOKABLE void closeDockedPlayer();
    // The pill's close button: stops and clears, then the window rests in the bubble.
    Q_INVOKABLE void closePillAndStop();
    // Sign-out: the person's song stops, leaves the queue and the bar, and no view of it stays open.
    QCoro::Task<> forgetPerson();
    // The bar's pill button: the window morphs to the strip, where the pill shows.
    Q_INVOKABLE void collapseToPill();
    // The pill's click: the normal window comes back.
    Q_INVOKABLE void expandFromPill();
    Q_INVOKABLE void toggleQueuePanel();
    Q_INVOKABLE void toggleLyricsPanel();
    // Leaves full screen and closes the full player.
    Q_INVOKABLE void collapseFullPlayer();
    // Enters or leaves the player's full screen (entering opens the full player).
    Q_INVOKABLE void toggleFullScreen();
    // Leaves the player's full screen.
    Q_INVOKABLE void exitFullScreen();
    // Enters the player's full screen; the window goes into full screen unless it already was.
    Q_INVOKABLE void enterFullScreen();
    // The window was in full screen before the player's: leaving keeps the window there.
    bool windowWasFullScreen() const { return _windowWasFullScreen; }
    // Plays or pauses the current song (the Space chord).
    Q_INVOKABLE void togglePlayPause();
    // Only the flags: the two panels exclude each other.
    Q_INVOKABLE void clearPanels();

signals:
    void changed();

private:
    BackgroundMusicService &player() const;
    void applyRestingSurface();

    BackgroundMusicService *_player = nullptr;
    QList<QMetaObject::Connection> _playerConnections;
    platform::TimerHandle _restingTimer;
    ZqPlayerTab _playerTab = ZqPlayerTab::cover;
    bool _muted = false;
    double _volumeBeforeMute = 1.0;
    bool _fullScreen = false;
    bool _windowWasFullScreen = false;
    QPointer<DesktopWindowService> _followedWindow;
    void followWindow(DesktopWindowService *window);
    bool _fullPlayerOpen = false;
    bool _queuePanelOpen = false;
    bool _lyricsPanelOpen = false;
    bool _hasTrack = false;
    bool _playing = false;
    bool _playedSinceCreated = false;
};

} // namespace qh
