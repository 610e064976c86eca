#pragma once
#include <QObject>
#include <QVariantMap>
#include <optional>

#include "platform/time/timestamp.h"

namespace qh {

// What the system shows as playing: an information dictionary (or none) and a playback
// state. The media session writes it; the MPRIS service shows it on the bus.
class NowPlayingCenter : public QObject {
    Q_OBJECT
public:
    enum class PlaybackState { Unknown = 0, Playing = 1, Paused = 2, Stopped = 3 };

    // Keys of the information dictionary. Times are seconds as doubles; the artwork is the
    // path of the downloaded picture.
    static inline const QString Title = QStringLiteral("title");
    static inline const QString Artist = QStringLiteral("artist");
    static inline const QString AlbumTitle = QStringLiteral("albumTitle");
    static inline const QString PlaybackDuration = QStringLiteral("playbackDuration");
    static inline const QString MediaType = QStringLiteral("mediaType");
    static inline const QString Artwork = QStringLiteral("artwork");
    static inline const QString ElapsedPlaybackTime = QStringLiteral("elapsedPlaybackTime");
    static inline const QString PlaybackRate = QStringLiteral("playbackRate");
    static constexpr int AudioMediaType = 1;

    using QObject::QObject;

    const std::optional<QVariantMap> &nowPlayingInfo() const { return _info; }
    void setNowPlayingInfo(std::optional<QVariantMap> info);
    PlaybackState playbackState() const { return _state; }
    void setPlaybackState(PlaybackState state);

    // The elapsed seconds at this moment: the stored elapsed time moved on at the stored
    // rate since the dictionary was last handed over.
    double currentElapsed() const;

signals:
    void nowPlayingInfoChanged();
    void playbackStateChanged();

private:
    std::optional<QVariantMap> _info;
    PlaybackState _state = PlaybackState::Unknown;
    platform::Timestamp _infoSetAt;
};

} // namespace qh
