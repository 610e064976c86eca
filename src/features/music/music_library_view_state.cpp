/*
 * Turns the music controller's library, the player's state and the listening history into the rows
 * that the phone library page shows, and turns taps on those rows back into controller calls. A
 * signal from one of those sources leads to rebuild(), which redoes chips, cards, home sections
 * and history, then announces the change. body() decides which of the lists get filled; the others
 * are emptied. Rows carry a string key instead of a song, so an action looks its song up again
 * through trackOf() and does nothing when it has gone. Controller work runs as detached coroutines
 * whose results come back through the signals, and the playlist picker keeps its own song, rows
 * and subscription apart from rebuild().
 */
#include "features/music/music_library_view_state.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include "base/state/app_state_service.h"
#include "features/music/music_artwork_state.h"
#include "features/music/music_library_controller.h"
#include "features/music/music_row_refill.h"
#include "features/music/music_track_text.h"
#include "features/music/side_menu_routing.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "services/music/background_music_service.h"
#include "services/music/music_history.h"
#include "services/music/playlist_service.h"
#include "services/theme/app_theme_service.h"
#include "kit/controls/app_toasts.h"
#include "platform/text/counted.h"

namespace qh {

namespace {

// Passed along with each detached task and put before the refresh failure message, so this page's
// log lines can be told apart.
const QString kLibraryPageTag = QStringLiteral("[music_library]");

// A stalled song no longer counts as being made, although isGenerating() still holds for it. The
// answer can therefore change with time alone, without the song's data changing.
bool isMakingCard(const MusicTrack &t) { return t.isGenerating() && !t.isStalled(); }

// A search orders the cards afresh at each keystroke: past this many moves the list is filled
// anew.
constexpr int kMaxCardMoves = 32;

} // namespace

// Uses the shared controller; the null player makes player() fall back to the shared service at
// each call.
MusicLibraryViewState::MusicLibraryViewState(QObject *parent)
    : MusicLibraryViewState(&MusicLibraryController::getOrCreate(), nullptr, parent) {}

MusicLibraryViewState::MusicLibraryViewState(MusicLibraryController *controller, BackgroundMusicService *player, QObject *parent)
    : QObject(parent), _controller(controller), _player(player) {
    MusicLibraryController *c = controller;
    // These signals share one signature, which lets a single braced list hold their member
    // pointers. A signal with arguments would need its own connect.
    for (auto signal : {&MusicLibraryController::tracksChanged, &MusicLibraryController::filterChanged,
                        &MusicLibraryController::playlistsChanged, &MusicLibraryController::changed,
                        &MusicLibraryController::loadingChanged, &MusicLibraryController::trendingChanged,
                        &MusicLibraryController::loadingMoreChanged, &MusicLibraryController::searchOpenChanged})
        connect(c, signal, this, &MusicLibraryViewState::rebuild);
    // Second slot on this signal. Qt runs directly connected slots in the order they were
    // connected, so the rows are rebuilt before the picker is looked at.
    connect(c, &MusicLibraryController::playlistsChanged, this, &MusicLibraryViewState::pickerFollowsPlaylists);
    connect(c, &MusicLibraryController::searchFocusRequested, this, &MusicLibraryViewState::focusSearch);
    BackgroundMusicService *p = &this->player();
    connect(p, &BackgroundMusicService::currentTrackChanged, this, &MusicLibraryViewState::rebuild);
    connect(p, &BackgroundMusicService::isPlayingChanged, this, &MusicLibraryViewState::rebuild);
    connect(&MusicHistory::instance(), &MusicHistory::entriesChanged, this, &MusicLibraryViewState::rebuild);
    connect(&MusicHistory::instance(), &MusicHistory::loadingChanged, this, &MusicLibraryViewState::rebuild);
    // A new theme alters no row: accent() is computed when read, so announcing the change is
    // enough and the rebuild is spared.
    connect(&AppThemeService::fromRegistry(), &AppThemeService::colorThemeChanged, this, &MusicLibraryViewState::changed);
    // Merely constructing the view state records the music page as the last screen.
    AppStateService::saveLastScreen(QStringLiteral("music"));
    // Fills the lists at once, so a view bound right after construction doesn't have to wait for a
    // first signal.
    rebuild();
}

MusicLibraryViewState::~MusicLibraryViewState() = default;

MusicLibraryController &MusicLibraryViewState::controller() const { return *_controller; }

// The player is resolved on each call and not stored, so an injected one takes precedence and the
// shared one is the fallback.
BackgroundMusicService &MusicLibraryViewState::player() const { return _player ? *_player : BackgroundMusicService::instance(); }

QString MusicLibraryViewState::title() const { return searchOpen() ? QStringLiteral("Search library") : QStringLiteral("Library"); }
bool MusicLibraryViewState::searchOpen() const { return controller().isSearchOpen(); }
QString MusicLibraryViewState::query() const { return controller().searchQuery(); }
// Trims first: a query of spaces only shows no clear button.
bool MusicLibraryViewState::showClear() const { return !query().trimmed().isEmpty(); }
QColor MusicLibraryViewState::accent() const { return MusicTrackText::accentFor(int(AppThemeService::fromRegistry().colorTheme())); }

QString MusicLibraryViewState::body() const {
    const MusicLibraryController &c = controller();
    return bodyFor(c.isLoading(), c.selectedPlaylistId(), c.hasSearchQuery());
}

// Order matters: loading hides everything else. Without a selection a query gives "search",
// otherwise "home". Recently played becomes "history" only without a query; typing there gives
// "tracks", as does a query inside any other selection.
QString MusicLibraryViewState::bodyFor(bool loading, const std::optional<QString> &selection, bool hasQuery) {
    if (loading) return QStringLiteral("loading");
    if (!selection) return hasQuery ? QStringLiteral("search") : QStringLiteral("home");
    if (*selection == MusicLibraryController::RecentlyPlayed && !hasQuery) return QStringLiteral("history");
    return QStringLiteral("tracks");
}

// Counts the songs gathered by the last rebuildCards(), so it is right only after a rebuild has
// followed the query change.
QString MusicLibraryViewState::headerTitle() const {
    return searchHeaderTitle(int(_shown.size()), controller().selectedPlaylistLabel());
}

QString MusicLibraryViewState::headerSubtitle() const { return searchHeaderSubtitle(query().trimmed()); }

QString MusicLibraryViewState::emptyIcon() const {
    return controller().hasSearchQuery() ? QStringLiteral("search_off") : QStringLiteral("library_music");
}

QString MusicLibraryViewState::emptyText() const {
    const QString q = query().trimmed();
    // The library-wide search has its own advice text; the other bodies name the selection that
    // was searched.
    if (body() == QLatin1String("search")) return searchEmptyText(q);
    return tracksEmptyText(q, controller().selectedPlaylistLabel());
}

bool MusicLibraryViewState::historyLoading() const { return MusicHistory::instance().loading(); }

// With the query "rain" and the selection "Jazz Mix" this reads: No tracks match "rain" in jazz
// mix. An empty query means there is no music to list, so the text invites generating some.
QString MusicLibraryViewState::tracksEmptyText(const QString &query, const QString &selectionLabel) {
    if (query.isEmpty()) return QStringLiteral("No music yet. Generate from your story to see it here.");
    return QStringLiteral("No tracks match \"") + query + QStringLiteral("\" in ") + selectionLabel.toLower() + u'.';
}

QString MusicLibraryViewState::searchEmptyText(const QString &query) {
    return QStringLiteral("No tracks matched \"") + query + QStringLiteral("\". Try a title, artist, mood, genre, or lyric phrase.");
}

// Only exactly one is singular: 1 gives "1 track found in ", while 0 gives "0 tracks found in ".
QString MusicLibraryViewState::searchHeaderTitle(int count, const QString &label) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" track") : QStringLiteral(" tracks")) + QStringLiteral(" found in ") + label;
}

