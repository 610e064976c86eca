/*
 * Turns the audio player's raw state into what the player views show: lines of text, icons, the
 * queue's rows and the cover. connectPlayer maps the player's signals onto a smaller set of its
 * own, and the getters read the player afresh, so little is stored besides the queue rows and the
 * embedded cover. The functions that take a track or a number hold the formatting rules. Commands
 * go to the player, and their effect comes back through the same signals, which flow only after
 * attach.
 */
#include "kit/player/now_playing_display.h"

#include <QJSEngine>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include "platform/registry/navigator.h"
#include "kit/player/now_playing_controller.h"
#include "kit/widgets/zq_media_grid_delegate.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include "services/music/music_service.h"

namespace qh {

namespace {
const QString kTag = QStringLiteral("[player]");
}

NowPlayingDisplay::NowPlayingDisplay(QObject *parent) : QObject(parent), _queue(this) {
    // A take queued from a song card before the library listed it is named once the library does.
    connect(&MusicService::instance(), &MusicService::cachedTracksChanged, this, &NowPlayingDisplay::artistChanged);
}

NowPlayingDisplay::~NowPlayingDisplay() {
    for (const QMetaObject::Connection &c : _connections) disconnect(c);
}

NowPlayingDisplay &NowPlayingDisplay::instance() {
    auto &registry = platform::Registry::instance();
    if (!registry.isRegistered<NowPlayingDisplay>()) {
        auto display = std::make_shared<NowPlayingDisplay>(nullptr);
        display->attach(&BackgroundMusicService::instance(), &NowPlayingController::ensureRegistered());
        registry.put(display, {.permanent = true});
    }
    return *registry.find<NowPlayingDisplay>();
}

NowPlayingDisplay *NowPlayingDisplay::create(QQmlEngine *, QJSEngine *) {
    NowPlayingDisplay *display = &instance();
    // The registry owns it, not the engine.
    QJSEngine::setObjectOwnership(display, QJSEngine::CppOwnership);
    return display;
}

// Any shown value may differ under the new player, so each group of them is announced once, even
// without a change in the player itself. Old connections go first; otherwise the former player
// would keep driving the views.
void NowPlayingDisplay::attach(BackgroundMusicService *player, NowPlayingController *controller) {
    for (const QMetaObject::Connection &c : _connections) disconnect(c);
    _connections.clear();
    _player = player;
    _controller = controller;
    connectPlayer();
    rebuildQueue();
    lookUpEmbeddedArt();
    emit trackChanged();
    emit artistChanged();
    emit playingChanged();
    emit timeChanged();
    emit settingsChanged();
    emit volumeChanged();
}

void NowPlayingDisplay::connectPlayer() {
    BackgroundMusicService *p = _player.data();
    if (!p) return;
    _connections << connect(p, &BackgroundMusicService::currentTrackChanged, this, [this] {
        lookUpEmbeddedArt();
        emit trackChanged();
        emit artistChanged();
        emit timeChanged();  // the length shown is the song's own
        // The playlist may be unchanged, but the row marked as current has moved.
        rebuildQueue();
    });
    _connections << connect(p, &BackgroundMusicService::playlistChanged, this, &NowPlayingDisplay::rebuildQueue);
    _connections << connect(p, &BackgroundMusicService::isPlayingChanged, this, &NowPlayingDisplay::playingChanged);
    // There is no separate signal for loading: a view that shows it must listen for
    // playingChanged.
    _connections << connect(p, &BackgroundMusicService::isLoadingChanged, this, &NowPlayingDisplay::playingChanged);
    _connections << connect(p, &BackgroundMusicService::positionChanged, this, &NowPlayingDisplay::timeChanged);
    _connections << connect(p, &BackgroundMusicService::durationChanged, this, &NowPlayingDisplay::timeChanged);
    _connections << connect(p, &BackgroundMusicService::settingsChanged, this, &NowPlayingDisplay::settingsChanged);
    _connections << connect(p, &BackgroundMusicService::volumeChanged, this, &NowPlayingDisplay::volumeChanged);
    // shownVolume depends on the mute flag, which lives in the controller and not in the player.
    if (_controller)
        _connections << connect(_controller.data(), &NowPlayingController::changed, this, &NowPlayingDisplay::volumeChanged);
}

BackgroundMusicService &NowPlayingDisplay::player() const {
    return _player ? *_player : BackgroundMusicService::instance();
}

// Rules

QString NowPlayingDisplay::titleLine(const MusicTrack &track) {
    return track.title && !track.title->isEmpty() ? *track.title : track.name;
}

// Tried in order: for a track without an avatar, the artist of the library's entry, if that entry
// has one; then the track's own artist, its avatar's name and last a fixed text.
QString NowPlayingDisplay::artistLine(const MusicTrack &track) {
    // A take queued from a song card before the library listed it carries no avatar: the
    // library's entry for the same song names it.
    if (!track.avatarId || track.avatarId->isEmpty())
        if (const MusicTrack *entry = MusicService::instance().cachedTrack(track.musicId); entry && entry->avatarId && !entry->avatarId->isEmpty())
            if (const auto artist = entry->artist()) return *artist;
    if (const auto artist = track.artist()) return *artist;
    if (const auto avatar = track.avatarName()) return *avatar;
    return QStringLiteral("Quarnhold");
}

QString NowPlayingDisplay::timeText(std::optional<qint64> milliseconds) {
    return zqFormatDuration(std::chrono::milliseconds(std::max<qint64>(0, milliseconds.value_or(0))));
}

double NowPlayingDisplay::progress(qint64 positionMs, std::optional<qint64> durationMs) {
    if (!durationMs || *durationMs <= 0) return 0;
    return double(positionMs) / double(*durationMs);
}

// Mood and genre come first, trimmed and without repeats: mood " Calm " with genre "Calm" gives
// one chip. Only when both are blank does style step in, cut at its first comma, so "lo-fi,
// mellow, piano" gives "lo-fi".
QStringList NowPlayingDisplay::tagChipsOf(const MusicTrack &track) {
    QStringList chips;
    const auto add = [&chips](const QString &label) {
        if (!label.isEmpty() && !chips.contains(label)) chips << label;
    };
    add(track.mood.value_or(QString()).trimmed());
    add(track.genre.value_or(QString()).trimmed());
    if (chips.isEmpty()) {
        const QString style = track.style.value_or(QString()).trimmed();
        if (!style.isEmpty()) add(style.section(u',', 0, 0).trimmed());
    }
    return chips;
}

NowPlayingDisplay::RepeatLook NowPlayingDisplay::repeatLookOf(BackgroundMusicService::RepeatMode mode) {
    switch (mode) {
    case BackgroundMusicService::RepeatMode::Single: return {QStringLiteral("repeat_one_rounded"), QStringLiteral("Repeat track"), true};
    case BackgroundMusicService::RepeatMode::All: return {QStringLiteral("repeat_rounded"), QStringLiteral("Repeat all"), true};
    case BackgroundMusicService::RepeatMode::None: break;
    }
    return {QStringLiteral("repeat_rounded"), QStringLiteral("Repeat off"), false};
}

QString NowPlayingDisplay::volumeIconOf(double level) {
    if (level <= 0.001) return QStringLiteral("volume_off_rounded");
    if (level < 0.5) return QStringLiteral("volume_down_rounded");
    return QStringLiteral("volume_up_rounded");
}

// The value of each option is the tab's enum number, the same one the controller's
// setPlayerTabIndex accepts. Video is offered just for a track with a video address, so the list
// has two or three entries.
QVariantList NowPlayingDisplay::tabOptionsOf(const std::optional<MusicTrack> &track) {
    const auto option = [](const char *icon, const char *label, ZqPlayerTab tab) {
        return QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("label"), QString::fromLatin1(label)},
                           {QStringLiteral("value"), static_cast<int>(tab)}};
    };
    QVariantList options{option("album_rounded", "Song", ZqPlayerTab::cover),
                         option("lyrics_rounded", "Lyrics", ZqPlayerTab::lyrics)};
    if (track && !track->videoUrl.value_or(QString()).isEmpty())
        options << option("movie_rounded", "Video", ZqPlayerTab::video);
    return options;
}

