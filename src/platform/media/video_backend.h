#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QVideoSink;

namespace qh {

// The platform's video controller behind VideoPlayerWidget: made for a network address or a
// file, initialised once (initialized or failed), then played, paused and looped. Its value
// (playing, position, duration, aspect ratio) is announced by valueChanged.
class VideoBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VideoBackend() override = default;

    virtual void initialize() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void setLooping(bool looping) = 0;
    virtual void setVideoSink(QVideoSink *sink) = 0;
    // Moves playback to this point; the new position arrives with the next valueChanged.
    virtual void seekTo(qint64 positionMs) = 0;
    // 0 (silent) to 1; a controller without sound ignores it.
    virtual void setVolume(double volume) { (void)volume; }

    virtual bool isPlaying() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual qint64 durationMs() const = 0;
    virtual double aspectRatio() const = 0;

    // Makes the controller for a source; `network` for web addresses. Tests install their own.
    using Factory = std::function<std::unique_ptr<VideoBackend>(bool network, const QString &source)>;
    static std::unique_ptr<VideoBackend> create(bool network, const QString &source);
    static void setFactoryForTesting(Factory factory);

signals:
    void initialized();
    void failed(const QString &error);
    void valueChanged();
};

} // namespace qh