QString MusicLibraryViewState::searchHeaderSubtitle(const QString &query) {
    return QStringLiteral("Best matches for \"") + query + u'"';
}

// The identity used by cards, tiles, history and trackOf(). A missing and an empty library id are
// treated alike, and both fall back to the path. Rows and lookups must keep using this same
// function or taps would find no song.
QString MusicLibraryViewState::keyOf(const MusicTrack &t) {
    const QString id = t.musicId.value_or(QString());
    return id.isEmpty() ? t.path : id;
}

// Compares paths, not keys. The empty-path test keeps two songs without a path from both passing
// as the current one.
bool MusicLibraryViewState::isCurrent(const MusicTrack &track, const std::optional<MusicTrack> &current) {
    return current && !current->path.isEmpty() && current->path == track.path;
}

// Unfinished is tested first and wins over generating, so a card has exactly one state, and the
// subtitle follows the same choice. The menu is enabled only for "ready" cards.
LibraryCardRow MusicLibraryViewState::cardOf(const MusicTrack &t, const std::optional<MusicTrack> &current, bool playing) {
    LibraryCardRow row;
    row.id = keyOf(t);
    row.title = MusicTrackText::titleOf(t);
    const bool unfinished = t.isUnfinished();
    const bool generating = !unfinished && isMakingCard(t);
    row.state = unfinished ? QStringLiteral("unfinished") : generating ? QStringLiteral("generating") : QStringLiteral("ready");
    row.subtitle = unfinished ? MusicTrackText::unfinishedLine(t) : generating ? MusicTrackText::generatingLine(t) : MusicTrackText::cardSubtitle(t);
    row.current = isCurrent(t, current);
    // This is the player's state whichever song the card shows, so it means something only
    // together with current. tileOf() differs: there playing is already limited to the current
    // song.
    row.playing = playing;
    row.menuEnabled = !unfinished && !generating;
    row.artworkUrl = t.artworkUrl.value_or(QString());
    row.musicUrl = t.url;
    row.artworkBytes = t.artworkBytes;
    return row;
}

// Ownership is the operations' to check: each refuses another person's song with its own message.
QList<MusicLibraryViewState::MenuEntry> MusicLibraryViewState::cardMenuOf(const MusicTrack &t) {
    QList<MenuEntry> out;
    // Title and cover can be edited only while the song is unpublished: that menu has six entries,
    // a published song's has four.
    if (!t.isPublished)
        out << MenuEntry{"edit_title", "Edit Title", "edit_rounded"} << MenuEntry{"regenerate_cover", "Regenerate Cover", "image_rounded"}
            << MenuEntry{"publish_track", "Publish Track", "public_rounded"};
    else out << MenuEntry{"unpublish_track", "Unpublish Track", "public_off_rounded"};
    out << MenuEntry{"add_to_playlist", "Add to Playlist", "playlist_add_rounded"} << MenuEntry{"share", "Share", "share_rounded"}
        << MenuEntry{"delete", "Delete", "delete_outline_rounded"};
    return out;
}

