#pragma once
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <qcorotask.h>

class QObject;

namespace qh {

// What the music video view needs of a network video player: load, play, pause, seek,
// silence and loop. `initialize` throws a std::exception when the video cannot be loaded.
class MusicVideoController {
public:
    using Micros = std::chrono::microseconds;
    virtual ~MusicVideoController() = default;

    virtual QCoro::Task<> initialize() = 0;
    virtual Micros position() const = 0;
    virtual void seekTo(Micros position) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void setVolume(double level) = 0;
    virtual void setLooping(bool on) = 0;
    // The QVideoSink the picture goes to (the view's VideoOutput); nullptr shows nothing.
    virtual void setVideoSink(QObject *sink) = 0;
};

using MusicVideoControllerMaker = std::function<std::unique_ptr<MusicVideoController>(const QUrl &)>;

} // namespace qh
