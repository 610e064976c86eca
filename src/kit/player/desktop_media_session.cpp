/*
 * Mirrors what is playing to the system's media session over a method channel and carries the
 * session's commands back to the player. start asks the other side to enable the session, then
 * installs the command handler and follow's connections and timer. Updates run through
 * onTrackChanged, which sends metadata and then playback state, or through syncPlayback, which
 * sends playback state alone. A sound set with showOther takes the music player's place in both
 * directions until it is cleared or its owner is destroyed. Both update methods do nothing until
 * _enabled is set.
 */
#include "kit/player/desktop_media_session.h"

#include <QDebug>

#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/channels/channel_exception.h"
#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/log/output.h"
#include "platform/registry/process_instance.h"
#include "services/avatar/live_avatar_names.h"
#include "services/music/background_music_service.h"
#include "services/music/music_track.h"

namespace qh {

using platform::channels::MethodChannel;
using platform::channels::MethodResult;

namespace {
void logLine(const QString &message) { platform::log::print(QStringLiteral("[now-playing] ") + message); }

using platform::errorText;

// A missing duration counts as 0, and part milliseconds are cut off: 1,999 microseconds give 1.
qint64 wholeMs(std::optional<std::chrono::microseconds> d) {
    return d ? std::chrono::duration_cast<std::chrono::milliseconds>(*d).count() : 0;
}
} // namespace

DesktopMediaSession::DesktopMediaSession() {}

DesktopMediaSession::DesktopMediaSession(platform::channels::Messenger &messenger, BackgroundMusicService &player)
    : _messenger(&messenger), _player(&player) {}

// The channel's handler holds this weakly, so it may stay behind.
DesktopMediaSession::~DesktopMediaSession() { _tick.cancel(); }

DesktopMediaSession &DesktopMediaSession::instance() { return platform::processInstance<DesktopMediaSession>(); }

BackgroundMusicService &DesktopMediaSession::player() const {
    return _player ? *_player : BackgroundMusicService::instance();
}

void DesktopMediaSession::initialize() {
    if (_enabled || _starting) return;
    platform::fireAndForget(start(), QStringLiteral("[now-playing]"));
}

QCoro::Task<> DesktopMediaSession::start() {
    // start can be called directly as well as through initialize, so it checks again. _starting is
    // set before the first suspension, which turns away a second call made while the answer is
    // pending.
    if (_enabled || _starting) co_return;
    _starting = true;
    QPointer self(this);
    platform::channels::Messenger &messenger = _messenger ? *_messenger : platform::channels::Messenger::instance();
    const MethodChannel channel(ChannelName, messenger);
    // Outcomes are only recorded inside the try block. One check of self after it then covers the
    // log lines and the reset of _starting, on success and failure alike.
    std::exception_ptr failure;
    bool declined = false;
    bool noEnd = false;
    try {
        QCoro::Task<QVariant> asking = channel.invokeMethod(QStringLiteral("enable"));
        const QVariant answer = co_await std::move(asking);
        if (!self) co_return;
        // Only a real boolean true counts as consent; a null answer or the number 1 is a decline.
        // _enabled then stays false, so a later initialize asks again.
        declined = !(answer.typeId() == QMetaType::Bool && answer.toBool());
        if (!declined) {
            // The executable's commands are taken once it enabled the session.
            channel.setMethodCallHandler([self](const QString &method, const QVariant &arguments, MethodResult result) {
                // The reply goes out before the command runs, so the caller does not wait for the
                // player.
                result.success();
                if (!self || method != u"command") return;
                platform::fireAndForget(self->onCommand(arguments.toMap()), QStringLiteral("[now-playing] command"));
            });
            // This has to come before onTrackChanged, which returns at once while _enabled is
            // false.
            _enabled = true;
            follow();
            // The current track was set before follow connected, so no signal will report it and
            // it is sent by hand.
            if (player().currentTrack()) co_await onTrackChanged();
            if (self) logLine(QStringLiteral("media session ready"));
        }
    } catch (const platform::channels::MissingPluginException &) {
        noEnd = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (declined) logLine(QStringLiteral("runner declined to enable (media keys unavailable)"));
    if (noEnd) logLine(QStringLiteral("runner has no media session channel — media keys unavailable"));
    if (failure) logLine(QStringLiteral("initialize failed (media keys unavailable): ") + errorText(failure));
    _starting = false;
}

void DesktopMediaSession::follow() {
    BackgroundMusicService &p = player();
    // Slots and timer callbacks cannot await, so each update runs as a detached task.
    auto later = [this](QCoro::Task<> task) { platform::fireAndForget(std::move(task), QStringLiteral("[now-playing]")); };
    connect(&p, &BackgroundMusicService::currentTrackChanged, this, [this, later] { later(onTrackChanged()); });
    connect(&p, &BackgroundMusicService::isPlayingChanged, this, [this, later] { later(syncPlayback()); });
    connect(&p, &BackgroundMusicService::durationChanged, this, [this, later] { later(syncPlayback()); });
    QPointer self(this);
    // The connections above end with this object because it is their receiver. The timer callback
    // has no such tie and checks self itself. The tick also carries the moving position, as no
    // position signal is connected here.
    _tick = platform::Clock::current().periodic(SyncEvery, [self, later] {
        if (self) later(self->syncPlayback());
    });
}

// Parameters are taken by value because the coroutine may still need them after the caller's
// temporaries are gone. A failure is logged and goes no further, so a caller carries on: playback
// state is still sent after a failed metadata update.
QCoro::Task<> DesktopMediaSession::send(QString method, QVariant arguments, QString failure) {
    QPointer self(this);
    platform::channels::Messenger &messenger = _messenger ? *_messenger : platform::channels::Messenger::instance();
    try {
        QCoro::Task<QVariant> sending = MethodChannel(ChannelName, messenger).invokeMethod(method, arguments);
        co_await std::move(sending);
    } catch (...) {
        if (self) logLine(failure + errorText(std::current_exception()));
    }
}

QVariantMap DesktopMediaSession::metadataOf(const MusicTrack &track, std::optional<Micros> duration) {
    const QString title = track.title && !track.title->isEmpty() ? *track.title : track.name;
    QString artist = QStringLiteral("Quarnhold");
    // The first source that has a name wins: the track's own artist, the live name for its avatar
    // id, the raw avatar name, then the default set above.
    if (const auto a = track.artist()) artist = *a;
    else if (const auto live = track.avatarId ? LiveAvatarNames::name(*track.avatarId) : std::nullopt) artist = *live;
    else if (track.rawAvatarName) artist = *track.rawAvatarName;
    // An empty style counts as missing, so style "" with genre "pop" gives the album "pop". For
    // the length, a player duration of 0 with a track value of 200000 sends 200000, and a negative
    // track value sends 0.
    return {{QStringLiteral("title"), title},
            {QStringLiteral("artist"), artist},
            {QStringLiteral("album"), track.style && !track.style->isEmpty() ? *track.style : track.genre.value_or(QString())},
            {QStringLiteral("artworkUrl"), track.artworkUrl ? QVariant(*track.artworkUrl) : QVariant()},
            // Until the player knows the length, the song's own: a 0 would leave the previous song's shown.
            {QStringLiteral("durationMs"), qlonglong(duration && duration->count() > 0 ? wholeMs(duration)
                                                                                        : std::max<qint64>(0, track.durationMs.value_or(0)))}};
}

QVariantMap DesktopMediaSession::playbackOf(bool hasTrack, bool playing, Micros position, std::optional<Micros> duration) {
    const qint64 durationMs = wholeMs(duration);
    // With a duration of 5000 ms, a position of 5200 is sent as 5000. While the duration is
    // unknown the upper bound is 0, so the position is sent as 0 too.
    const qint64 positionMs = std::clamp<qint64>(wholeMs(position), 0, durationMs);
    // A missing track outranks the playing flag.
    const QString state = !hasTrack ? QStringLiteral("stopped") : playing ? QStringLiteral("playing") : QStringLiteral("paused");
    return {{QStringLiteral("state"), state},
            {QStringLiteral("positionMs"), qlonglong(positionMs)},
            {QStringLiteral("durationMs"), qlonglong(durationMs)}};
}

void DesktopMediaSession::showOther(QObject *owner, OtherSound sound) {
    // A sound without an owner would count as abandoned at the next update, so it is not accepted.
    if (!owner) return;
    _otherOwner = owner;
    _other = std::move(sound);
    platform::fireAndForget(onTrackChanged(), QStringLiteral("[now-playing]"));
}

void DesktopMediaSession::clearOther(const QObject *owner) {
    // Only the current owner may clear. If A shows a sound, B replaces it and A then clears late,
    // B's sound stays. Once the owner is destroyed, a clear from anyone goes through.
    if (!_other || (_otherOwner && _otherOwner.data() != owner)) return;
    _other.reset();
    _otherOwner.clear();
    // With the other sound gone, this sends the music track's metadata again, or "clear" when
    // there is none.
    platform::fireAndForget(onTrackChanged(), QStringLiteral("[now-playing]"));
}

QCoro::Task<> DesktopMediaSession::onTrackChanged() {
    if (!_enabled) co_return;
    QPointer self(this);
    if (_other && !_otherOwner) _other.reset();  // its owner went without a word
    if (_other) {
        // Calling an empty std::function throws, so the optional callbacks are tested before use,
        // here and in syncPlayback.
        const std::optional<Micros> length = _other->duration ? _other->duration() : std::nullopt;
        const QVariantMap metadata{{QStringLiteral("title"), _other->title},
                                   {QStringLiteral("artist"), _other->artist},
                                   {QStringLiteral("album"), QString()},
                                   {QStringLiteral("artworkUrl"), QVariant()},
                                   {QStringLiteral("durationMs"), qlonglong(wholeMs(length))}};
        co_await send(QStringLiteral("setMetadata"), metadata, QStringLiteral("metadata update failed: "));
        if (self) co_await syncPlayback();
        co_return;
    }
    const std::optional<MusicTrack> track = player().currentTrack();
    if (!track) {
        co_await send(QStringLiteral("clear"), QVariant(), QStringLiteral("metadata update failed: "));
        co_return;
    }
    const QVariantMap metadata = metadataOf(*track, player().duration());
    co_await send(QStringLiteral("setMetadata"), metadata, QStringLiteral("metadata update failed: "));
    if (self) co_await syncPlayback();
}

QCoro::Task<> DesktopMediaSession::syncPlayback() {
    if (!_enabled) co_return;
    // The sound's owner is gone, so the metadata is out of date as well. onTrackChanged resets
    // _other before it can call back here, so the two methods do not loop.
    if (_other && !_otherOwner) {
        co_await onTrackChanged();
        co_return;
    }
    if (_other) {
        // The other sound counts as a track, so its state is "playing" or "paused", not "stopped".
        const QVariantMap playback = playbackOf(true, _other->playing && _other->playing(), _other->position ? _other->position() : Micros(0),
                                                _other->duration ? _other->duration() : std::nullopt);
        co_await send(QStringLiteral("setPlayback"), playback, QStringLiteral("playback update failed: "));
        co_return;
    }
    const BackgroundMusicService &p = player();
    const QVariantMap playback = playbackOf(p.hasCurrentTrack(), p.isPlaying(), p.position(), p.duration());
    co_await send(QStringLiteral("setPlayback"), playback, QStringLiteral("playback update failed: "));
}

QCoro::Task<> DesktopMediaSession::onCommand(QVariantMap arguments) {
    const QString command = arguments.value(QStringLiteral("command")).toString();
    // While another sound is shown it receives every command, and without a handler the command is
    // dropped. The music player is not touched either way.
    if (showsOther()) {
        if (_other->command)
            _other->command(command, std::chrono::milliseconds(std::max<qint64>(0, arguments.value(QStringLiteral("positionMs")).toLongLong())));
        co_return;
    }
    QPointer self(this);
    BackgroundMusicService &p = player();
    try {
        // Play and pause are both built on the toggle, so the state is checked first. Otherwise a
        // "pause" sent while already paused would start the music.
        if (command == u"play") {
            if (!p.isPlaying()) co_await p.togglePlayPause();
        } else if (command == u"pause") {
            if (p.isPlaying()) co_await p.togglePlayPause();
        } else if (command == u"toggle") {
            co_await p.togglePlayPause();
        } else if (command == u"next") {
            co_await p.playNext();
        } else if (command == u"previous") {
            co_await p.playPrevious();
        } else if (command == u"stop") {
            co_await p.stopAndClear();
        } else if (command == u"seek") {
            // A missing position reads as 0 and a negative one is raised to 0, so both seek to the
            // start.
            const qint64 ms = std::max<qint64>(0, arguments.value(QStringLiteral("positionMs")).toLongLong());
            p.seek(std::chrono::milliseconds(ms));
        }
    } catch (...) {
        // Errors from the player end here as a log line. The object may have gone during an await,
        // hence the check of self.
        if (self) logLine(QStringLiteral("command \"%1\" failed: ").arg(command) + errorText(std::current_exception()));
    }
}

} // namespace qh
