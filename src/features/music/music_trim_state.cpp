// The trim window's arithmetic (presets, handles and the band), its preview player and the
// song's cover.
#include "features/music/music_trim_state.h"

#include <algorithm>
#include "platform/async/fire_and_forget.h"
#include "platform/async/signalled.h"
#include "platform/async/with_timeout.h"
#include <QDebug>
#include "services/music/media_player_audio_engine.h"
#include "services/music/music_service.h"

namespace qh {

namespace {
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
// std::clamp needs lo <= hi; a song shorter than the minimum turns the bounds round.
double bound(double v, double lo, double hi) { return lo > hi ? lo : std::clamp(v, lo, hi); }

const QString kTrimTag = QStringLiteral("[music_trim]");

// The picture type is read from the leading bytes; whatever is neither PNG nor GIF is labelled
// JPEG.
QString trimArtDataUrl(const QByteArray &bytes) {
    const char *mime = bytes.startsWith("\x89PNG") ? "image/png" : bytes.startsWith("GIF8") ? "image/gif" : "image/jpeg";
    return QStringLiteral("data:%1;base64,%2").arg(QLatin1String(mime), QString::fromLatin1(bytes.toBase64()));
}
}

MusicTrimState::MusicTrimState(QObject *parent) : MusicTrimState(nullptr, {}, parent) {}

MusicTrimState::MusicTrimState(std::unique_ptr<AudioEngine> engine, ArtLookup art, QObject *parent)
    : QObject(parent), _engine(std::move(engine)), _art(std::move(art)) {
    // Each lookup is filled in on its own, so a caller may replace one and keep the default for
    // the other.
    if (!_art.cacheOnly) _art.cacheOnly = [](QString url) { return MusicService::getEmbeddedArtFromCacheOnly(std::move(url)); };
    if (!_art.download) _art.download = [](QString url) { return MusicService::fetchEmbeddedArtLazy(std::move(url)); };
}

// The player goes with the dialog, and with it its reports.
MusicTrimState::~MusicTrimState() = default;

// Makes the player on first use if none was given; it then stays the same object for this state's
// life, so the connections made at open hold.
AudioEngine &MusicTrimState::engine() {
    if (!_engine) _engine = std::make_unique<MediaPlayerAudioEngine>();
    return *_engine;
}

// Works once per object: a second call returns at once, so the player's signals are never
// connected twice. The signals are connected before loading begins, so early reports are not
// missed.
void MusicTrimState::open(const MusicTrack &song) {
    if (_opened) return;
    _opened = true;
    // An empty title falls back to the name here, unlike MusicTrackText::titleOf.
    _songTitle = !song.title.value_or(QString()).isEmpty() ? *song.title : song.name;
    const QString artist = song.artist().value_or(QString());
    _songArtist = artist.isEmpty() ? QStringLiteral("Unknown Artist") : artist;
    emit songChanged();
    AudioEngine &e = engine();
    connect(&e, &AudioEngine::positionChanged, this, &MusicTrimState::onPosition);
    connect(&e, &AudioEngine::playingChanged, this, [this](bool p) {
        // Repeated reports of the same state are dropped, so the view is told only of real
        // changes.
        if (_playing == p) return;
        _playing = p;
        emit changed();
    });
    platform::fireAndForget(initAudio(QPointer(this), song.url), kTrimTag);
    platform::fireAndForget(resolveArtwork(QPointer(this), song), kTrimTag);
}

namespace {

// The next length the player reports. It holds nothing of its caller's, as a wait that timed
// out stays open until the player reports or goes.
QCoro::Task<std::optional<std::chrono::microseconds>> nextLength(QPointer<AudioEngine> engine) {
    if (!engine) co_return std::nullopt;
    auto reported = std::make_shared<std::optional<std::chrono::microseconds>>();
    // Connected ahead of the wait, so the length is already stored when the wait resumes. The
    // value is shared with the slot, which keeps it alive independently of this coroutine.
    const auto keep = QObject::connect(engine.data(), &AudioEngine::durationChanged, engine.data(),
                                       [reported](std::optional<std::chrono::microseconds> d) { *reported = d; });
    co_await platform::signalled(engine.data(), &AudioEngine::durationChanged);
    QObject::disconnect(keep);
    const std::optional<std::chrono::microseconds> length = *reported;
    co_return length;
}

} // namespace

// Static with a guarded pointer, because the dialog may close during a wait; self must be checked
// after every co_await before it is touched. Ends either in load() with a positive length or with
// an error text set, and loading is cleared in both cases.
QCoro::Task<> MusicTrimState::initAudio(QPointer<MusicTrimState> self, QString url) {
    self->_loading = true;
    self->_error.clear();
    emit self->changed();
    QString failure;
    try {
        auto loading = platform::withTimeout(self->engine().setSource(QUrl(url)), kLoadLimit);
        std::optional<std::chrono::microseconds> length = co_await std::move(loading);
        if (!self) co_return;
        if (!length || length->count() <= 0) {
            // A busy player may learn the length only just after the source has loaded.
            auto later = platform::withTimeoutOr(nextLength(QPointer<AudioEngine>(&self->engine())), kLateLengthLimit,
                                                 std::optional<std::chrono::microseconds>());
            length = co_await std::move(later);
            if (!self) co_return;
        }
        if (!length || length->count() <= 0) {
            self->_error = QStringLiteral("Could not load audio duration");
            self->_loading = false;
            emit self->changed();
            co_return;
        }
        // Cleared before load(), whose changed signal then announces the length and the end of
        // loading together.
        self->_loading = false;
        self->load(qint64(length->count() / 1000));
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // A source still loading past the limit is stopped so it cannot start later.
    self->engine().stop();
    self->_error = QStringLiteral("Error loading audio: ") + failure;
    self->_loading = false;
    emit self->changed();
}

void MusicTrimState::onPosition(std::chrono::microseconds position) {
    _positionMs = qint64(position.count() / 1000);
    emit positionChanged();
    // The window plays in a loop.
    if (_playing && _durationMs > 0) {
        // Only a playing preview is turned back. With a window of 10000 to 40000 ms, a report of
        // 40000 seeks to 10000.
        if (const qint64 to = loopSeek(_positionMs); to >= 0) engine().seek(std::chrono::milliseconds(to));
    }
}

void MusicTrimState::togglePlayPause() {
    // The playing flag is not set here; it follows the player's own report through playingChanged.
    if (_loading || hasError()) return;
    if (_playing) {
        engine().pause();
        return;
    }
    engine().seek(std::chrono::milliseconds(startMs()));
    engine().play();
}

void MusicTrimState::back10() {
    // Held to the song, not to the window, and ignored while the length is unknown.
    if (_durationMs > 0) engine().seek(std::chrono::milliseconds(backTarget(_positionMs)));
}

void MusicTrimState::forward10() {
    if (_durationMs > 0) engine().seek(std::chrono::milliseconds(forwardTarget(_positionMs)));
}

// Also ends the loading state, so each way out of the cover lookup that still has its object goes
// through here.
void MusicTrimState::setArtwork(const QString &source) {
    _artworkSource = source;
    _artworkLoading = false;
    emit artworkChanged();
}

// Tries the song's own picture, the cache, the song's cover address and last the download,
// stopping at the first that gives something. The song is taken by value because the lookup can
// outlast the caller's copy.
QCoro::Task<> MusicTrimState::resolveArtwork(QPointer<MusicTrimState> self, MusicTrack song) {
    self->_artworkLoading = true;
    emit self->artworkChanged();
    if (!song.artworkBytes.isEmpty()) {
        self->setArtwork(trimArtDataUrl(song.artworkBytes));
        co_return;
    }
    try {
        if (!song.url.isEmpty()) {
            auto looking = self->_art.cacheOnly(song.url);
            const std::optional<QByteArray> cached = co_await std::move(looking);
            if (!self) co_return;
            if (cached && !cached->isEmpty()) {
                self->setArtwork(trimArtDataUrl(*cached));
                co_return;
            }
        }
        const QString artworkUrl = song.artworkUrl.value_or(QString());
        if (!artworkUrl.isEmpty()) {
            self->setArtwork(artworkUrl);
            co_return;
        }
        if (!self->_lazyTried && !song.url.isEmpty()) {
            // Marked before the wait, so a failed or empty download is not tried again by this
            // object.
            self->_lazyTried = true;
            auto downloading = self->_art.download(song.url);
            const std::optional<QByteArray> fetched = co_await std::move(downloading);
            if (!self) co_return;
            if (fetched && !fetched->isEmpty()) {
                self->setArtwork(trimArtDataUrl(*fetched));
                co_return;
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << kTrimTag << "cover lookup failed:" << e.what();
    }
    // Any failure ends in the placeholder.
    if (self) self->setArtwork(QString());
}

// Resets the window to the song's beginning. For 200 s the minimum is 0.05 and the end 0.15, which
// is 30 s. For 8 s the minimum is 1.25, above the whole song, and the end is held at 1.
void MusicTrimState::load(qint64 durationMs) {
    _durationMs = std::max<qint64>(0, durationMs);
    _start = 0.0;
    _end = 1.0;
    _minRatio = _durationMs > 0 ? double(kMinTrimMs) / double(_durationMs) : 0.0;
    if (_durationMs > 0) {
        const double first = 30000.0 / double(_durationMs);
        _end = first >= 1.0 ? 1.0 : first;
        if (_end - _start < _minRatio) _end = clamp01(_start + _minRatio);
    }
    emit changed();
}

// Keeps the start where it is and moves the end; when that would pass the song's end, the window
// slides back instead. In a 200 s song with the start at 0.9, the 30 s preset (0.15) gives 0.85 to
// 1.
void MusicTrimState::setPreset(int seconds) {
    // Without a length the division below would have a zero divisor.
    if (_durationMs == 0) return;
    const double wanted = seconds < 0 ? 1.0 : double(seconds) * 1000.0 / double(_durationMs);
    if (wanted >= 1.0) {
        _start = 0.0;
        _end = 1.0;
    } else {
        // A preset shorter than the minimum is widened to it.
        const double length = std::max(wanted, _minRatio);
        if (_start + length > 1.0) {
            _start = clamp01(1.0 - length);
            _end = 1.0;
        } else {
            _end = _start + length;
        }
    }
    emit changed();
}

bool MusicTrimState::presetHighlighted(int seconds) const {
    // Exact comparison works because load() and setPreset() store precisely 0.0 and 1.0 for the
    // whole song.
    if (seconds < 0) return _start == 0.0 && _end == 1.0;
    // Half a second of slack absorbs small drags and rounding: 29600 ms still lights the 30 s
    // preset, 29500 ms does not.
    return std::abs(double(selectedMs()) - double(seconds) * 1000.0) < 500.0;
}

// Pushes the end along when the window would get too short: with a minimum of 0.05 and a window of
// 0.10 to 0.15, a start of 0.12 moves the end to 0.17.
void MusicTrimState::updateStart(double fraction) {
    _start = bound(fraction, 0.0, 1.0 - _minRatio);
    if (_end - _start < _minRatio) _end = clamp01(_start + _minRatio);
    // A playhead left outside the window would play what the clip leaves out.
    if (_playing && (_positionMs < startMs() || _positionMs >= endMs())) engine().seek(std::chrono::milliseconds(startMs()));
    emit changed();
}

void MusicTrimState::updateEnd(double fraction) {
    _end = bound(fraction, _minRatio, 1.0);
    if (_end - _start < _minRatio) _start = clamp01(_end - _minRatio);
    // Only the end needs checking, as the start can only have moved back.
    if (_playing && _positionMs >= endMs()) engine().seek(std::chrono::milliseconds(startMs()));
    emit changed();
}

// Stops the handle at the minimum length, where updateStart() alone would push the other handle.
// Does nothing without a track width to divide by, or when the song is no longer than the minimum.
void MusicTrimState::dragStart(double dx, double width) {
    if (width <= 0 || _minRatio >= 1.0) return;
    updateStart(bound(_start + dx / width, 0.0, _end - _minRatio));
}

void MusicTrimState::dragEnd(double dx, double width) {
    if (width <= 0 || _minRatio >= 1.0) return;
    updateEnd(bound(_end + dx / width, _start + _minRatio, 1.0));
}

void MusicTrimState::dragWindow(double dx, double width) {
    if (width <= 0) return;
    const double length = _end - _start;
    double start = _start + dx / width;
    double end = _end + dx / width;
    if (start < 0.0) {
        start = 0.0;
        end = length;
    } else if (end > 1.0) {
        end = 1.0;
        start = 1.0 - length;
    }
    _start = clamp01(start);
    _end = clamp01(end);
    emit changed();
}

qint64 MusicTrimState::backTarget(qint64 positionMs) const { return std::max<qint64>(0, positionMs - 10000); }

// In a 200 s song, 195 s goes to 200 s rather than 205 s.
qint64 MusicTrimState::forwardTarget(qint64 positionMs) const { return std::min(_durationMs, positionMs + 10000); }

// The end itself is outside the window, so reaching it already jumps. As a start is never
// negative, -1 can stand for no jump.
qint64 MusicTrimState::loopSeek(qint64 positionMs) const { return positionMs >= endMs() ? startMs() : -1; }

// Negative times count as zero and hours appear only when needed: 225000 ms gives "3:45", 3725000
// ms gives "1:02:05".
QString MusicTrimState::formatDuration(qint64 ms) {
    const qint64 total = std::max<qint64>(0, ms) / 1000;
    const qint64 h = total / 3600, m = (total / 60) % 60, s = total % 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(two(m), two(s));
    return QStringLiteral("%1:%2").arg(m).arg(two(s));
}

QVariantMap MusicTrimState::result(const QString &brief) const {
    return {{QStringLiteral("start_ms"), startMs()},
            {QStringLiteral("end_ms"), endMs()},
            {QStringLiteral("duration_ms"), selectedMs()},
            {QStringLiteral("creative_brief"), brief.left(kBriefLimit).trimmed()}};
}

} // namespace qh
