/*
 * Plays nothing, but records the calls made to it and emits the signals a player listens for. A
 * load goes to Loading, waits on the current clock, then ends Ready with the length or throws
 * LoadError. setSource and stop share a generation counter, so a load overtaken during its wait
 * throws without touching the state set by the later call. Tests move the position and end the
 * track themselves through reportPosition and finishTrack.
 */
#pragma once
#include "platform/time/clock.h"
#include "services/music/audio_engine.h"

namespace qh::test {

// An audio engine that loads after a set time on the current clock, fails the sources it is
// told to, and reports playing and position as a real one would.
class ScriptedAudioEngine : public AudioEngine {
public:
    std::chrono::microseconds loadTime{0};
    QStringList failing;  // sources that do not load
    std::optional<Micros> length = std::chrono::seconds(90);
    QList<QUrl> sources;
    int plays = 0;
    int pauses = 0;
    std::optional<Micros> lastSeek;
    double level = 1.0;

    QCoro::Task<std::optional<Micros>> setSource(QUrl url) override {
        sources << url;
        // Compared again after the wait: if a second load has raised the counter from 1 to 2, the
        // first still holds 1 and gives up.
        const int generation = ++_generation;
        setState(State::Loading);
        if (loadTime.count() > 0) co_await platform::sleep(loadTime);
        if (generation != _generation) throw LoadError("replaced or stopped");
        if (failing.contains(url.toString())) {
            setState(State::Idle);
            throw LoadError("unplayable");
        }
        setState(State::Ready);
        emit durationChanged(length);
        co_return length;
    }
    void play() override {
        ++plays;
        setPlaying(true);
    }
    void pause() override {
        ++pauses;
        setPlaying(false);
    }
    void stop() override {
        ++_generation;
        setPlaying(false);
        setState(State::Idle);
    }
    void seek(Micros position) override {
        lastSeek = position;
        emit positionChanged(position);
    }
    void setVolume(double v) override { level = v; }
    bool playing() const override { return _playing; }
    State state() const override { return _state; }

    void reportPosition(Micros p) { emit positionChanged(p); }
    void finishTrack() {
        // Completed is sent while playing is still true, so listeners see the track end before the
        // flag drops.
        setState(State::Completed);
        setPlaying(false);
    }

private:
    void setPlaying(bool p) {
        // A repeated play() raises plays but sends no second signal.
        if (_playing == p) return;
        _playing = p;
        emit playingChanged(p);
    }
    void setState(State s) {
        if (_state == s) return;
        _state = s;
        emit stateChanged(s);
    }
    bool _playing = false;
    int _generation = 0;
    State _state = State::Idle;
};

} // namespace qh::test