QString MusicLibraryViewState::deleteQuestion(const MusicTrack &t) {
    return QStringLiteral("Are you sure you want to delete \"") + MusicTrackText::titleOf(t) + QStringLiteral("\"? This action cannot be undone.");
}

// Gives nothing when there is nothing to save. With the old title "Rain", the text "  Rain " trims
// to "Rain" and yields no edit, as does a blank text; " Rainy " yields "Rainy".
std::optional<QString> MusicLibraryViewState::titleEdit(const QString &oldTitle, const QString &text) {
    const QString title = text.trimmed();
    if (title.isEmpty() || title == oldTitle) return std::nullopt;
    return title;
}

// Decides which home sections exist and in what order. rebuildSections() fills them from the same
// controller queries, so the limit of 12 and the exclusion rule must stay equal in both; otherwise
// a section could appear without songs, or songs without their section.
QStringList MusicLibraryViewState::homeSectionIds(const MusicLibraryController &c) {
    QStringList ids;
    const bool hasTrending = !c.trendingMusic().isEmpty();
    // A person without songs gets the introduction and the series, plus trending when there is
    // some. None of the personal sections are asked for.
    if (c.avatarTracks().isEmpty()) {
        ids << "discovery" << "series";
        if (hasTrending) ids << "trending";
        return ids;
    }
    const QList<MusicTrack> played = c.getRecentlyPlayed(12);
    const QList<MusicTrack> dial = c.getSpeedDialTracks();
    // Songs already offered under recently played or speed dial are kept out of the quick picks.
    // Exclusion goes by library id, so a song without one can't be excluded.
    QSet<QString> exclude;
    for (const QList<MusicTrack> *list : {&played, &dial})
        for (const MusicTrack &t : *list)
            if (t.musicId) exclude.insert(*t.musicId);
    if (c.getTopTrack()) ids << "hero";
    if (!c.getGeneratingTracks().isEmpty()) ids << "creating";
    if (!played.isEmpty()) ids << "pickup";
    ids << "series";
    if (!dial.isEmpty()) ids << "speeddial";
    if (hasTrending) ids << "trending";
    if (!c.getQuickPicks(exclude).isEmpty()) ids << "madefor";
    if (!c.getRecentlyAdded().isEmpty()) ids << "added";
    // The spinner comes last because the next page is added below what is already there.
    if (c.isLoadingMore()) ids << "spinner";
    return ids;
}

// One path for all changes, whatever their source. The signal comes last so that a listener
// reading headerTitle() or the row models finds them already up to date.
void MusicLibraryViewState::rebuild() {
    if (!_controller) return;
    rebuildChips();
    rebuildCards();
    rebuildSections();
    rebuildHistory();
    emit changed();
}

void MusicLibraryViewState::rebuildChips() {
    const MusicLibraryController &c = controller();
    const std::optional<QString> selected = c.selectedPlaylistId();
    // The three fixed chips lead. Home has the empty id and is selected when no playlist is, which
    // matches select() turning an empty id back into no selection.
    std::vector<LibraryChipRow> rows{{QString(), QStringLiteral("Home"), !selected},
                                     {MusicLibraryController::AllTracks, QStringLiteral("All"), selected == MusicLibraryController::AllTracks},
                                     {MusicLibraryController::RecentlyPlayed, QStringLiteral("Recently played"),
                                      selected == MusicLibraryController::RecentlyPlayed}};
    // Seeded with the fixed ids, so a playlist that has one of them, or repeats an earlier
    // playlist's id, adds no second chip with the same key.
    QSet<QString> seen{QString(), MusicLibraryController::AllTracks, MusicLibraryController::RecentlyPlayed};
    for (const MusicPlaylist &p : c.playlists()) {
        if (seen.contains(p.id)) continue;
        seen.insert(p.id);
        rows.push_back({p.id, p.name, selected == p.id});
    }
    _chips.replaceAll(std::move(rows));
}

