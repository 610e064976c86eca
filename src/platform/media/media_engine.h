#pragma once
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QIODevice;
class QVideoSink;

namespace qh::media {

// A player of sound and pictures. Qt Multimedia sits in a module of its own (media_module.cpp),
// opened when the first player, microphone or video sink is asked for, so that a start loads
// neither it nor the dozen sound and codec libraries it brings. The states and errors read as
// Qt's player's, value for value.
class Player : public QObject {
    Q_OBJECT
public:
    enum MediaStatus { NoMedia, LoadingMedia, LoadedMedia, StalledMedia, BufferingMedia, BufferedMedia, EndOfMedia, InvalidMedia };
    Q_ENUM(MediaStatus)
    enum PlaybackState { StoppedState, PlayingState, PausedState };
    Q_ENUM(PlaybackState)
    enum Error { NoError, ResourceError, FormatError, NetworkError, AccessDeniedError };
    Q_ENUM(Error)
    static constexpr int Infinite = -1;

    // A player from the media module; when the module does not load, one whose every source
    // fails with the reason, so that callers take their usual failure path.
    static Player *create(QObject *parent = nullptr);

    using QObject::QObject;

    virtual void setSource(const QUrl &url) = 0;
    // The stream stays the caller's; the name tells the backend its container.
    virtual void setSourceDevice(QIODevice *device, const QUrl &name) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual void setLoops(int loops) = 0;
    // The sink of a VideoOutput; nullptr shows nothing.
    virtual void setVideoSink(QVideoSink *sink) = 0;
    // Sound goes to the default output only while audible; off, the device is not held.
    virtual void setAudible(bool on) = 0;
    virtual bool audible() const = 0;
    // 0 to 1, kept while not audible.
    virtual void setVolume(double level) = 0;

    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual PlaybackState playbackState() const = 0;
    virtual MediaStatus mediaStatus() const = 0;
    virtual Error error() const = 0;
    virtual QString errorString() const = 0;
    // The picture's size from the media's own description; empty when it has none.
    virtual QSize resolution() const = 0;

signals:
    void mediaStatusChanged(qh::media::Player::MediaStatus status);
    void playbackStateChanged(qh::media::Player::PlaybackState state);
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void errorOccurred(qh::media::Player::Error error, const QString &message);
    // The size of the frames the sink shows; announced after the sink's own report.
    void videoSizeChanged(QSize size);
};

// The default microphone: 16-bit mono samples at the rate asked for.
class Microphone : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool available() const = 0;
    virtual bool start(int sampleRate) = 0;
    virtual void stop() = 0;

signals:
    void samples(const QByteArray &pcm);
    void failed(const QString &message);
};

// Whether this computer has a sound output.
bool hasAudioOutputs();
// A microphone from the media module; nullptr when the module does not load.
std::unique_ptr<Microphone> defaultMicrophone();
// A video sink owned by parent that hands every valid frame to onFrame as an image; nullptr
// when the module does not load.
QObject *makeFrameSink(QObject *parent, std::function<void(const QImage &)> onFrame);
// Why the module did not load; empty when it loads.
QString unavailableReason();

// A VideoOutput's sink as QML hands it over, or nullptr for anything else. QVideoSink derives
// from QObject alone, so both name one address and no Multimedia type is needed here.
inline QVideoSink *videoSinkOf(QObject *object) {
    return object && object->inherits("QVideoSink") ? reinterpret_cast<QVideoSink *>(object) : nullptr;
}
inline QObject *objectOf(QVideoSink *sink) { return reinterpret_cast<QObject *>(sink); }

// What the module gives the app.
struct Engine {
    Player *(*makePlayer)(QObject *parent);
    Microphone *(*makeMicrophone)();
    bool (*hasAudioOutputs)();
    QObject *(*makeFrameSink)(QObject *parent, std::function<void(const QImage &)> onFrame);
};

// The module's file, beside the library that holds the app, and its one entry point.
inline constexpr const char *EngineModule = "libQuarnholdMedia.so";
inline constexpr const char *EngineEntry = "qh_media_engine";

} // namespace qh::media
