/*
 * Turns the music library and the player's state into what a music page shows: home shelves, a
 * sidebar, and a table of songs with their menus. Library signals lead to rebuild, which makes the
 * shelves, then the shown list, then rows and sidebar; a filter change enters at the list, a
 * player change at the rows. The page names songs by string keys, which are looked up again on
 * use, so a key whose song has gone is ignored. Rename and delete take two steps: a signal asks
 * the person, then a second call does the work.
 */
#include "shell/pages/music/desktop_music_view_state.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include "shell/workspace/music/music_studio_popup.h"
#include "kit/widgets/zq_media_grid_delegate.h"
#include "features/music/music_library_controller.h"
#include "features/music/music_row_refill.h"
#include "features/music/music_track_text.h"
#include "platform/async/fire_and_forget.h"
#include "services/avatar/live_avatar_names.h"
#include "services/music/background_music_service.h"
#include "services/music/music_service.h"
#include "services/music/music_shelves.h"

namespace qh {

namespace {

const QString kTag = QStringLiteral("[music_view]");
// Pixels taken by the columns that are shown at every width, 260 in all.
constexpr double kFixedColumns = 64 + 44 + 64 + 88;
constexpr double kMinTitleRoom = 240;

struct ColumnSet {
    bool artist, mood, plays;
};
// Ordered from most columns to fewest, because columnSet takes the first that fits. The loop bound
// 4 and the clamp limit 3 below repeat this length, so a new set must change them too.
constexpr ColumnSet kSets[] = {{true, true, true}, {true, false, true}, {true, false, false}, {false, false, false}};

// The identity used for rows, cards and menus alike. A track without an id, or with a blank one,
// goes by its path, so lookups must build their key here to match.
QString keyOf(const MusicTrack &t) {
    const QString id = t.musicId.value_or(QString()).trimmed();
    return id.isEmpty() ? t.path : id;
}

// A null stage compares unequal to each literal, so it ends up as "Generating", the same as an
// unknown stage.
QString stagePillOf(const std::optional<QString> &stage) {
    if (stage == QLatin1String("writing_lyrics")) return QStringLiteral("Lyrics");
    if (stage == QLatin1String("composing")) return QStringLiteral("Composing");
    if (stage == QLatin1String("finishing")) return QStringLiteral("Mastering");
    return QStringLiteral("Generating");
}

// The type is read from the first bytes of the picture. Whatever is neither PNG nor GIF is
// labelled JPEG.
QString dataUrlOf(const QByteArray &bytes) {
    const char *mime = bytes.startsWith("\x89PNG") ? "image/png" : bytes.startsWith("GIF8") ? "image/gif" : "image/jpeg";
    return QStringLiteral("data:%1;base64,%2").arg(QLatin1String(mime), QString::fromLatin1(bytes.toBase64()));
}

// A web address wins over embedded bytes, and those win over the picture memory. An empty string
// means no picture. This encodes the bytes afresh on each call; artworkFor is the variant that
// remembers the result for table rows.
QString artworkOf(const MusicTrack &t) {
    const QString url = t.artworkUrl.value_or(QString());
    if (!url.isEmpty()) return url;
    // The picture inside the song's file, once found.
    QByteArray bytes = t.artworkBytes;
    if (bytes.isEmpty() && !t.url.isEmpty()) bytes = MusicService::artFromMemory(MusicService::artKeyOf(t)).value_or(QByteArray());
    return bytes.isEmpty() ? QString() : dataUrlOf(bytes);
}

// An artist that differs from the stored avatar name was set separately and is kept. Otherwise the
// avatar's present name wins over the stored one: with artist and avatar both stored as "Mia" and
// a live name of "Mia B", the row shows "Mia B".
QString artistOf(const MusicTrack &t, const std::optional<QString> &liveAvatarName) {
    if (t.rawArtist && t.rawArtist != t.rawAvatarName) return *t.rawArtist;
    if (liveAvatarName) return *liveAvatarName;
    return t.rawAvatarName.value_or(t.rawArtist.value_or(QStringLiteral("—")));
}

std::optional<QString> liveAvatarNameOf(const MusicTrack &t) {
    return t.avatarId && !t.avatarId->isEmpty() ? LiveAvatarNames::name(*t.avatarId) : std::nullopt;
}

// A new search orders the table afresh: past this many moves the table is filled anew.
constexpr int kMaxMoves = 32;
// How near the table's end, in pixels, the next rows are made.
constexpr qreal kPagingReach = 400;

} // namespace

DesktopMusicViewState::DesktopMusicViewState(QObject *parent)
    : DesktopMusicViewState(&MusicLibraryController::getOrCreate(), nullptr, parent) {}

// The controller must not be null, since its search query is read in the initialiser list. A null
// player is allowed: player() then falls back to the shared service.
DesktopMusicViewState::DesktopMusicViewState(MusicLibraryController *controller, BackgroundMusicService *player, QObject *parent)
    : QObject(parent), _controller(controller), _player(player), _initialQuery(controller->searchQuery()) {
    MusicLibraryController *c = controller;
    connect(c, &MusicLibraryController::tracksChanged, this, &DesktopMusicViewState::rebuild);
    // A keystroke or a selection changes the list only: the shelves are the whole library's.
    connect(c, &MusicLibraryController::filterChanged, this, [this] {
        // A new filter starts again from the first batch of rows, however far the previous list
        // had been scrolled.
        _window = FirstRows;
        rebuildList();
    });
    connect(c, &MusicLibraryController::playlistsChanged, this, &DesktopMusicViewState::rebuild);
    connect(c, &MusicLibraryController::loadingChanged, this, &DesktopMusicViewState::rebuild);
    connect(c, &MusicLibraryController::trendingChanged, this, &DesktopMusicViewState::rebuild);
    BackgroundMusicService &p = this->player();
    // Playback changes alter which row is marked, not which songs are listed, so they skip the
    // filter, the sidebar and the shelves.
    connect(&p, &BackgroundMusicService::currentTrackChanged, this, &DesktopMusicViewState::refreshRows);
    connect(&p, &BackgroundMusicService::isPlayingChanged, this, &DesktopMusicViewState::refreshRows);
    // The signals report later changes only, so the first fill is done by hand.
    rebuild();
}

DesktopMusicViewState::~DesktopMusicViewState() = default;

MusicLibraryController &DesktopMusicViewState::controller() const { return *_controller; }

BackgroundMusicService &DesktopMusicViewState::player() const { return _player ? *_player : BackgroundMusicService::instance(); }

// Picks the fullest column set that still leaves the title 240 pixels. At width 800 the full set
// leaves 800 - 260 - 370 = 170, too little; without the mood column 300 is left, so the answer is
// 1. Below 500 no set leaves enough room, and the barest one is used anyway.
int DesktopMusicViewState::columnSet(double width) {
    for (int i = 0; i < 4; ++i)
        if (titleRoom(i, width) >= kMinTitleRoom) return i;
    return 3;
}

// Width left for the title once the fixed and optional columns are taken off. It can be negative
// for a narrow page. An index outside the table is clamped to the nearest set.
double DesktopMusicViewState::titleRoom(int set, double width) {
    const ColumnSet &s = kSets[std::clamp(set, 0, 3)];
    return width - kFixedColumns - (s.artist ? 170 : 0) - (s.mood ? 130 : 0) - (s.plays ? 70 : 0);
}

QString DesktopMusicViewState::etaLabel(qint64 seconds) { return MusicTrackText::etaLabel(seconds); }

// Equal non-empty ids settle it. If they differ or one is missing, equal paths still count as the
// same song, which covers a local file that has no id. Empty paths do not match, or tracks without
// one would all light up together.
bool DesktopMusicViewState::isCurrent(const MusicTrack &track, const std::optional<MusicTrack> &current) {
    if (!current) return false;
    const QString a = track.musicId.value_or(QString()), b = current->musicId.value_or(QString());
    if (!a.isEmpty() && !b.isEmpty() && a == b) return true;
    return !track.path.isEmpty() && track.path == current->path;
}

// Reads the live name and the artwork itself, for a single row. refreshRows calls the other
// overload with values it has already looked up, to spare repeated reads.
TrackTableRow DesktopMusicViewState::rowOf(const MusicTrack &t, const std::optional<MusicTrack> &current, bool playing) {
    return rowOf(t, current, playing, {liveAvatarNameOf(t), artworkOf(t)});
}

TrackTableRow DesktopMusicViewState::rowOf(const MusicTrack &t, const std::optional<MusicTrack> &current, bool playing, const RowReads &reads) {
    TrackTableRow r;
    r.id = keyOf(t);
    r.title = t.title.value_or(QString()).isEmpty() ? t.name : *t.title;
    r.artist = artistOf(t, reads.liveAvatarName);
    // An empty mood does not fall back to the genre.
    const std::optional<QString> mood = t.mood ? t.mood : t.genre ? t.genre : t.style;
    // A dash stands for no value here and for plays, where a count of zero also shows as a dash.
    r.mood = mood.value_or(QString()).isEmpty() ? QStringLiteral("—") : *mood;
    r.plays = t.playCount.value_or(0) > 0 ? QString::number(*t.playCount) : QStringLiteral("—");
    r.time = t.durationMs ? zqFormatDuration(std::chrono::milliseconds(*t.durationMs)) : QStringLiteral("—:—");
    r.artworkUrl = reads.artworkUrl;
    // Tested before isGenerating, so a track for which both hold shows as failed.
    if (t.isUnfinished()) {
        r.pillKind = QStringLiteral("failed");
        r.pillLabel = QStringLiteral("Failed");
        const QString error = t.errorMessage.value_or(QString()).trimmed();
        r.pillTooltip = error.isEmpty() ? QStringLiteral("This track did not finish. Right-click to retry or clear.") : error;
    } else if (t.isGenerating()) {
        r.pillKind = QStringLiteral("status");
        r.pillLabel = stagePillOf(t.stage);
        // Either part may be missing: with both, the tooltip reads label, dot, remaining time;
        // with neither it is empty. An estimate of zero or less is left out.
        QStringList tip;
        if (const QString label = t.stageLabel.value_or(QString()).trimmed(); !label.isEmpty()) tip << label;
        if (t.etaSeconds.value_or(0) > 0) tip << etaLabel(*t.etaSeconds);
        r.pillTooltip = tip.join(QStringLiteral(" · "));
    }
    r.published = t.isPublished;
    r.playable = t.isReady();
    r.current = isCurrent(t, current);
    // Playing implies current: at a pause the row stays marked as current while this flag drops.
    r.playing = r.current && playing;
    return r;
}

// The keys given here are the strings that choose compares against, so a new entry needs a branch
// there as well. An unfinished track offers retry and clear and nothing else. Title and cover can
// be changed only on an own song that is not published.
QList<DesktopMusicViewState::MenuEntry> DesktopMusicViewState::menuOf(const MusicTrack &t, bool own) {
    if (t.isUnfinished()) return {{"retry", "Retry", "refresh_rounded"}, {"clear", "Clear", "close_rounded"}};
    QList<MenuEntry> out{{"play", "Play", "play_arrow_rounded"}, {"queue", "Add to queue", "playlist_add_rounded"}};
    if (own && !t.isPublished) out << MenuEntry{"rename", "Edit title", "edit_rounded"} << MenuEntry{"cover", "Regenerate cover", "image_rounded"};
    out << MenuEntry{"share", "Share", "share_rounded"};
    // Publishing and taking down are for the person's own songs only.
    if (own && !t.isPublished) out << MenuEntry{"publish", "Publish", "public_rounded"};
    if (own && t.isPublished) out << MenuEntry{"unpublish", "Unpublish", "public_off_rounded"};
    out << MenuEntry{"video", "Create music video", "movie_rounded"};
    if (own) out << MenuEntry{"delete", "Delete", "delete_outline_rounded"};
    return out;
}

QString DesktopMusicViewState::deleteQuestion(const MusicTrack &t) {
    if (t.isPublished)
        return QStringLiteral("Delete \"") + t.name + QStringLiteral("\"? It is published, so it also comes off Quarnhold. This cannot be undone.");
    return QStringLiteral("Delete \"") + t.name + QStringLiteral("\" from your library? This cannot be undone.");
}

// A null refusal means the rename went through. Otherwise the refusal's own text is shown
// unchanged.
QString DesktopMusicViewState::renameResultText(const QString &title, const std::optional<QString> &refusal) {
    return refusal ? *refusal : QStringLiteral("This track is now \"") + title + QStringLiteral("\".");
}

QString DesktopMusicViewState::title() const {
    return controller().selectedPlaylistId() ? controller().selectedPlaylistLabel() : QStringLiteral("Home");
}

// Counts the whole filtered list, not just the rows made so far, so the number does not grow while
// scrolling.
QString DesktopMusicViewState::subtitle() const {
    const qsizetype n = _shown.size();
    QString out = QString::number(n) + (n == 1 ? QStringLiteral(" track") : QStringLiteral(" tracks"));
    // Singular for one, like "track": "1 plays" is wrong English.
    if (const qint64 plays = controller().totalPlayCount(); plays >= 1)
        out += QStringLiteral("  ·  ") + QString::number(plays) + (plays == 1 ? QStringLiteral(" play") : QStringLiteral(" plays"));
    return out;
}

// The order of the tests matters. Loading counts only while there are no tracks, so a reload does
// not blank a filled page. Home is tested before empty, because it shows shelves and does not
// depend on the filtered list.
QString DesktopMusicViewState::body() const {
    const MusicLibraryController &c = controller();
    if (c.isLoading() && c.avatarTracks().isEmpty()) return QStringLiteral("loading");
    if (!c.selectedPlaylistId() && !c.hasSearchQuery()) return QStringLiteral("home");
    if (_shown.isEmpty()) return QStringLiteral("empty");
    return QStringLiteral("table");
}

bool DesktopMusicViewState::hasQuery() const { return controller().hasSearchQuery(); }
bool DesktopMusicViewState::canPlay() const {
    for (qsizetype i = 0; i < _shown.size(); ++i)
        if (_shown[i].isReady()) return true;
    return false;
}
QString DesktopMusicViewState::emptyTitle() const { return hasQuery() ? QStringLiteral("No matches") : QStringLiteral("Nothing here yet"); }
QString DesktopMusicViewState::emptyText() const {
    return hasQuery() ? QStringLiteral("Try a different title, artist or mood.") : QStringLiteral("Tracks you generate will appear in your library.");
}
QString DesktopMusicViewState::emptyIcon() const { return hasQuery() ? QStringLiteral("search_off_rounded") : QStringLiteral("library_music_rounded"); }

// Plain maps with id and name, so that QML can read them. The id is what addToPlaylist expects
// back.
QVariantList DesktopMusicViewState::playlistChoices() const {
    QVariantList out;
    for (const MusicPlaylist &p : controller().playlists()) out << QVariantMap{{"id", p.id}, {"name", p.name}};
    return out;
}

// The shown list must be replaced first, since the rows are made from it. The signal comes last,
// so that listeners read title, subtitle and body from the finished state.
void DesktopMusicViewState::rebuildList() {
    if (!_controller) return;
    _shown = controller().filteredSelection();
    refreshRows();
    rebuildSidebar();
    emit changed();
}

// While held, a library change marks the shelves stale instead of moving cards about. Letting go
// rebuilds once, however many changes came in between, and not at all if there were none.
void DesktopMusicViewState::holdShelves(bool held) {
    if (_shelvesHeld == held) return;
    _shelvesHeld = held;
    if (!held && _shelvesStale) rebuild();
}

void DesktopMusicViewState::rebuild() {
    if (!_controller) return;
    // Held shelves stay as shown; an empty home fills at once.
    if (_shelvesHeld && _shelves.count() > 0) {
        _shelvesStale = true;
        // The table and sidebar still follow the library. _shelfTracks is left alone along with
        // the cards, so playing a visible card still finds its song.
        rebuildList();
        return;
    }
    _shelvesStale = false;
    std::vector<MusicShelfRow> shelves;
    // Refilled in step with the cards below: playShelf, playCard and trackOf find a shelf's songs
    // through this map.
    _shelfTracks.clear();
    for (const HomeShelf &shelf : homeShelvesOf(controller())) {
        QVariantList cards;
        for (const MusicTrack &t : shelf.tracks) cards << cardOf(t);
        shelves.push_back({shelf.key, shelf.title, shelf.subtitle, cards});
        _shelfTracks.insert(shelf.key, shelf.tracks);
    }
    _shelves.replaceAll(std::move(shelves));
    rebuildList();
}

// Makes rows for the first _window songs of the shown list. Finished rows are kept between calls,
// and just the current and playing marks are set anew, so a play or pause costs little.
void DesktopMusicViewState::refreshRows() {
    if (!_controller) return;
    const std::optional<MusicTrack> &current = player().currentTrack();
    const bool playing = player().isPlaying();
    std::vector<TrackTableRow> rows;
    const int made = int(std::min<qsizetype>(_shown.size(), _window));
    rows.reserve(size_t(made));
    // Ties the kept rows to the present list and to the state of the picture memory, before the
    // loop asks for entries. Rows hold artwork, so a newly found picture matters to them.
    _madeRows.follow(_shown.source(), MusicService::artMemoryRevision());
    // Avatar names are live: read once per avatar per build.
    QHash<QString, std::optional<QString>> names;
    for (int i = 0; i < made; ++i) {
        const MusicTrack &t = _shown[i];
        std::optional<QString> liveName;
        if (t.avatarId && !t.avatarId->isEmpty()) {
            auto it = names.find(*t.avatarId);
            if (it == names.end()) it = names.insert(*t.avatarId, LiveAvatarNames::name(*t.avatarId));
            liveName = *it;
        }
        // A song being made reads the clock (it stalls after a while): its row is made afresh.
        if (t.isGenerating()) {
            rows.push_back(rowOf(t, current, playing, {liveName, artworkFor(t)}));
            continue;
        }
        // Entries go by position in the unfiltered source, not in the shown list. A song at source
        // position 57 that a search brings to row 0 uses the same entry as before.
        std::optional<MadeRow> &made = _madeRows.at(_shown.sourceIndex(i));
        // Stored without playback marks, since those change far more often than the song. The live
        // name is stored beside the row, because an avatar can be renamed without the track
        // changing.
        if (!made || made->liveAvatarName != liveName) made = MadeRow{rowOf(t, std::nullopt, false, {liveName, artworkFor(t)}), liveName};
        TrackTableRow row = made->row;
        row.current = isCurrent(t, current);
        row.playing = row.current && playing;
        rows.push_back(std::move(row));
    }
    // Until the table is whole, its rows are looked over for repeated keys rather than the list.
    replaceSongRows(_rows, std::move(rows), kMaxMoves, made == _shown.size() && _madeRows.keysUnique(keyOf));
}

// Adds one batch when the view comes within reach of the end. With a maximum of 2000, offsets
// below 1600 do nothing. Once the window covers the list, further scrolling makes no rows.
void DesktopMusicViewState::scrolled(qreal offset, qreal maximum) {
    if (offset < maximum - kPagingReach || _window >= _shown.size()) return;
    _window += FirstRows;
    refreshRows();
}

// Same order of sources as artworkOf, but remembers both the memory key of each song and the
// encoded address of its picture, since this runs for many rows.
QString DesktopMusicViewState::artworkFor(const MusicTrack &t) {
    if (const QString url = t.artworkUrl.value_or(QString()); !url.isEmpty()) return url;
    QByteArray bytes = t.artworkBytes;
    if (bytes.isEmpty() && !t.url.isEmpty()) {
        const QString address = t.path.isEmpty() ? t.url : t.path;
        auto key = _artKeys.constFind(address);
        if (key == _artKeys.cend()) key = _artKeys.insert(address, MusicService::artKeyOf(t));
        bytes = MusicService::artFromMemory(*key).value_or(QByteArray());
    }
    if (bytes.isEmpty()) return QString();
    // The same bytes (shared, not equal: comparing pictures would cost what it saves) keep
    // their address.
    ArtShown &shown = _artShown[keyOf(t)];
    // Comparing pointers is sound because the stored byte array shares the buffer and keeps it
    // alive, so its address cannot be reused for another picture. constData is needed here: data()
    // could detach and give a new address.
    if (shown.bytes.constData() != bytes.constData() || shown.bytes.size() != bytes.size()) shown = {bytes, dataUrlOf(bytes)};
    return shown.url;
}

// Shelves come out in the order they are shown, and an empty one is dropped, so a new library can
// yield none.
QList<DesktopMusicViewState::HomeShelf> DesktopMusicViewState::homeShelvesOf(const MusicLibraryController &c) {
    const QList<MusicTrack> pickUp = MusicShelves::shelf(c.getRecentlyPlayed(24));
    QList<MusicTrack> trendingTracks;
    for (const RecommendedMusic &r : c.trendingMusic()) trendingTracks << r.toMusicTrack();
    const QList<MusicTrack> trending = MusicShelves::shelf(trendingTracks);
    // Holds ids only, so a played song without one is not kept out. The set is passed to the quick
    // picks and recently added shelves; trending is built without it.
    QSet<QString> exclude;
    for (const MusicTrack &t : pickUp)
        if (t.musicId) exclude.insert(*t.musicId);
    // A song picked up again shows in no later shelf, unless that would empty the shelf: with
    // a few songs, all played, the home would otherwise lose its shelves one play at a time.
    QList<MusicTrack> madeFor = MusicShelves::shelf(c.getQuickPicks(exclude));
    if (madeFor.isEmpty() && !exclude.isEmpty()) madeFor = MusicShelves::shelf(c.getQuickPicks({}));
    QList<MusicTrack> added = MusicShelves::shelf(c.getRecentlyAdded(exclude));
    if (added.isEmpty() && !exclude.isEmpty()) added = MusicShelves::shelf(c.getRecentlyAdded(std::nullopt));
    QList<HomeShelf> out;
    if (!pickUp.isEmpty()) out << HomeShelf{"pickup", "Pick up where you left off", "Continues from any device.", pickUp};
    if (!trending.isEmpty()) out << HomeShelf{"trending", "Trending on Quarnhold", "What everyone is playing right now.", trending};
    if (!madeFor.isEmpty())
        out << HomeShelf{"madefor", QStringLiteral("Made for ") + c.currentAvatarDisplayName(), "Your best songs by mood, style, and replay.", madeFor};
    if (!added.isEmpty()) out << HomeShelf{"added", "Recently added", "Your latest creations.", added};
    return out;
}

// The key is built as for table rows, so the same lookups serve both. Unlike a row, a card with a
// blank title says "Untitled" and does not fall back to the name.
QVariantMap DesktopMusicViewState::cardOf(const MusicTrack &t) {
    const QString title = t.title.value_or(QString()).trimmed();
    return {{QStringLiteral("key"), keyOf(t)},
            {QStringLiteral("title"), title.isEmpty() ? QStringLiteral("Untitled") : title},
            {QStringLiteral("artist"), t.artist().value_or(QString()).trimmed()},
            {QStringLiteral("artworkUrl"), artworkOf(t)}};
}

// An unknown shelf key gives an empty list, and nothing is played.
void DesktopMusicViewState::playShelf(const QString &shelf) {
    const QList<MusicTrack> tracks = _shelfTracks.value(shelf);
    if (!tracks.isEmpty()) platform::fireAndForget(controller().playAll(tracks), kTag);
}

// The rest of the shelf goes along as context, so playback belongs to the shelf and not to the
// table.
void DesktopMusicViewState::playCard(const QString &shelf, const QString &key) {
    const QList<MusicTrack> tracks = _shelfTracks.value(shelf);
    for (const MusicTrack &t : tracks)
        if (keyOf(t) == key) {
            platform::fireAndForget(controller().playInContext(t, tracks), kTag);
            return;
        }
}

// The last flag marks a heading. Headings and Home both have an empty id, so Home's selection is
// read from the missing playlist id and not by comparing strings.
void DesktopMusicViewState::rebuildSidebar() {
    const MusicLibraryController &c = controller();
    const QString selected = c.selectedPlaylistId().value_or(QString());
    std::vector<MusicSidebarRow> rows;
    rows.push_back({QString(), QString(), QStringLiteral("LIBRARY"), 0, false, true});
    rows.push_back({QString(), QStringLiteral("home_rounded"), QStringLiteral("Home"), 0, !c.selectedPlaylistId(), false});
    rows.push_back({MusicLibraryController::AllTracks, QStringLiteral("library_music_rounded"), QStringLiteral("All tracks"),
                    int(c.avatarTracks().size()), selected == MusicLibraryController::AllTracks, false});
    const int recent = c.recentlyPlayedPlaylist() ? int(c.recentlyPlayedPlaylist()->trackIds.size()) : 0;
    rows.push_back({MusicLibraryController::RecentlyPlayed, QStringLiteral("history_rounded"), QStringLiteral("Recently played"), recent,
                    selected == MusicLibraryController::RecentlyPlayed, false});
    if (!c.playlists().isEmpty()) {
        rows.push_back({QString(), QString(), QStringLiteral("PLAYLISTS"), 0, false, true});
        for (const MusicPlaylist &p : c.playlists())
            rows.push_back({p.id, QStringLiteral("queue_music_rounded"), p.name, int(p.trackIds.size()), selected == p.id, false});
    }
    _sidebar.replaceAll(std::move(rows));
}

// Looks in the shown list, then the library, then the shelves, and returns a copy, so the caller's
// track outlives a rebuild of those lists.
std::optional<MusicTrack> DesktopMusicViewState::trackOf(const QString &key) const {
    for (qsizetype i = 0; i < _shown.size(); ++i)
        if (keyOf(_shown[i]) == key) return _shown[i];
    for (const MusicTrack &t : controller().avatarTracks())
        if (keyOf(t) == key) return t;
    // A home card's song may be no one's in the library (a trending one): its menu still works.
    for (const QList<MusicTrack> &shelf : _shelfTracks)
        for (const MusicTrack &t : shelf)
            if (keyOf(t) == key) return t;
    return std::nullopt;
}

QList<MusicTrack> DesktopMusicViewState::readyOf(const QList<MusicTrack> &list) const {
    QList<MusicTrack> ready;
    for (const MusicTrack &t : list)
        if (t.isReady()) ready << t;
    return ready;
}

void DesktopMusicViewState::setQuery(const QString &text) { controller().setSearchQuery(text); }

void DesktopMusicViewState::clearSearch() { controller().clearSearch(); }

// An empty id, as the Home row carries, clears the selection; an empty string is not passed on as
// a playlist.
void DesktopMusicViewState::select(const QString &id) {
    controller().selectPlaylist(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

void DesktopMusicViewState::playAll() {
    // Taken from the full shown list, including songs whose rows are not made yet.
    const QList<MusicTrack> ready = readyOf(_shown.toList());
    if (ready.isEmpty()) return;
    platform::fireAndForget(controller().playInContext(ready.first(), ready), kTag);
}

void DesktopMusicViewState::shuffle() {
    const QList<MusicTrack> ready = readyOf(_shown.toList());
    if (ready.isEmpty()) return;
    // The player offers a toggle, so the state is checked first: a blind call would turn shuffle
    // off when it was on. It is set before playback is asked for.
    if (!player().isShuffleEnabled()) player().toggleShuffle();
    platform::fireAndForget(controller().playInContext(ready.first(), ready), kTag);
}

void DesktopMusicViewState::refresh() { platform::fireAndForget(controller().refreshTracks(), kTag); }

void DesktopMusicViewState::openCreate() { MusicStudioPopup::instance().open(); }

void DesktopMusicViewState::play(const QString &key) {
    const std::optional<MusicTrack> t = trackOf(key);
    if (!t || !t->isReady()) return;
    // A take that failed or is still being made has no sound: the queue would stop on it.
    const QList<MusicTrack> context = readyOf(_shown.isEmpty() ? controller().avatarTracks() : _shown.toList());
    platform::fireAndForget(controller().playInContext(*t, context), kTag);
}

// On the current song the button pauses or resumes; calling play there would ask for the song
// again.
void DesktopMusicViewState::pressRowButton(const QString &key) {
    const std::optional<MusicTrack> t = trackOf(key);
    if (!t || !t->isReady()) return;
    if (isCurrent(*t, player().currentTrack())) {
        platform::fireAndForget(player().togglePlayPause(), kTag);
        return;
    }
    play(key);
}

QVariantList DesktopMusicViewState::menuFor(const QString &key) const {
    QVariantList out;
    const std::optional<MusicTrack> t = trackOf(key);
    if (!t) return out;
    for (const MenuEntry &e : menuOf(*t, controller().isOwnTrack(*t))) out << QVariantMap{{"key", e.key}, {"label", e.label}, {"icon", e.icon}};
    return out;
}

// The key is resolved again here, as the list may have changed while the menu was open. An entry
// with no branch does nothing. Rename and delete only ask; the work is done in rename and
// confirmDelete.
void DesktopMusicViewState::choose(const QString &key, const QString &entry) {
    const std::optional<MusicTrack> t = trackOf(key);
    if (!t) return;
    MusicLibraryController &c = controller();
    if (entry == QLatin1String("play")) play(key);
    else if (entry == QLatin1String("rename")) emit askRename(key, t->name);
    else if (entry == QLatin1String("delete")) emit askDelete(key, deleteQuestion(*t));
    else if (entry == QLatin1String("share")) platform::fireAndForget(c.shareMusic(*t), kTag);
    else if (entry == QLatin1String("publish")) platform::fireAndForget(c.publishMusic(*t), kTag);
    else if (entry == QLatin1String("unpublish")) platform::fireAndForget(c.unpublishMusic(*t), kTag);
    else if (entry == QLatin1String("clear")) platform::fireAndForget(c.clearUnfinishedTrack(*t), kTag);
    else if (entry == QLatin1String("retry")) platform::fireAndForget(c.retryUnfinishedTrack(*t), kTag);
    else if (entry == QLatin1String("queue")) platform::fireAndForget(c.addMusicTrackToQueue(*t), kTag);
    else if (entry == QLatin1String("cover")) platform::fireAndForget(c.showMusicCoverRegen(*t), kTag);
    else if (entry == QLatin1String("video")) platform::fireAndForget(c.showMusicVideoOptionsDialog(*t), kTag);
}

void DesktopMusicViewState::confirmDelete(const QString &key) {
    if (const std::optional<MusicTrack> t = trackOf(key)) platform::fireAndForget(controller().deleteTrack(*t), kTag);
}

// Does nothing for a blank title or one equal to the present name. Surrounding spaces are removed
// before both tests, so adding a space is not a rename.
void DesktopMusicViewState::rename(const QString &key, const QString &text) {
    const std::optional<MusicTrack> t = trackOf(key);
    const QString title = text.trimmed();
    if (!t || title.isEmpty() || title == t->name) return;
    // The lambda captures nothing and takes its values as parameters, because a coroutine copies
    // parameters into its frame, while captures would die with the lambda when this method
    // returns.
    auto renaming = [](QPointer<DesktopMusicViewState> self, MusicTrack track, QString title) -> QCoro::Task<> {
        if (!self) co_return;
        auto asking = self->controller().updateTrackTitle(track, title);
        const std::optional<QString> refusal = co_await std::move(asking);
        // The page may have been closed during the wait, so the guarded pointer is tested again
        // before the signal is sent.
        if (self) emit self->renameFinished(refusal ? QStringLiteral("Not renamed") : QStringLiteral("Renamed"), renameResultText(title, refusal));
    };
    platform::fireAndForget(renaming(QPointer(this), *t, title), kTag);
}

// A blank name is ignored, and the trimmed one is used. The pieces are passed by value, as in
// rename.
void DesktopMusicViewState::createPlaylist(const QString &name) {
    if (name.trimmed().isEmpty()) return;
    auto creating = [](QPointer<DesktopMusicViewState> self, QString name) -> QCoro::Task<> {
        if (!self) co_return;
        auto making = self->controller().createPlaylist(name);
        co_await std::move(making);
    };
    platform::fireAndForget(creating(QPointer(this), name.trimmed()), kTag);
}

// The track is copied into the task, so a later rebuild of the list does not affect what is added.
void DesktopMusicViewState::addToPlaylist(const QString &key, const QString &playlistId) {
    const std::optional<MusicTrack> t = trackOf(key);
    if (!t) return;
    auto adding = [](QPointer<DesktopMusicViewState> self, QString id, MusicTrack track) -> QCoro::Task<> {
        if (!self) co_return;
        auto asking = self->controller().addTrackToPlaylist(id, track);
        co_await std::move(asking);
    };
    platform::fireAndForget(adding(QPointer(this), playlistId, *t), kTag);
}

} // namespace qh