// Gathers the songs of the current body and makes their cards, reusing cards made earlier. A
// change of the playing song then costs a copy and two fields for a finished song instead of
// composing its texts again.
void MusicLibraryViewState::rebuildCards() {
    const QString b = body();
    const MusicLibraryController &c = controller();
    if (b == QLatin1String("search")) _shown = c.searchSelectionForCurrentContext();
    else if (b == QLatin1String("tracks")) _shown = c.filteredSelection();
    else _shown = {};
    _cardsLoadingMore = c.isLoadingMore();
    const std::optional<MusicTrack> &current = player().currentTrack();
    const bool playing = player().isPlaying();
    std::vector<LibraryCardRow> rows;
    rows.reserve(size_t(_shown.size()));
    // Must come before the at() calls below: the kept cards are indexed by position in the
    // selection's source, not by position in the shown list.
    _madeCards.follow(_shown.source(), 0);
    for (qsizetype i = 0; i < _shown.size(); ++i) {
        const MusicTrack &t = _shown[i];
        // A song being made reads the clock (it stalls after a while): its card is made afresh.
        if (t.isGenerating()) {
            rows.push_back(cardOf(t, current, playing));
            continue;
        }
        // A filter moves songs within the shown list but not within its source. If a search leaves
        // only source songs 4 and 9, rows 0 and 1 look up slots 4 and 9.
        std::optional<LibraryCardRow> &made = _madeCards.at(_shown.sourceIndex(i));
        // Kept without any player state, which would go stale in the store. The real values are
        // set on the copy below.
        if (!made) made = cardOf(t, std::nullopt, false);
        LibraryCardRow row = *made;
        row.current = isCurrent(t, current);
        row.playing = playing;
        rows.push_back(std::move(row));
    }
    replaceSongRows(_cards, std::move(rows), kMaxCardMoves, _madeCards.keysUnique(&MusicLibraryViewState::keyOf));
}

// Carries everything a home tile draws. Current and playing are fixed at this moment, so a change
// in the player needs a rebuild to show.
QVariantMap MusicLibraryViewState::tileOf(const MusicTrack &t, int number, const std::optional<MusicTrack> &current) const {
    const bool isCur = isCurrent(t, current);
    return {{"key", keyOf(t)},
            {"number", number},
            {"title", MusicTrackText::titleOf(t)},
            {"context", MusicTrackText::contextLine(t, true)},
            {"plainContext", MusicTrackText::contextLine(t)},
            {"artworkUrl", t.artworkUrl.value_or(QString())},
            {"musicUrl", t.url},
            {"artworkBytes", t.artworkBytes},
            {"current", isCur},
            {"playing", isCur && player().isPlaying()}};
}

QVariantList MusicLibraryViewState::columnsOf(const QList<MusicTrack> &tracks, const std::optional<MusicTrack> &current) const {
    QVariantList columns;
    // Numbering runs on across columns: when the first column holds three tiles, the second starts
    // at 4.
    int number = 0;
    for (const QList<MusicTrack> &column : MusicTrackText::columnsOfThree(tracks)) {
        QVariantList tiles;
        for (const MusicTrack &t : column) tiles << tileOf(t, ++number, current);
        columns << QVariant(tiles);
    }
    return columns;
}

