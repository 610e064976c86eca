#pragma once
#include <QPointer>
#include "desktop/player/music_video_controller.h"

class QAudioOutput;
class QMediaPlayer;

namespace qh {

// A music video on QtMultimedia. Silent by default: the player has no audio output until a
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
    QMediaPlayer *_player = nullptr;
    QAudioOutput *_output = nullptr;
};

} // namespace qh