qint64 NowPlayingDisplay::seekTargetMs(double fraction, qint64 durationMs) {
    // Clamping keeps a drag past either end inside the song: 1.2 gives the full length. The result
    // is rounded to the nearest millisecond, so 0.5 of 181,001 is 90,501.
    return std::llround(double(durationMs) * std::clamp(fraction, 0.0, 1.0));
}

// Values

bool NowPlayingDisplay::hasTrack() const { return player().hasCurrentTrack(); }

QString NowPlayingDisplay::titleLine() const {
    const auto &track = player().currentTrack();
    return track ? titleLine(*track) : QStringLiteral("Quarnhold");
}

QString NowPlayingDisplay::artistLine() const {
    const auto &track = player().currentTrack();
    return track ? artistLine(*track) : QStringLiteral("Quarnhold");
}

QString NowPlayingDisplay::artworkUrl() const {
    const auto &track = player().currentTrack();
    if (!track) return QString();
    const QString url = track->artworkUrl.value_or(QString());
    if (!url.isEmpty()) return url;
    return track->url == _embeddedArtFor ? _embeddedArtUrl : QString();
}

void NowPlayingDisplay::lookUpEmbeddedArt() {
    const auto &track = player().currentTrack();
    if (!track || !track->artworkUrl.value_or(QString()).isEmpty() || track->url.isEmpty()) return;
    // The song was already asked for. This holds for one without a picture too, so repeated track
    // signals do not start the fetch again.
    if (track->url == _embeddedArtFor) return;
    _embeddedArtFor = track->url;
    // _embeddedArtFor already names the new song, so an old picture left here would be shown as
    // its cover.
    _embeddedArtUrl.clear();
    platform::fireAndForget(fetchEmbeddedArt(QPointer<NowPlayingDisplay>(this), track->url), kTag);
}

