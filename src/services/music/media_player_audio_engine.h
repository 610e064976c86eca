#pragma once
#include "services/music/audio_engine.h"

namespace qh {

namespace media {
class Player;
}

// The audio engine on the media module's player (GStreamer on Linux).
class MediaPlayerAudioEngine : public AudioEngine {
    Q_OBJECT
public:
    explicit MediaPlayerAudioEngine(QObject *parent = nullptr);
    ~MediaPlayerAudioEngine() override;

    QCoro::Task<std::optional<Micros>> setSource(QUrl url) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(Micros position) override;
    void setVolume(double level) override;
    bool playing() const override;
    State state() const override { return _state; }

private:
    void setState(State state);
    // Made on first use: the media framework's start (its plug-in scan on a first run) costs
    // seconds, and nothing plays before the first screen.
    media::Player *player();

    media::Player *_player = nullptr;
    double _volume = 1.0;
    State _state = State::Idle;
    int _sourceGeneration = 0;
    // A play asked for while the source was still being fetched: the player's own setSource
    // stops it, so it is started again once the source is set.
    bool _sourcePending = false;
    bool _playWhenSet = false;
};

} // namespace qh
