/*
 * Loads one video at a time through a backend object and turns its state into the values and view
 * name the QML side reads. Setting a source releases the old backend, clears the flags, announces
 * the loading state and starts a new load. The backend then answers by signal, either initialized
 * or failed. A generation counter, raised by each release and each load, lets a late answer from
 * an earlier load be recognised and dropped.
 */
#include "kit/controls/video_player_controller.h"

#include <algorithm>
#include <cmath>

#include <QDebug>
#include "platform/media/media_engine.h"
#include "platform/media/video_backend.h"

namespace qh {

VideoPlayerController::VideoPlayerController(QObject *parent) : QObject(parent) {}

VideoPlayerController::~VideoPlayerController() { disposePlayer(); }

bool VideoPlayerController::isNetworkSource(const QString &source) {
    return source.startsWith(u"http://") || source.startsWith(u"https://");
}

QObject *VideoPlayerController::videoSink() const { return _sink; }

void VideoPlayerController::setVideoSink(QObject *object) {
    // An object that yields no sink is stored as null, so passing one clears the picture of a
    // running backend.
    QObject *sink = media::videoSinkOf(object) ? object : nullptr;
    if (sink == _sink) return;
    _sink = sink;
    if (_controller) _controller->setVideoSink(media::videoSinkOf(sink));
    emit videoSinkChanged();
}

void VideoPlayerController::setSource(const QString &source) {
    // The same source is skipped while it is loaded, loading or failed, so assigning it again does
    // not retry a failure. After disposePlayer on a healthy player it does load again.
    if (source == _source && (_controller || _hasError)) return;
    _source = source;
    emit sourceChanged();
    disposePlayer();
    _isInitialized = false;
    _hasError = false;
    _errorMessage.clear();
    emit stateChanged();
    initializeVideo();
}

void VideoPlayerController::disposePlayer() {
    ++_generation;  // a load still under way belongs to a released controller
    if (!_controller) return;
    // The member is emptied first and the signals cut, so nothing the backend emits while pausing
    // can reach an object that already reports no controller.
    std::unique_ptr<VideoBackend> old = std::move(_controller);
    old->disconnect(this);
    old->setVideoSink(nullptr);
    old->pause();
}

void VideoPlayerController::initializeVideo() {
    const bool network = isNetworkSource(_source);
    if (network) qDebug().noquote() << QStringLiteral("🎬 [VIDEO PLAYER] Loading from URL: ") + _source;
    else qDebug().noquote() << QStringLiteral("🎬 [VIDEO PLAYER] Loading from file: ") + _source;
    const int generation = ++_generation;
    _controller = VideoBackend::create(network, _source);
    VideoBackend *c = _controller.get();
    if (_sink) c->setVideoSink(media::videoSinkOf(_sink));
    QPointer<VideoPlayerController> self(this);
    connect(c, &VideoBackend::initialized, this, [this, self, c, generation] {
        // Besides the counter, the pointer is compared, so that settings go only to the backend
        // now owned.
        if (!self || generation != _generation || c != _controller.get()) return;
        c->setLooping(_looping);
        if (_autoPlay) c->play();
        _isInitialized = true;
        // Connected only after initialisation, so earlier value changes do not refresh the view.
        connect(c, &VideoBackend::valueChanged, this, &VideoPlayerController::stateChanged);
        emit stateChanged();
    });
    connect(c, &VideoBackend::failed, this, [this, self, c, generation](const QString &error) {
        if (!self || generation != _generation || c != _controller.get()) return;
        qDebug().noquote() << QStringLiteral("❌ [VIDEO PLAYER] Error initializing video: ") + error;
        _hasError = true;
        _errorMessage = error;
        emit stateChanged();
    });
    c->initialize();
}

QString VideoPlayerController::view() const {
    if (_hasError) return QStringLiteral("error");
    if (_isInitialized && _controller) return QStringLiteral("player");
    return QStringLiteral("loading");
}

bool VideoPlayerController::playing() const { return _controller && _isInitialized && _controller->isPlaying(); }

double VideoPlayerController::aspectRatio() const {
    const double a = _controller ? _controller->aspectRatio() : 0;
    // Gives layout a usable 16:9 shape until a positive ratio is known.
    return a > 0 ? a : 16.0 / 9.0;
}

bool VideoPlayerController::progressShown() const { return _controller && _controller->durationMs() >= 1; }

double VideoPlayerController::progress() const {
    if (!progressShown()) return 0;
    return double(_controller->positionMs()) / double(_controller->durationMs());
}

qint64 VideoPlayerController::positionMs() const { return _controller ? _controller->positionMs() : 0; }
qint64 VideoPlayerController::durationMs() const { return _controller ? _controller->durationMs() : 0; }

void VideoPlayerController::seekToFraction(double fraction) {
    if (!_controller || _controller->durationMs() <= 0 || !std::isfinite(fraction)) return;
    // The fraction is clamped first: 1.2 on a 90000 ms video seeks to 90000, and 0.25 to 22500.
    _controller->seekTo(std::llround(std::clamp(fraction, 0.0, 1.0) * double(_controller->durationMs())));
}

void VideoPlayerController::togglePlayPause() {
    if (!_controller) return;
    if (_controller->isPlaying()) _controller->pause();
    else _controller->play();
    emit stateChanged();
}

} // namespace qh