// Both arguments are copies held by the coroutine, since the display and the track can be gone by
// the time the bytes arrive.
QCoro::Task<> NowPlayingDisplay::fetchEmbeddedArt(QPointer<NowPlayingDisplay> self, QString url) {
    const std::optional<QByteArray> bytes = co_await MusicService::fetchEmbeddedArtLazy(url);
    // A late answer for a song no longer playing is dropped.
    if (!self || !bytes || bytes->isEmpty() || self->_embeddedArtFor != url) co_return;
    // The type is read from the leading bytes; "GIF8" covers both GIF versions, and whatever is
    // neither PNG nor GIF is labelled JPEG.
    const char *mime = bytes->startsWith("\x89PNG") ? "image/png" : bytes->startsWith("GIF8") ? "image/gif" : "image/jpeg";
    self->_embeddedArtUrl = QStringLiteral("data:%1;base64,%2").arg(QLatin1String(mime), QString::fromLatin1(bytes->toBase64()));
    // A further trackChanged for the same song makes views read artworkUrl again, now that the
    // picture is there.
    emit self->trackChanged();
}

QString NowPlayingDisplay::videoUrl() const {
    const auto &track = player().currentTrack();
    return track ? track->videoUrl.value_or(QString()) : QString();
}

QStringList NowPlayingDisplay::tagChips() const {
    const auto &track = player().currentTrack();
    return track ? tagChipsOf(*track) : QStringList();
}

QVariantList NowPlayingDisplay::tabOptions() const { return tabOptionsOf(player().currentTrack()); }
bool NowPlayingDisplay::playing() const { return player().isPlaying(); }
bool NowPlayingDisplay::loading() const { return player().isLoading(); }

// A negative length becomes 0, which canSeek and progress take as unknown.
qint64 NowPlayingDisplay::durationMs() const { return std::max<qint64>(0, player().durationMs()); }

