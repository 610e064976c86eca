#pragma once
#include <QPointer>
#include "kit/player/music_video_controller.h"

namespace qh {

namespace media {
class Player;
}

// A music video on the media module's player. Silent by default: the player has no audio output until a
// volume above zero is asked for.
class MediaPlayerVideoController : public MusicVideoController {
public:
    explicit MediaPlayerVideoController(QUrl url);
    ~MediaPlayerVideoController() override;

    QCoro::Task<> initialize() override;
    Micros position() const override;
    void seekTo(Micros position) override;
    void play() override;
    void pause() override;
    void setVolume(double level) override;
    void setLooping(bool on) override;
    void setVideoSink(QObject *sink) override;

    // A load that never settles counts as failed after this.
    static constexpr std::chrono::seconds LoadLimit{20};

private:
    QUrl _url;
    media::Player *_player = nullptr;
};

} // namespace qh
