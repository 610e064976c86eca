/*
 * Lets several owners share one VideoBackend and keep asking the handle after the player is gone.
 * Playback commands and getters test _backend, which is null after dispose(): commands then do
 * nothing and getters give fixed values. prepare() initialises the backend once and shares the
 * outcome with its callers through the slot in _preparing. dispose() also answers that slot, so a
 * waiting caller is released.
 */
#include "platform/media/video_player_handle.h"

#include <QObject>
#include "platform/time/clock.h"

namespace qh::platform {

VideoPlayerHandle::VideoPlayerHandle(std::unique_ptr<VideoBackend> backend, QString source)
    : _backend(std::move(backend)), _source(std::move(source)) {}

VideoPlayerHandle::~VideoPlayerHandle() { dispose(); }

std::shared_ptr<VideoPlayerHandle> VideoPlayerHandle::create(bool network, const QString &source) {
    return std::make_shared<VideoPlayerHandle>(VideoBackend::create(network, source), source);
}

QCoro::Task<bool> VideoPlayerHandle::prepare() {
    if (!_backend) co_return false;
    // The coroutine holds its own reference to the slot and touches no member after waiting, so
    // the handle may go away in the meantime.
    std::shared_ptr<ResultSlot<bool>> slot = _preparing;
    if (!slot) {
        slot = std::make_shared<ResultSlot<bool>>();
        // Stored before the first wait, so a second caller finds the slot and waits on it instead
        // of initialising the backend again.
        _preparing = slot;
        VideoBackend *backend = _backend.get();
        // Connected before initialize(), which might report at once. The captured handle stays
        // valid because dispose(), also run by the destructor, cuts these connections.
        QObject::connect(backend, &VideoBackend::initialized, backend, [this, slot] {
            _initialized = true;
            slot->setValue(true);
        });
        QObject::connect(backend, &VideoBackend::failed, backend, [slot](const QString &) { slot->setValue(false); });
        // Covers a backend that reports neither success nor failure; without it the callers would
        // wait until dispose().
        TimerHandle limit = Clock::current().singleShot(PrepareLimit, [slot] { slot->setValue(false); });
        backend->initialize();
        const bool ok = co_await slot->wait();
        limit.cancel();
        co_return ok;
    }
    const bool ok = co_await slot->wait();
    co_return ok;
}

bool VideoPlayerHandle::isPlaying() const { return _backend && _backend->isPlaying(); }
qint64 VideoPlayerHandle::positionMs() const { return _backend ? _backend->positionMs() : 0; }
qint64 VideoPlayerHandle::durationMs() const { return _backend ? _backend->durationMs() : 0; }
double VideoPlayerHandle::aspectRatio() const { return _backend ? _backend->aspectRatio() : 1.0; }

void VideoPlayerHandle::play() {
    if (_backend) _backend->play();
}
void VideoPlayerHandle::pause() {
    if (_backend) _backend->pause();
}
void VideoPlayerHandle::seekTo(qint64 positionMs) {
    if (_backend) _backend->seekTo(positionMs);
}
void VideoPlayerHandle::setLooping(bool looping) {
    if (_backend) _backend->setLooping(looping);
}
void VideoPlayerHandle::setVolume(double volume) {
    if (!_backend) return;
    // Remembered only while there is a player, so volume() keeps the last value applied before
    // disposal.
    _volume = volume;
    _backend->setVolume(volume);
}
void VideoPlayerHandle::setVideoSink(QVideoSink *sink) {
    if (_backend) _backend->setVideoSink(sink);
}

QMetaObject::Connection VideoPlayerHandle::onValueChanged(QObject *context, std::function<void()> fn) {
    if (!_backend || !context) return {};
    return QObject::connect(_backend.get(), &VideoBackend::valueChanged, context, std::move(fn));
}

void VideoPlayerHandle::dispose() {
    if (!_backend) return;
    // Taking the backend out first makes the handle count as disposed during the steps below, and
    // a repeated dispose() returns at once.
    std::unique_ptr<VideoBackend> backend = std::move(_backend);
    _initialized = false;
    // Cuts all receivers first, so that pausing and dropping the sink are not announced to
    // listeners.
    QObject::disconnect(backend.get(), nullptr, nullptr, nullptr);
    backend->setVideoSink(nullptr);
    backend->pause();
    // A waiting preparation answers "not ready" instead of hanging on a player that is gone.
    if (_preparing) _preparing->setValue(false);
    // Signals of the player may still be queued: let the event loop finish them first.
    backend.release()->deleteLater();
}

} // namespace qh::platform