QString NowPlayingDisplay::positionText() const { return timeText(player().positionMs()); }
QString NowPlayingDisplay::durationText() const {
    // The song's stored length, as the lists show it: the decoder's differs by a fraction
    // (0:12 beside 0:13) and is unknown after a restart until the song is loaded.
    const std::optional<MusicTrack> &track = player().currentTrack();
    if (track && track->durationMs && *track->durationMs > 0) return timeText(track->durationMs);
    return timeText(durationMs());
}
// Uses the player's length, not the stored one durationText prefers, so position and length share
// a source. With 12,600 ms decoded, 6,300 ms is exactly half even if the text shows 0:13.
double NowPlayingDisplay::progressValue() const { return progress(player().positionMs(), durationMs()); }
bool NowPlayingDisplay::canSeek() const { return durationMs() > 0; }
bool NowPlayingDisplay::shuffle() const { return player().isShuffleEnabled(); }
BackgroundMusicService::RepeatMode NowPlayingDisplay::repeatMode() const { return player().repeatMode(); }

// toggleMute emits changed before it lowers the player's volume, so at that moment only the flag
// makes this 0.
double NowPlayingDisplay::shownVolume() const { return _controller && _controller->muted() ? 0.0 : player().volume(); }

QString NowPlayingDisplay::muteTooltip() const {
    return _controller && _controller->muted() ? QStringLiteral("Unmute") : QStringLiteral("Mute");
}

// -1 matches no row, so without a song the queue marks none as current.
int NowPlayingDisplay::currentIndex() const { return player().hasCurrentTrack() ? player().currentIndex() : -1; }

void NowPlayingDisplay::rebuildQueue() {
    const QList<MusicTrack> &tracks = player().playlist();
    const int current = currentIndex();
    std::vector<NowPlayingQueueRow> rows;
    rows.reserve(size_t(tracks.size()));
    for (int i = 0; i < tracks.size(); ++i) {
        // Position 2 with path a.mp3 gives the key 2:a.mp3 and the shown number 3. A song that
        // moves gets a new key.
        const MusicTrack &t = tracks[i];
        // The same song may be queued twice: the position keeps the keys apart.
        rows.push_back({.id = QString::number(i) + u':' + t.path,
                        .number = i + 1,
                        .title = titleLine(t),
                        .artist = artistLine(t),
                        .artworkUrl = t.artworkUrl.value_or(QString()),
                        .durationText = t.durationMs ? timeText(*t.durationMs) : QString(),
                        .current = i == current});
    }
    _queue.replaceAll(std::move(rows));
    emit queueChanged();
}

// Commands

void NowPlayingDisplay::togglePlayPause() { platform::fireAndForget(player().togglePlayPause(), kTag); }
void NowPlayingDisplay::playNext() { platform::fireAndForget(player().playNext(), kTag); }
void NowPlayingDisplay::playPrevious() { platform::fireAndForget(player().playPrevious(), kTag); }
void NowPlayingDisplay::toggleShuffle() { player().toggleShuffle(); }
void NowPlayingDisplay::toggleRepeatMode() {
    player().toggleRepeatMode();
    // The button's state says on or off; which of the two modes is on is said.
    platform::Navigator::instance().announcer().say(repeatTooltip());
}

// The length comes from the caller instead of being read here, so the fraction applies to the
// scale that was on screen. 0.25 of 240,000 ms seeks to 60,000 ms; an unknown length is ignored.
void NowPlayingDisplay::seekFraction(double fraction, qint64 shownDurationMs) {
    if (shownDurationMs <= 0) return;
    player().seek(std::chrono::milliseconds(seekTargetMs(fraction, shownDurationMs)));
}

void NowPlayingDisplay::playQueueRow(int row) {
    const QList<MusicTrack> &tracks = player().playlist();
    // Rows are indexes into the playlist, in the order rebuildQueue lists them; an index from a
    // list that has since shrunk is ignored.
    if (row < 0 || row >= tracks.size()) return;
    platform::fireAndForget(player().playTrack(tracks[row]), kTag);
}

} // namespace qh
