// The app's one user of Qt Multimedia: players, the microphone and frame sinks, behind the
// interfaces of media_engine.h. Its calls into the app resolve against the loaded libApp.
#include "platform/media/media_engine.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>
#include <algorithm>

namespace qh::media {

namespace {

// Signals and getters below convert these enums with a plain cast, so the numbers must agree with
// Qt's. If they drift apart, the build stops here instead of states being misreported at run time.
static_assert(int(Player::InvalidMedia) == int(QMediaPlayer::InvalidMedia));
static_assert(int(Player::EndOfMedia) == int(QMediaPlayer::EndOfMedia));
static_assert(int(Player::PausedState) == int(QMediaPlayer::PausedState));
static_assert(int(Player::AccessDeniedError) == int(QMediaPlayer::AccessDeniedError));
static_assert(Player::Infinite == QMediaPlayer::Infinite);

// Forwards to a QMediaPlayer and re-emits its signals in Player's own types. The only state it
// adds is the sink, the volume and an audio output that exists just while the player is audible.
class MultimediaPlayer final : public Player {
public:
    explicit MultimediaPlayer(QObject *parent) : Player(parent), _player(new QMediaPlayer(this)) {
        connect(_player, &QMediaPlayer::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus s) { emit mediaStatusChanged(MediaStatus(s)); });
        connect(_player, &QMediaPlayer::playbackStateChanged, this,
                [this](QMediaPlayer::PlaybackState s) { emit playbackStateChanged(PlaybackState(s)); });
        connect(_player, &QMediaPlayer::positionChanged, this, &Player::positionChanged);
        connect(_player, &QMediaPlayer::durationChanged, this, &Player::durationChanged);
        connect(_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error e, const QString &message) { emit errorOccurred(Error(e), message); });
    }

    void setSource(const QUrl &url) override { _player->setSource(url); }
    void setSourceDevice(QIODevice *device, const QUrl &name) override { _player->setSourceDevice(device, name); }
    void play() override { _player->play(); }
    void pause() override { _player->pause(); }
    void stop() override { _player->stop(); }
    void setPosition(qint64 ms) override { _player->setPosition(ms); }
    void setLoops(int loops) override { _player->setLoops(loops); }

    void setVideoSink(QVideoSink *sink) override {
        if (sink == _sink) return;
        // Cuts only the links from the old sink to this player; its other listeners stay
        // connected. Otherwise the old sink's size changes would still trigger reports, which read
        // the size of the new one.
        if (_sink) disconnect(_sink, nullptr, this, nullptr);
        _sink = sink;
        _player->setVideoSink(sink);
        if (!sink) return;
        // Queued: the sink announces a new size while it still holds its own lock, so reading
        // the size from inside that signal would wait on it forever.
        connect(
            sink, &QVideoSink::videoSizeChanged, this,
            [this] { emit videoSizeChanged(_sink ? _sink->videoSize() : QSize()); }, Qt::QueuedConnection);
    }

    void setAudible(bool on) override {
        if (on == (_output != nullptr)) return;
        if (!on) {
            // Detached before the delete, so the player does not keep a pointer to a dead output.
            _player->setAudioOutput(nullptr);
            delete _output;
            _output = nullptr;
            return;
        }
        // The output is created anew each time sound is switched on, so it must be given the
        // stored level; a volume set while silent takes effect here.
        _output = new QAudioOutput(this);
        _output->setVolume(float(_volume));
        _player->setAudioOutput(_output);
    }
    bool audible() const override { return _output != nullptr; }
    void setVolume(double level) override {
        // Stored even without an output. Out-of-range levels are clamped: 1.5 becomes 1.0.
        _volume = std::clamp(level, 0.0, 1.0);
        if (_output) _output->setVolume(float(_volume));
    }

    qint64 position() const override { return _player->position(); }
    qint64 duration() const override { return _player->duration(); }
    PlaybackState playbackState() const override { return PlaybackState(_player->playbackState()); }
    MediaStatus mediaStatus() const override { return MediaStatus(_player->mediaStatus()); }
    Error error() const override { return Error(_player->error()); }
    QString errorString() const override { return _player->errorString(); }
    QSize resolution() const override { return _player->metaData().value(QMediaMetaData::Resolution).toSize(); }

private:
    QMediaPlayer *_player;
    QAudioOutput *_output = nullptr;
    // Becomes null when the sink is destroyed elsewhere; a size report handled after that gives an
    // empty QSize.
    QPointer<QVideoSink> _sink;
    double _volume = 1.0;
};

// Captures in pull mode: the source hands back a device, readyRead drains it, and each non-empty
// chunk goes out through samples(). stop() sends what is left and then takes the source down.
class DefaultMicrophone final : public Microphone {
public:
    bool available() const override { return !QMediaDevices::defaultAudioInput().isNull(); }

    bool start(int sampleRate) override {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) return false;
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        // Nothing here resamples, so a device that cannot deliver 16-bit mono at this rate is
        // refused.
        if (!device.isFormatSupported(format)) return false;
        _source = std::make_unique<QAudioSource>(device, format);
        _device = _source->start();
        if (!_device) {
            // Dropped again, so that a later stop() finds nothing to do.
            _source.reset();
            return false;
        }
        connect(_device, &QIODevice::readyRead, this, [this] {
            const QByteArray pcm = _device->readAll();
            if (!pcm.isEmpty()) emit samples(pcm);
        });
        connect(_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            // A stop without an error also reaches StoppedState; only one that carries an error is
            // a failure.
            if (state == QAudio::StoppedState && _source && _source->error() != QAudio::NoError)
                emit failed(QStringLiteral("The audio input stopped (error %1).").arg(int(_source->error())));
        });
        return true;
    }

    void stop() override {
        if (!_source) return;
        if (_device) {
            // Samples that arrived since the last readyRead would be lost with the source, so they
            // go out first. Listeners must therefore expect samples() during stop().
            const QByteArray rest = _device->readAll();
            if (!rest.isEmpty()) emit samples(rest);
        }
        // Disconnected before stopping, so a requested stop cannot come out as failed().
        _source->disconnect(this);
        _source->stop();
        _source.reset();
        // The device went with the source, and the pointer would dangle.
        _device = nullptr;
    }

private:
    std::unique_ptr<QAudioSource> _source;
    QIODevice *_device = nullptr;  // the source's
};

Player *makePlayer(QObject *parent) { return new MultimediaPlayer(parent); }
// Has no parent; defaultMicrophone() puts it into a unique_ptr.
Microphone *makeMicrophone() { return new DefaultMicrophone; }
bool audioOutputs() { return !QMediaDevices::audioOutputs().isEmpty(); }

QObject *frameSink(QObject *parent, std::function<void(const QImage &)> onFrame) {
    auto *sink = new QVideoSink(parent);
    // The sink is sender and context at once: the connection and the stored onFrame last as long
    // as it does, and frames signalled from another thread are handled in the sink's thread.
    QObject::connect(sink, &QVideoSink::videoFrameChanged, sink, [onFrame = std::move(onFrame)](const QVideoFrame &frame) {
        if (frame.isValid()) onFrame(frame.toImage());
    });
    return sink;
}

} // namespace

} // namespace qh::media

// C linkage keeps the name unmangled; it must equal EngineEntry, by which the app looks it up.
extern "C" Q_DECL_EXPORT const qh::media::Engine *qh_media_engine() {
    using namespace qh::media;
    // The order must follow Engine's fields. Static, because the caller keeps the pointer.
    static const Engine engine{makePlayer, makeMicrophone, audioOutputs, frameSink};
    return &engine;
}
