/*
 * Runs a feed card's video preview from the card's visible share: a player is created, played,
 * paused and disposed as the card scrolls. ensureVideo() either reclaims a player left by the
 * video screen or prepares a new one, and attach() and playIfVisible() act only once it is ready.
 * handOff() lends the player to the video screen; until the card is visible again, the thumbnail
 * leaves it alone. Because preparing is asynchronous, ensureVideo() checks afterwards that the
 * card still holds the same player.
 */
#include "features/journal/feed/feed_video_thumbnail.h"

#include <QDebug>
#include <QUrl>
#include "platform/async/fire_and_forget.h"
#include "platform/media/media_engine.h"
#include "platform/media/video_player_handle.h"
#include "repositories/reels_repository.h"

namespace qh {

namespace {

void thumbLog(const QString &line) { qDebug().noquote() << QStringLiteral("[_VideoThumbnail] ") + line; }

// An https address counts as network; a file URL, a qrc resource and a plain path without a scheme
// do not.
bool isNetworkSource(const QString &source) {
    const QUrl url(source);
    return !url.isLocalFile() && !url.scheme().isEmpty() && url.scheme() != QLatin1String("qrc");
}

} // namespace

FeedVideoThumbnail::FeedVideoThumbnail(QObject *parent) : QObject(parent) {}

FeedVideoThumbnail::~FeedVideoThumbnail() { unmount(); }

QObject *FeedVideoThumbnail::videoSink() const { return _sink.data(); }

void FeedVideoThumbnail::setVideoSink(QObject *sink) {
    QObject *videoSink = media::videoSinkOf(sink) ? sink : nullptr;
    if (videoSink == _sink) return;
    _sink = videoSink;
    // During a hand-off the video screen has the player, so the new sink is only stored;
    // visibilityChanged() attaches it on return.
    if (!_handedOff) attach();
    emit inputsChanged();
}

bool FeedVideoThumbnail::playing() const { return _player && _player->isPlaying(); }

std::shared_ptr<ReelsRepository> FeedVideoThumbnail::repository() {
    // Looked up on first use and again while none is registered, so callers must handle null.
    if (!_repo) _repo = ReelsRepository::registered();
    return _repo;
}

void FeedVideoThumbnail::attach() {
    // Sink and readiness can come in either order, so both paths call this and the later one
    // connects them.
    if (_player && _sink && _ready) _player->setVideoSink(media::videoSinkOf(_sink));
}

void FeedVideoThumbnail::playIfVisible() {
    if (_player && _ready && _visible) _player->play();
}

void FeedVideoThumbnail::visibilityChanged(double fraction) {
    if (!_mounted) return;
    if (_handedOff) {
        // The card being covered must not pause or dispose the player now used by the video
        // screen.
        if (fraction < PlayShare) return;
        // The person is back from the video screen.
        _handedOff = false;
        _visible = true;
        std::shared_ptr<ReelsRepository> repo = repository();
        if (repo && _player && repo->returnedController == _player) repo->clearReturnedController(false);
        if (ReelsRepository::isControllerUsable(_player)) {
            _player->setLooping(true);
            _player->setVolume(_muted ? 0.0 : 1.0);
            _ready = true;
            attach();
            _player->play();
            emit changed();
            return;
        }
        // The screen disposed it, or gave it to another card: forget it and start over.
        _player.reset();
        _ready = false;
    }
    // A reclaimed player is ready before this call returns, while _visible still holds the earlier
    // state; playIfVisible() below then starts it.
    if (fraction >= CreateShare && !_player) platform::fireAndForget(ensureVideo(), QStringLiteral("[_VideoThumbnail] ensure"));
    if (fraction < PlayShare) {
        if (_player && _ready) _player->pause();
        _visible = false;
        // A partly hidden card keeps its paused player and position; only a fully hidden one gives
        // it up.
        if (fraction <= 0) disposeVideo();
    } else {
        _visible = true;
        playIfVisible();
    }
    emit changed();
}

QCoro::Task<> FeedVideoThumbnail::ensureVideo() {
    // _initialising stays set across the wait, so repeated visibility reports cannot prepare a
    // second player.
    if (_videoUrl.isEmpty() || _initialising || _player || _handedOff || !_mounted) co_return;
    _initialising = true;
    QPointer self(this);
    const QString url = _videoUrl;

    // A player the video screen left behind for this address goes on where it stopped.
    ReelsRepository::Returned returned;
    if (std::shared_ptr<ReelsRepository> repo = repository()) returned = repo->takeReturnedController(url);
    if (returned.player) {
        if (!ReelsRepository::isControllerUsable(returned.player)) {
            returned.player->dispose();
        } else {
            _player = returned.player;
            _player->setLooping(true);
            _player->setVolume(1.0);
            _muted = false;
            if (returned.positionMs > 0) _player->seekTo(returned.positionMs);
            _ready = true;
            attach();
            playIfVisible();
            thumbLog(QStringLiteral("Reclaimed fullscreen controller at %1 ms").arg(returned.positionMs));
            _initialising = false;
            emit changed();
            co_return;
        }
    }

    Player created = platform::VideoPlayerHandle::create(isNetworkSource(url), url);
    // Stored before preparing so that disposeVideo() and handOff() can reach it; _ready stays
    // false, which keeps play and mute away from it.
    _player = created;
    emit changed();
    const bool ok = co_await created->prepare();
    if (!self) {
        // The thumbnail went while preparing; its destructor released what it held.
        created->dispose();
        co_return;
    }
    if (!_mounted || _player != created) {
        // Released while preparing: no player may keep running behind the card.
        created->dispose();
        _initialising = false;
        emit changed();
        co_return;
    }
    if (!ok) {
        thumbLog(QStringLiteral("init error: the video could not be prepared (") + url + QLatin1Char(')'));
        _initialising = false;
        disposeVideo();
        co_return;
    }
    _initialising = false;
    if (_handedOff) {
        // Tapped while preparing: the video screen owns it now.
        emit changed();
        co_return;
    }
    created->setLooping(true);
    created->setVolume(0.0);
    // A new preview is silent, so the button says so.
    _muted = true;
    _ready = true;
    attach();
    playIfVisible();
    emit changed();
}

void FeedVideoThumbnail::disposeVideo() {
    // Moved out first, so code reached from pause() or dispose() already finds the card without a
    // player.
    Player p = std::move(_player);
    _player.reset();
    const bool wasReady = _ready;
    _ready = false;
    if (p) {
        p->pause();
        p->dispose();
    }
    if (p || wasReady) emit changed();
}

void FeedVideoThumbnail::toggleMute() {
    if (!_player || !_ready || _handedOff) return;
    _muted = !_muted;
    _player->setVolume(_muted ? 0.0 : 1.0);
    emit changed();
}

void FeedVideoThumbnail::handOff() {
    if (!_mounted || _handedOff) return;
    std::optional<qint64> position;
    if (ReelsRepository::isControllerUsable(_player)) position = _player->positionMs();
    // Set before the callbacks, so visibility reports caused by opening the video screen are
    // already ignored.
    _handedOff = true;
    emit changed();
    Player player = _player;
    if (_tapAction) _tapAction(position, player);
    // A position of -1 means there was no usable player to read it from; 0 is a real position at
    // the start.
    emit tapped(position ? double(*position) : -1.0, new FeedVideoHandOff(player, this));
}

void FeedVideoThumbnail::unmount() {
    if (!_mounted) return;
    _mounted = false;
    // A handed-off player is left running for the video screen, even when the card is destroyed.
    if (!_handedOff) disposeVideo();
}

} // namespace qh
