/*
 * Keeps a silent, looping video in step with the audio player. Before start, update only stores
 * the inputs; afterwards it hands them to take, which compares old with new and loads, plays,
 * pauses or reconnects as needed. Loading is a coroutine that publishes its controller in
 * _controller before it waits, and that pointer doubles as its ticket: once it has been replaced
 * or dropped, the late result is ignored. Playback and syncing need both a controller and
 * _initialized.
 */
#include "kit/player/music_video_player.h"

#include <exception>
#include "kit/player/media_player_video_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/log/output.h"
#include "services/music/background_music_service.h"

namespace qh {

MusicVideoPlayer::MusicVideoPlayer(QObject *parent)
    : MusicVideoPlayer([](const QUrl &url) { return std::make_unique<MediaPlayerVideoController>(url); }, parent) {
}

MusicVideoPlayer::MusicVideoPlayer(MusicVideoControllerMaker makeController, QObject *parent)
    : QObject(parent), _makeController(std::move(makeController)) {}

MusicVideoPlayer::~MusicVideoPlayer() { disposeController(); }

QObject *MusicVideoPlayer::positionSource() const { return _positions.data(); }

void MusicVideoPlayer::start(const Inputs &inputs) {
    _inputs = inputs;
    _positions = inputs.positions;
    _started = true;
    emit inputsChanged();
    if (_inputs.active) platform::fireAndForget(initializeVideo(), "music video");
}

// QML assigns the properties one by one. The setters only gather them until this call, so one load
// starts with the full set.
void MusicVideoPlayer::componentComplete() { start(_inputs); }

void MusicVideoPlayer::update(const Inputs &inputs) {
    if (!_started) {
        _inputs = inputs;
        _positions = inputs.positions;
        emit inputsChanged();
        return;
    }
    take(inputs);
}

void MusicVideoPlayer::take(Inputs inputs) {
    const Inputs old = _inputs;
    const bool newStream = inputs.positions != _positions.data();
    _inputs = inputs;
    _positions = inputs.positions;
    emit inputsChanged();

    if (inputs.videoUrl != old.videoUrl) {
        disposeController();
        if (_inputs.active) platform::fireAndForget(initializeVideo(), "music video");
        emit viewChanged();
        return;
    }
    // The tab is shown for the first time with this URL. A failed load keeps its controller, so
    // the condition stays false and the same URL is not tried again.
    if (_inputs.active && !_initialized && !_controller) {
        platform::fireAndForget(initializeVideo(), "music video");
        return;
    }
    if (inputs.active != old.active || inputs.playing != old.playing) applyPlaybackState();
    // A sync connection belongs to the audio player it was made on, so a new player needs a new
    // one even when active and playing stay the same.
    if (newStream) {
        cancelSync();
        if (shouldPlay()) syncWithAudio();
    }
}

void MusicVideoPlayer::setVideoUrl(const QString &url) {
    if (url == _inputs.videoUrl) return;
    Inputs next = _inputs;
    next.videoUrl = url;
    update(next);
}

void MusicVideoPlayer::setActive(bool active) {
    if (active == _inputs.active) return;
    Inputs next = _inputs;
    next.active = active;
    update(next);
}

void MusicVideoPlayer::setPlaying(bool playing) {
    if (playing == _inputs.playing) return;
    Inputs next = _inputs;
    next.playing = playing;
    update(next);
}

void MusicVideoPlayer::setPositionSource(QObject *source) {
    auto *player = qobject_cast<BackgroundMusicService *>(source);
    if (player == _positions.data()) return;
    Inputs next = _inputs;
    next.positions = player;
    update(next);
}

void MusicVideoPlayer::setVideoSink(QObject *sink) {
    if (sink == _videoSink) return;
    _videoSink = sink;
    if (_controller) _controller->setVideoSink(sink);
    emit videoSinkChanged();
}

MusicVideoPlayer::View MusicVideoPlayer::view() const {
    if (_inputs.videoUrl.isEmpty()) return View::NoVideo;
    // Tested before _initialized, because a failed video is not initialized either and would
    // otherwise show as loading.
    if (_failed) return View::Failed;
    if (!_initialized) return View::Loading;
    return View::Video;
}

QCoro::Task<> MusicVideoPlayer::initializeVideo() {
    if (_inputs.videoUrl.isEmpty()) co_return;
    QPointer self(this);
    std::shared_ptr<MusicVideoController> controller;
    try {
        controller = std::shared_ptr<MusicVideoController>(_makeController(QUrl(_inputs.videoUrl)));
        // Stored before the wait so that take sees a load under way and does not begin a second
        // one.
        _controller = controller;
        controller->setVideoSink(_videoSink);
        co_await controller->initialize();
        // The view went away, or let this video go for another one.
        if (!self || _controller != controller) co_return;
        _initialized = true;
        _failed = false;
        emit viewChanged();
        controller->setVolume(0);
        controller->setLooping(true);
        applyPlaybackState();
    } catch (const std::exception &error) {
        platform::log::print(QStringLiteral("🎬 MusicVideoPlayer: Error initializing video: ") +
                             QString::fromUtf8(error.what()));
        // An error from a video that was let go must not mark the new one as failed.
        if (!self || _controller != controller) co_return;
        _failed = true;
        _errorMessage = QStringLiteral("Failed to load video");
        emit viewChanged();
    }
}

void MusicVideoPlayer::applyPlaybackState() {
    if (!_controller || !_initialized) return;
    if (shouldPlay()) {
        syncWithAudio();
        _controller->play();
    } else {
        cancelSync();
        _controller->pause();
    }
}

void MusicVideoPlayer::cancelSync() {
    if (_sync) disconnect(_sync);
    _sync = {};
}

void MusicVideoPlayer::syncWithAudio() {
    cancelSync();
    if (!_controller || !_initialized || !_positions) return;
    _sync = connect(_positions.data(), &BackgroundMusicService::positionChanged, this,
                    &MusicVideoPlayer::followAudioPosition);
}

void MusicVideoPlayer::followAudioPosition() {
    if (!_controller || !_initialized || !_positions) return;
    const Micros audio = _positions->position();
    // With audio at 10.0 s and video at 9.6 s the drift is 400,000 microseconds, above the 300,000
    // allowed, so the video jumps to 10.0 s. At 9.8 s it is left alone. The absolute value also
    // catches a video that runs ahead.
    const Micros drift = audio - _controller->position();
    if (std::abs(drift.count()) > SyncTolerance.count()) _controller->seekTo(audio);
}

void MusicVideoPlayer::disposeController() {
    cancelSync();
    _controller.reset();
    _initialized = false;
}

} // namespace qh
