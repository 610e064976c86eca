#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include "kit/player/now_playing_queue_row.h"
#include "platform/models/keyed_list_model.h"
#include "services/music/background_music_service.h"
#include "services/music/music_track.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

class NowPlayingController;

// How every desktop now-playing surface shows the player: one title line, one artist line,
// one time form and one progress fraction, the transport's icons and tooltips, and the queue
// as rows. The surfaces bind to it and call it for every player action. Each group of values
// has its own change signal, so a position tick only repaints the time rows.
class NowPlayingDisplay : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasTrack READ hasTrack NOTIFY trackChanged)
    Q_PROPERTY(QString titleLine READ titleLine NOTIFY trackChanged)
    Q_PROPERTY(QString artistLine READ artistLine NOTIFY artistChanged)
    Q_PROPERTY(QString artworkUrl READ artworkUrl NOTIFY trackChanged)
    Q_PROPERTY(QString videoUrl READ videoUrl NOTIFY trackChanged)
    Q_PROPERTY(QStringList tagChips READ tagChips NOTIFY trackChanged)
    Q_PROPERTY(QVariantList tabOptions READ tabOptions NOTIFY trackChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY playingChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY timeChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY timeChanged)
    Q_PROPERTY(double progress READ progressValue NOTIFY timeChanged)
    Q_PROPERTY(bool canSeek READ canSeek NOTIFY timeChanged)
    Q_PROPERTY(bool shuffle READ shuffle NOTIFY settingsChanged)
    Q_PROPERTY(QString repeatIcon READ repeatIcon NOTIFY settingsChanged)
    Q_PROPERTY(QString repeatTooltip READ repeatTooltip NOTIFY settingsChanged)
    Q_PROPERTY(bool repeatActive READ repeatActive NOTIFY settingsChanged)
    Q_PROPERTY(double shownVolume READ shownVolume NOTIFY volumeChanged)
    Q_PROPERTY(QString volumeIcon READ volumeIcon NOTIFY volumeChanged)
    Q_PROPERTY(QString muteTooltip READ muteTooltip NOTIFY volumeChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY queueChanged)
    Q_PROPERTY(QObject *queue READ queueModel CONSTANT)
    // The audio player followed (the video stage's position source).
    Q_PROPERTY(QObject *player READ playerObject NOTIFY trackChanged)
public:
    // No default: QML must take the registered one through create().
    explicit NowPlayingDisplay(QObject *parent);
    ~NowPlayingDisplay() override;

    // The registered one, made on first use, following the app's player.
    static NowPlayingDisplay &instance();
    static NowPlayingDisplay *create(QQmlEngine *, QJSEngine *);

    // Follows `player` and commands it; the mute state comes from `controller` when given.
    void attach(BackgroundMusicService *player, NowPlayingController *controller);

    // The title, else the name.
    static QString titleLine(const MusicTrack &track);
    // The artist, else the avatar's live name, else its stored name, else "Quarnhold".
    static QString artistLine(const MusicTrack &track);
    // "3:07", "1:02:05"; no duration reads 0:00.
    static QString timeText(std::optional<qint64> milliseconds);
    // position / duration in whole milliseconds; 0 without a duration.
    static double progress(qint64 positionMs, std::optional<qint64> durationMs);
    // Mood and genre, else the style's first part; trimmed, repeats dropped.
    static QStringList tagChipsOf(const MusicTrack &track);
    struct RepeatLook {
        QString icon, tooltip;
        bool active;
    };
    static RepeatLook repeatLookOf(BackgroundMusicService::RepeatMode mode);
    // The speaker for a shown level: muted at 0.001 or less, low below 0.5, high from there.
    static QString volumeIconOf(double level);
    // Song and Lyrics always; Video only for a track with a video.
    static QVariantList tabOptionsOf(const std::optional<MusicTrack> &track);
    // The seek target of a bar's fraction over the duration it showed, to the nearest ms.
    static qint64 seekTargetMs(double fraction, qint64 durationMs);

    bool hasTrack() const;
    QString titleLine() const;
    QString artistLine() const;
    QString artworkUrl() const;
    QString videoUrl() const;
    QStringList tagChips() const;
    QVariantList tabOptions() const;
    bool playing() const;
    bool loading() const;
    QString positionText() const;
    QString durationText() const;
    double progressValue() const;
    bool canSeek() const;
    bool shuffle() const;
    QString repeatIcon() const { return repeatLookOf(repeatMode()).icon; }
    QString repeatTooltip() const { return repeatLookOf(repeatMode()).tooltip; }
    bool repeatActive() const { return repeatLookOf(repeatMode()).active; }
    double shownVolume() const;
    QString volumeIcon() const { return volumeIconOf(shownVolume()); }
    QString muteTooltip() const;
    int currentIndex() const;
    QObject *queueModel() { return &_queue; }
    QObject *playerObject() const { return _player.data(); }
    const platform::KeyedListModel<NowPlayingQueueRow> &queue() const { return _queue; }

    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void playNext();
    Q_INVOKABLE void playPrevious();
    Q_INVOKABLE void toggleShuffle();
    Q_INVOKABLE void toggleRepeatMode();
    // A seek bar's release or click: `durationMs` is the length the bar showed.
    Q_INVOKABLE void seekFraction(double fraction, qint64 durationMs);
    Q_INVOKABLE qint64 durationMs() const;
    // A click on a queue row plays that row's song.
    Q_INVOKABLE void playQueueRow(int row);

signals:
    void trackChanged();
    // With every track change, and when the library comes to name a take's avatar.
    void artistChanged();
    void playingChanged();
    void timeChanged();
    void settingsChanged();
    void volumeChanged();
    void queueChanged();

private:
    BackgroundMusicService &player() const;
    BackgroundMusicService::RepeatMode repeatMode() const;
    void connectPlayer();
    void rebuildQueue();
    // A song without a cover address shows the picture inside its MP3, once found.
    void lookUpEmbeddedArt();
    static QCoro::Task<> fetchEmbeddedArt(QPointer<NowPlayingDisplay> self, QString url);

    QPointer<BackgroundMusicService> _player;
    QPointer<NowPlayingController> _controller;
    QList<QMetaObject::Connection> _connections;
    platform::KeyedListModel<NowPlayingQueueRow> _queue;
    QString _embeddedArtFor;
    QString _embeddedArtUrl;
};

} // namespace qh
