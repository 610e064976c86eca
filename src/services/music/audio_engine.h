#pragma once
#include <QObject>
#include <QUrl>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>

namespace qh {

// One audio player as the music player drives it: a source, transport, level and its
// reports. The app's is QtMultimedia's; tests drive a scripted one.
class AudioEngine : public QObject {
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;
    enum class State { Idle, Loading, Buffering, Ready, Completed };
    Q_ENUM(State)

    // A source that could not be loaded.
    class LoadError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    using QObject::QObject;

    // Loads the source; the length when the player knows it. Throws LoadError.
    virtual QCoro::Task<std::optional<Micros>> setSource(QUrl url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void seek(Micros position) = 0;
    virtual void setVolume(double level) = 0;
    virtual bool playing() const = 0;
    virtual State state() const = 0;

signals:
    void playingChanged(bool playing);
    void stateChanged(qh::AudioEngine::State state);
    void positionChanged(std::chrono::microseconds position);
    void durationChanged(std::optional<std::chrono::microseconds> duration);
};

} // namespace qh
