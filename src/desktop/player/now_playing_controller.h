#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

enum class ZqWindowMode;

// The desktop player's view state that the frame, the tray and the chords follow: full
// player, full screen, the queue and lyrics panels, and whether audio is active. One permanent
// registry entry. The app's player feeds onPlayerChanged once the tray listens to it.
// Still to come: taking the window full screen, the panels' context-rail content, the 400 ms resting-surface rule and the full player screen.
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

    // The audio player's current song and playing flag, as they change.
    void onPlayerChanged(bool hasCurrentTrack, bool playing);

    // Where a closed window rests: the strip while audio is active, else the bubble.
    ZqWindowMode restingMode() const;
    // The window's close button: morphs to the resting mode.
    void handleWindowCloseRequest();

    Q_INVOKABLE void openFullPlayer();
    // Leaves full screen and closes the full player.
    Q_INVOKABLE void collapseFullPlayer();
    // Enters or leaves the player's full screen (entering opens the full player).
    Q_INVOKABLE void toggleFullScreen();
    // Leaves the player's full screen.
    Q_INVOKABLE void exitFullScreen();
    // Asks the audio player to play or pause the current song.
    Q_INVOKABLE void togglePlayPause() { emit playPauseRequested(); }
    // Only the flags: the two panels exclude each other.
    Q_INVOKABLE void clearPanels();

signals:
    void changed();
    void playPauseRequested();

private:
    bool _fullScreen = false;
    bool _fullPlayerOpen = false;
    bool _queuePanelOpen = false;
    bool _lyricsPanelOpen = false;
    bool _hasTrack = false;
    bool _playing = false;
    bool _playedSinceCreated = false;
};

} // namespace qh