void MusicLibraryViewState::rebuildSections() {
    const MusicLibraryController &c = controller();
    const std::optional<MusicTrack> &current = player().currentTrack();
    const QString name = c.currentAvatarDisplayName();
    // Both are cleared before the body check, so off the home page playTile() and trackOf() can't
    // reach songs of sections that are no longer shown.
    _sectionTracks.clear();
    _hero.reset();
    std::vector<MusicHomeSectionRow> rows;
    if (body() != QLatin1String("home")) {
        _sections.replaceAll(std::move(rows));
        return;
    }
    const QList<MusicTrack> played = c.getRecentlyPlayed(12);
    const QList<MusicTrack> dial = c.getSpeedDialTracks();
    QSet<QString> exclude;
    for (const QList<MusicTrack> *list : {&played, &dial})
        for (const MusicTrack &t : *list)
            if (t.musicId) exclude.insert(*t.musicId);
    QList<MusicTrack> trending;
    for (const RecommendedMusic &r : c.trendingMusic()) {
        // Takes the first 12 recommendations in the controller's order.
        if (trending.size() >= 12) break;
        trending << r.toMusicTrack();
    }
    // Stored under the section ids so that playSection() and playTile() queue the very songs the
    // section shows, even if the controller's answers have changed since.
    _sectionTracks.insert("pickup", played);
    _sectionTracks.insert("speeddial", dial);
    _sectionTracks.insert("trending", trending);
    _sectionTracks.insert("madefor", c.getQuickPicks(exclude));
    _sectionTracks.insert("added", c.getRecentlyAdded());
    // Takes ids and order from the shared rule; the branches only fill in titles and payloads. An
    // id without a branch, such as "spinner", still gets a row, with no title and an empty
    // payload.
    for (const QString &id : homeSectionIds(c)) {
        MusicHomeSectionRow row{id, QString(), {}};
        if (id == QLatin1String("hero")) {
            _hero = c.getTopTrack();
            // The dereference relies on homeSectionIds() listing "hero" only when getTopTrack()
            // has a value. Dropping that condition there would break this line.
            const MusicTrack &top = *_hero;
            const QStringList moods = c.getTopMoodLabels(1);
            // Uses the song's own mood unless it is absent or blank, then the library's top mood.
            // A non-blank text proves the optional is set, so it may be dereferenced.
            const QString mood = top.mood.value_or(QString()).trimmed().isEmpty() ? c.topMoodLabel() : *top.mood;
            row.title = QStringLiteral("Best of ") + name;
            row.payload = {{"badge", QStringLiteral("Made for ") + name},
                           {"track", tileOf(top, 1, current)},
                           {"hits", QString::number(dial.size()) + QStringLiteral(" hits")},
                           {"plays", MusicTrackText::compactPlayCount(c.totalPlayCount())},
                           {"mood", moods.isEmpty() ? QString() : moods.first()},
                           {"moodColor", MusicTrackText::moodColor(mood)}};
        } else if (id == QLatin1String("creating")) {
            row.title = QStringLiteral("Creating now");
            QVariantList cards;
            for (const MusicTrack &t : c.getGeneratingTracks().mid(0, 4)) {
                // An absent estimate counts as 0, and then no label is shown; an unfinished song
                // shows none either, whatever its estimate says.
                const qint64 eta = t.etaSeconds.value_or(0);
                cards << QVariantMap{{"key", keyOf(t)},
                                     {"title", MusicTrackText::titleOf(t)},
                                     {"unfinished", t.isUnfinished()},
                                     {"status", MusicTrackText::miniStatusLine(t)},
                                     {"eta", !t.isUnfinished() && eta > 0 ? MusicTrackText::etaLabel(eta) : QString()}};
            }
            // The same first four as the cards above, so a key taken from one of these cards can
            // be found again.
            _sectionTracks.insert("creating", c.getGeneratingTracks().mid(0, 4));
            row.payload = {{"cards", cards}};
        } else if (id == QLatin1String("pickup") || id == QLatin1String("speeddial") || id == QLatin1String("trending") ||
                   id == QLatin1String("madefor")) {
            static const QHash<QString, QString> titles{{"pickup", "Pick up where you left off"}, {"speeddial", "Speed dial"},
                                                        {"trending", "Trending now"}};
            row.title = id == QLatin1String("madefor") ? QStringLiteral("Made for ") + name : titles.value(id);
            row.payload = {{"columns", columnsOf(_sectionTracks.value(id), current)}};
        } else if (id == QLatin1String("added")) {
            row.title = QStringLiteral("Recently added");
            QVariantList tiles;
            int n = 0;
            for (const MusicTrack &t : _sectionTracks.value(id)) tiles << tileOf(t, ++n, current);
            // The button stays as long as the limit is below the total: with a limit of 12 and 30
            // songs it shows, with 30 and 30 it doesn't.
            row.payload = {{"tiles", tiles}, {"showLoadMore", c.recentlyAddedLimit() < c.getTotalRecentlyAddedCount()}};
        } else if (id == QLatin1String("discovery")) {
            row.title = QStringLiteral("No tracks yet");
            const bool loading = c.isLoadingTrending();
            row.payload = {{"loading", loading},
                           {"text", loading ? QStringLiteral("Loading global trending tracks while your library gets started.")
                                    : !c.trendingMusic().isEmpty()
                                        ? QStringLiteral("Start with what is trending across Quarnhold while you build your own catalog.")
                                        : QStringLiteral("Global trending recommendations will appear here as soon as they are ready.")}};
        } else if (id == QLatin1String("series")) {
            row.title = QStringLiteral("Audiobooks & podcasts");
        }
        rows.push_back(std::move(row));
    }
    _sections.replaceAll(std::move(rows));
}

// Groups the history by day and lists a song once, at its first place in the controller's order.
// Outside the history body both the rows and the queue end up empty.
void MusicLibraryViewState::rebuildHistory() {
    std::vector<MusicHistoryItemRow> rows;
    _historyTracks.clear();
    if (body() == QLatin1String("history")) {
        // The day is taken in local time, since the labels compare calendar days as the person
        // sees them.
        const QDate today = platform::now().toDateTime().toLocalTime().date();
        const std::optional<MusicTrack> &current = player().currentTrack();
        QString previous;
        QSet<QString> keys;
        int n = 0;
        for (const MusicLibraryController::HistoryRow &r : controller().historyRows()) {
            const QString label = MusicTrackText::dayLabel(r.playedAt, today);
            // A heading opens wherever the day label changes. Songs A and B today and C yesterday
            // give day:0, track:A, track:B, day:2, track:C. Only the very first heading has first
            // set, because the list is still empty when that argument is evaluated.
            if (rows.empty() || label != previous)
                rows.push_back({QStringLiteral("day:%1").arg(n), QStringLiteral("heading"), label, {}, {}, {}, false, rows.empty()});
            previous = label;
            // Counts before the duplicate check, so each entry has its own number and no two
            // headings can share a key.
            ++n;
            // The prefix keeps song rows apart from headings and the spinner. trackOf() and
            // playTile() compare the bare key, without it.
            const QString key = QStringLiteral("track:") + keyOf(r.track);
            if (keys.contains(key)) continue;
            keys.insert(key);
            _historyTracks << r.track;
            rows.push_back({key, QStringLiteral("track"), MusicTrackText::titleOf(r.track), MusicTrackText::contextLine(r.track),
                            r.track.artworkUrl.value_or(QString()), r.track.url, isCurrent(r.track, current), false});
        }
        // Closes a list that already has rows. While the history is still empty, historyLoading()
        // is what tells that it is being fetched.
        if (!rows.empty() && MusicHistory::instance().loading()) rows.push_back({QStringLiteral("spinner"), QStringLiteral("spinner"), {}, {}, {}, {}, false, false});
    }
    _history.replaceAll(std::move(rows));
}

