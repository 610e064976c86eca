#pragma once
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <qcorotask.h>
#include "platform/async/result_slot.h"
#include "platform/media/video_backend.h"

class QObject;
class QVideoSink;

namespace qh::platform {

// A video player shared by everything that shows or drives it (a pool, a screen, a seek bar, a
// hand-back slot). Disposing frees the player underneath and leaves the handle in a disposed
// state that every reader can still ask about: a disposed handle is never usable, and every
// command on it does nothing.
class VideoPlayerHandle {
public:
    // The longest a preparation may take before it counts as failed.
    static constexpr std::chrono::seconds PrepareLimit{20};

    VideoPlayerHandle(std::unique_ptr<VideoBackend> backend, QString source);
    ~VideoPlayerHandle();
    VideoPlayerHandle(const VideoPlayerHandle &) = delete;
    VideoPlayerHandle &operator=(const VideoPlayerHandle &) = delete;

    // Made for a web address or a local file through VideoBackend's factory.
    static std::shared_ptr<VideoPlayerHandle> create(bool network, const QString &source);

    // Prepares the player once; true when it reached its initialised state. Later calls give
    // the first answer.
    QCoro::Task<bool> prepare();

    bool isDisposed() const { return _backend == nullptr; }
    bool isInitialized() const { return _backend && _initialized; }
    bool isPlaying() const;
    qint64 positionMs() const;
    qint64 durationMs() const;
    double aspectRatio() const;
    const QString &source() const { return _source; }

    void play();
    void pause();
    void seekTo(qint64 positionMs);
    void setLooping(bool looping);
    void setVolume(double volume);
    double volume() const { return _volume; }
    void setVideoSink(QVideoSink *sink);

    // Calls fn on every change of the player's value while context lives and the handle is not
    // disposed; the returned connection can be dropped with QObject::disconnect.
    QMetaObject::Connection onValueChanged(QObject *context, std::function<void()> fn);

    void dispose();

private:
    std::unique_ptr<VideoBackend> _backend;
    QString _source;
    bool _initialized = false;
    double _volume = 1.0;
    std::shared_ptr<ResultSlot<bool>> _preparing;
};

} // namespace qh::platform
