#pragma once
#include <QSize>
#include <QUrl>
#include "platform/media/video_backend.h"

namespace qh {

namespace media {
class Player;
}

// VideoBackend on the media module's player (GStreamer on Linux). At the end of the media the
// position reads as the duration.
class MediaPlayerVideoBackend : public VideoBackend {
    Q_OBJECT
public:
    explicit MediaPlayerVideoBackend(const QUrl &url, QObject *parent = nullptr);
    ~MediaPlayerVideoBackend() override;

    void initialize() override;
    void play() override;
    void pause() override;
    void setLooping(bool looping) override;
    void setVideoSink(QVideoSink *sink) override;
    void seekTo(qint64 positionMs) override;
    void setVolume(double volume) override;

    bool isPlaying() const override;
    qint64 positionMs() const override;
    qint64 durationMs() const override;
    double aspectRatio() const override;

private:
    QUrl _url;
    media::Player *_player;
    QSize _videoSize;
    bool _settled = false;
    bool _atEnd = false;
};

} // namespace qh