// Searches the shown cards first, then the person's songs, the history, the home sections and the
// hero; the first match wins. Trending songs may be found only in their section. Returns a copy,
// so the caller's song outlives a rebuild that replaces these lists.
std::optional<MusicTrack> MusicLibraryViewState::trackOf(const QString &key) const {
    for (qsizetype i = 0; i < _shown.size(); ++i)
        if (keyOf(_shown[i]) == key) return _shown[i];
    for (const QList<MusicTrack> *list : {&controller().avatarTracks(), &_historyTracks})
        for (const MusicTrack &t : *list)
            if (keyOf(t) == key) return t;
    for (const QList<MusicTrack> &list : _sectionTracks)
        for (const MusicTrack &t : list)
            if (keyOf(t) == key) return t;
    if (_hero && keyOf(*_hero) == key) return _hero;
    return std::nullopt;
}

void MusicLibraryViewState::openSearch() { controller().openSearch(); }
void MusicLibraryViewState::closeSearch() { controller().closeSearch(); }
void MusicLibraryViewState::setQuery(const QString &text) { controller().setSearchQuery(text); }
void MusicLibraryViewState::clearSearch() { controller().clearSearch(); }
void MusicLibraryViewState::cleanupFailed() { platform::fireAndForget(controller().cleanupAllFailedTracks(), kLibraryPageTag); }
void MusicLibraryViewState::menuSelected(const QString &item) { SideMenuRouting::open(item); }

// The Home chip's empty id becomes "no selection"; passed on as a string it would be a selection,
// and bodyFor() would answer "tracks".
void MusicLibraryViewState::select(const QString &id) {
    controller().selectPlaylist(id.isEmpty() ? std::nullopt : std::optional(id));
}

namespace {

// A free function that holds no view state, so it goes on if the page closes meanwhile. Its
// parameters are taken by value because a coroutine outlives the caller's references.
QCoro::Task<> createThenSelect(QPointer<MusicLibraryController> c, QString name, bool selectIt) {
    auto creating = c->createPlaylist(name);
    const std::optional<MusicPlaylist> made = co_await std::move(creating);
    // The controller may have been destroyed during the wait, which the guarded pointer shows. An
    // absent playlist means there is nothing to select.
    if (c && made && selectIt) c->selectPlaylist(made->id);
}

// An answer with a value is a refusal to show; no value means the title was accepted.
QCoro::Task<> renameOrSay(QPointer<MusicLibraryController> c, MusicTrack track, QString title) {
    auto renaming = c->updateTrackTitle(track, title);
    const std::optional<QString> refusal = co_await std::move(renaming);
    // The refusal's sentence, as the desktop table shows it.
    if (refusal) AppToasts::error(*refusal);
}

} // namespace

// The result tells only whether the name was usable and creation has started, not that the
// playlist exists. A name of spaces only is refused.
bool MusicLibraryViewState::createPlaylist(const QString &name, bool selectIt) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return false;
    platform::fireAndForget(createThenSelect(_controller, trimmed, selectIt), kLibraryPageTag);
    return true;
}

// Wraps a refresh with the indicator flag, announcing it at the start and at the end. Exceptions
// derived from std::exception are logged and swallowed, so the flag is cleared after them too.
QCoro::Task<> MusicLibraryViewState::pulled(QCoro::Task<> work) {
    // The page can close while the work runs. The pointer is checked after the wait, before any
    // member is touched again.
    QPointer self(this);
    _refreshing = true;
    emit changed();
    try {
        co_await std::move(work);
    } catch (const std::exception &e) {
        qDebug().noquote() << kLibraryPageTag << "refresh failed:" << e.what();
    }
    // A failed refresh ends the indicator too; the list keeps what it showed.
    if (!self) co_return;
    _refreshing = false;
    emit changed();
}

void MusicLibraryViewState::refresh() {
    // The flag is shared with historyRefresh(), so a pull on one list is ignored while the other
    // is still refreshing.
    if (_refreshing) return;
    platform::fireAndForget(pulled(controller().refreshTracks()), kLibraryPageTag);
}

// Asks for more past 80 percent: offset 850 of 1000 does, exactly 800 doesn't. A list that fits
// the screen has extent 0, which would make the division meaningless; it asks only when allowed to
// and pulled beyond 0.
bool MusicLibraryViewState::wantsNextPage(double offset, double maxExtent, bool shortListAsks) {
    if (maxExtent > 0) return offset / maxExtent > 0.8;
    return shortListAsks && offset > 0;
}

void MusicLibraryViewState::listScrolled(double offset, double maxExtent, bool search) {
    // Only the track list asks when it is too short to scroll; search results and the home page
    // wait for real scrolling.
    if (wantsNextPage(offset, maxExtent, !search)) platform::fireAndForget(controller().loadMoreTracks(), kLibraryPageTag);
}

void MusicLibraryViewState::homeScrolled(double offset, double maxExtent) {
    if (wantsNextPage(offset, maxExtent, false)) platform::fireAndForget(controller().loadMoreTracks(), kLibraryPageTag);
}

// Doesn't go through pulled(), so showing the page raises no refresh indicator, unlike
// historyRefresh().
void MusicLibraryViewState::historyShown() { platform::fireAndForget(MusicHistory::instance().loadFirst(false), kLibraryPageTag); }
void MusicLibraryViewState::historyRefresh() {
    if (_refreshing) return;
    platform::fireAndForget(pulled(MusicHistory::instance().loadFirst(true)), kLibraryPageTag);
}

// Works with the distance left, not a share of the length: 599 asks for more, 600 doesn't.
void MusicLibraryViewState::historyScrolled(double remaining) {
    if (remaining < 600) platform::fireAndForget(MusicHistory::instance().loadMore(), kLibraryPageTag);
}

void MusicLibraryViewState::cardTapped(const QString &key) {
    const std::optional<MusicTrack> t = trackOf(key);
    // Ignores every generating song, stalled ones included, as well as failed ones. A key that no
    // longer matches a song ends here too.
    if (!t || t->isGenerating() || t->isFailed()) return;
    platform::fireAndForget(controller().play(*t), kLibraryPageTag);
}

void MusicLibraryViewState::cardPlayPressed(const QString &key) {
    const std::optional<MusicTrack> t = trackOf(key);
    if (!t || t->isUnfinished() || isMakingCard(*t)) return;
    // Read now, not from the card: a paused current song plays again.
    if (isCurrent(*t, player().currentTrack()) && player().isPlaying()) platform::fireAndForget(controller().togglePlayPause(), kLibraryPageTag);
    else platform::fireAndForget(controller().play(*t), kLibraryPageTag);
}

// Repeats the menuEnabled rule against the song as it is now, so a card drawn a moment earlier can
// still get an empty menu. Only the delete entry is marked as dangerous.
QVariantList MusicLibraryViewState::cardMenu(const QString &key) const {
    QVariantList out;
    const std::optional<MusicTrack> t = trackOf(key);
    if (!t || t->isUnfinished() || isMakingCard(*t)) return out;
    for (const MenuEntry &e : cardMenuOf(*t))
        out << QVariantMap{{"value", e.value}, {"label", e.label}, {"icon", e.icon}, {"danger", e.value == QLatin1String("delete")}};
    return out;
}

// The values are those of cardMenuOf(); a new entry there needs a branch here, as an unknown value
// does nothing. Title, playlist and delete only ask through a signal that carries the key; the
// work happens in saveTitle(), the picker and confirmDelete().
void MusicLibraryViewState::cardChoose(const QString &key, const QString &value) {
    const std::optional<MusicTrack> t = trackOf(key);
    if (!t) return;
    MusicLibraryController &c = controller();
    if (value == QLatin1String("edit_title")) emit askTitle(key, MusicTrackText::titleOf(*t));
    else if (value == QLatin1String("regenerate_cover")) platform::fireAndForget(c.showMusicCoverRegen(*t), kLibraryPageTag);
    else if (value == QLatin1String("publish_track")) platform::fireAndForget(c.publishMusic(*t), kLibraryPageTag);
    else if (value == QLatin1String("unpublish_track")) platform::fireAndForget(c.unpublishMusic(*t), kLibraryPageTag);
    else if (value == QLatin1String("add_to_playlist")) emit askPlaylist(key);
    else if (value == QLatin1String("share")) platform::fireAndForget(c.shareMusic(*t), kLibraryPageTag);
    else if (value == QLatin1String("delete")) emit askDelete(key, deleteQuestion(*t));
}

void MusicLibraryViewState::retry(const QString &key) {
    if (const std::optional<MusicTrack> t = trackOf(key)) platform::fireAndForget(controller().retryUnfinishedTrack(*t), kLibraryPageTag);
}

void MusicLibraryViewState::clear(const QString &key) {
    if (const std::optional<MusicTrack> t = trackOf(key)) platform::fireAndForget(controller().clearUnfinishedTrack(*t), kLibraryPageTag);
}

void MusicLibraryViewState::openCreator(const QString &key) {
    const std::optional<MusicTrack> t = trackOf(key);
    if (!t) return;
    const auto creator = MusicArtworkState::creatorOf(*t);
    if (!creator) return;
    // An expanded player is collapsed before the profile is pushed.
    if (controller().playerExpanded()) controller().collapsePlayer();
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/profile"),
                                                                 QVariantMap{{QStringLiteral("userId"), creator->first},
                                                                             {QStringLiteral("avatarId"), creator->second},
                                                                             {QStringLiteral("transition"), QStringLiteral("fade")}}),
                            kLibraryPageTag);
}

// Looks the song up again, since it may have gone while the question was open; then nothing is
// deleted.
void MusicLibraryViewState::confirmDelete(const QString &key) {
    if (const std::optional<MusicTrack> t = trackOf(key)) platform::fireAndForget(controller().deleteTrack(*t), kLibraryPageTag);
}

void MusicLibraryViewState::saveTitle(const QString &key, const QString &text) {
    const std::optional<MusicTrack> t = trackOf(key);
    if (!t) return;
    // Compares with the displayed title, the same text askTitle() handed out, so confirming it
    // unchanged saves nothing.
    const std::optional<QString> title = titleEdit(MusicTrackText::titleOf(*t), text);
    if (!title) return;
    platform::fireAndForget(renameOrSay(_controller, *t, *title), kLibraryPageTag);
}

// Keeps a copy of the song, so the picker stays on it while the lists behind are rebuilt. With an
// unknown key the picker is still bound, but togglePlaylist() then does nothing.
void MusicLibraryViewState::openPicker(const QString &key) {
    _pickerTrack = trackOf(key);
    bindPicker();
}

// Rebinds only when the person goes from no playlists to some or back. Other changes reach an open
// picker through its subscription, and rebinding for them would empty the list and show it waiting
// again.
void MusicLibraryViewState::pickerFollowsPlaylists() {
    // The open picker's body follows whether the person has playlists at all.
    if (_pickerTrack && controller().playlists().isEmpty() != _pickerNoPlaylists) bindPicker();
}

// Starts the picker over: the old rows and subscription go first, and the empty state is announced
// before data is asked for.
void MusicLibraryViewState::bindPicker() {
    _pickerNoPlaylists = controller().playlists().isEmpty();
    // Set before the watch starts, so that playlists delivered immediately would still clear it in
    // fillPicker() and not be overruled afterwards.
    _pickerWaiting = !_pickerNoPlaylists;
    _picker.clear();
    _pickerSubscription.cancel();
    emit pickerChanged();
    // Without playlists the picker offers to make one and lists nothing.
    if (_pickerNoPlaylists) return;
    // The callback may arrive after this object is gone, so it holds a guarded pointer and not a
    // bare this.
    QPointer self(this);
    const auto onData = [self](const QList<MusicPlaylist> &playlists) {
        if (self) self->fillPicker(playlists);
    };
    _pickerSubscription = PlaylistService::watchPlaylists(onData);
}

// Resetting the song is what marks the picker as closed for pickerFollowsPlaylists(). The rows
// stay until the next bindPicker() clears them.
void MusicLibraryViewState::closePicker() {
    _pickerSubscription.cancel();
    _pickerTrack.reset();
}

void MusicLibraryViewState::fillPicker(const QList<MusicPlaylist> &playlists) {
    // A song without a library id is never in a playlist.
    const QString id = _pickerTrack ? _pickerTrack->musicId.value_or(QString()) : QString();
    std::vector<PlaylistPickerRow> rows;
    // The id check comes first, so a song without one is never ticked, even if a playlist holds an
    // empty id. A playlist with three songs, one of them this one, gives "3 tracks" and a tick.
    for (const MusicPlaylist &p : playlists)
        rows.push_back({p.id, p.name, platform::text::counted(p.trackIds.size(), u"track", u"tracks"), !id.isEmpty() && p.trackIds.contains(id)});
    _picker.replaceAll(std::move(rows));
    _pickerWaiting = false;
    emit pickerChanged();
}

void MusicLibraryViewState::togglePlaylist(const QString &playlistId) {
    if (!_pickerTrack) return;
    // Copied out before closePicker() resets the original, which the calls below still need.
    const MusicTrack t = *_pickerTrack;
    const PlaylistPickerRow *row = _picker.find(playlistId);
    // Goes by the tick the person saw. A playlist that isn't among the rows counts as not
    // containing the song, so the song is added.
    const bool contained = row && row->contained;
    closePicker();
    if (contained) platform::fireAndForget(controller().removeTrackFromPlaylist(playlistId, t), kLibraryPageTag);
    else platform::fireAndForget(controller().addTrackToPlaylist(playlistId, t), kLibraryPageTag);
}

// An empty queue means the song plays by itself; otherwise the queue is handed over as its
// context.
void MusicLibraryViewState::playIn(const MusicTrack &track, const QList<MusicTrack> &queue) {
    if (queue.isEmpty()) platform::fireAndForget(controller().play(track), kLibraryPageTag);
    else platform::fireAndForget(controller().playInContext(track, queue), kLibraryPageTag);
}

void MusicLibraryViewState::playSection(const QString &section) {
    if (section == QLatin1String("hero")) {
        if (!_hero) return;
        // The hero starts its own song with the speed dial as the queue, the same list that its
        // "hits" line counts.
        playIn(*_hero, _sectionTracks.value("speeddial"));
        return;
    }
    const QList<MusicTrack> list = section == QLatin1String("history") ? _historyTracks : _sectionTracks.value(section);
    // An unknown section has no stored songs, so it ends here without a call.
    if (!list.isEmpty()) platform::fireAndForget(controller().playAll(list), kLibraryPageTag);
}

void MusicLibraryViewState::playTile(const QString &section, const QString &key) {
    const QList<MusicTrack> queue = section == QLatin1String("history") ? _historyTracks : _sectionTracks.value(section);
    for (const MusicTrack &t : queue)
        if (keyOf(t) == key) return playIn(t, queue);
    // Reached when the section has no list with this song. The hero is such a case: no list is
    // stored under "hero", so its tile plays alone.
    if (const std::optional<MusicTrack> t = trackOf(key)) playIn(*t, {});
}

void MusicLibraryViewState::heroShuffle() {
    if (!_hero) return;
    QList<MusicTrack> hits = _sectionTracks.value("speeddial");
    // Without speed-dial songs the hero itself is the whole list, so the button still plays
    // something.
    if (hits.isEmpty()) hits << *_hero;
    platform::fireAndForget(controller().playAll(hits), kLibraryPageTag);
}

void MusicLibraryViewState::searchMood(const QString &mood) { controller().searchMood(mood); }
void MusicLibraryViewState::loadMoreRecentlyAdded() { controller().loadMoreRecentlyAdded(); }

} // namespace qh
