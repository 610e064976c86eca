// MusicLibraryController's lists: the selection, the search over the current avatar's songs and
// the listening history's rows.
#include "features/music/music_library_controller.h"

#include <QRegularExpression>
#include <algorithm>
#include "platform/time/clock.h"
#include "services/avatar/live_avatar_names.h"
#include "services/music/music_history.h"
#include "services/music/music_shelves.h"

namespace qh {

namespace {

// Builds the song lists the screen shows: the selected playlist's rows, the text search over them,
// the history rows and the mood groups. A query and the song texts are normalized alike, each song
// gets a score, and the matches come back as positions in the candidate list, best first. Searches
// share cached state: texts by song key, text pointers by list position, and the last search,
// whose matches are the starting set when the user types on. These caches recognise a list by its
// data address and size, so they hold a copy of the list to keep that address taken. Changing the
// selection or the query emits filterChanged.
struct FieldWeights {
    int exact, prefix, contained, tokenAtStart, tokenInside;
};

// Title, artist, avatar name, genre, mood, style, tags, lyrics; energy only takes part in the
// token bonuses.
constexpr FieldWeights kWeights[] = {
    {700, 480, 360, 95, 60}, {560, 340, 260, 72, 44}, {320, 220, 170, 34, 34}, {260, 190, 140, 28, 28},
    {240, 170, 130, 24, 24}, {220, 150, 120, 20, 20}, {200, 130, 100, 18, 18}, {120, 70, 50, 12, 12},
};
// Added for each query word found in the energy text, which has no score for the query as a whole.
constexpr int kEnergyToken = 18;
// Lyrics are searchable in their first 320 characters, counted after normalizing.
constexpr int kLyricsLength = 320;

} // namespace

// Lower-cases, turns underscores and hyphens into blanks and then collapses runs of blanks, so
// "Lo-Fi__Beats " becomes "lo fi beats". Dashes go first because replacing them can leave new
// runs: "a - b" is three blanks wide before the second step. Missing or blank text gives an empty
// string, which the scoring skips.
QString MusicLibraryController::normalizeSearchText(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty()) return QString();
    static const QRegularExpression dashes(QStringLiteral("[_\\-]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString s = text->toLower();
    s.replace(dashes, QStringLiteral(" "));
    s.replace(blanks, QStringLiteral(" "));
    return s.trimmed();
}

int MusicLibraryController::fieldSearchScore(const QString &field, const QString &query, int contained, int exact, int prefix) {
    if (field.isEmpty()) return 0;
    if (field == query) return exact;
    if (field.startsWith(query)) return prefix;
    if (field.contains(query)) return contained;
    return 0;
}

namespace {

// The live name wins over the one stored with the song, so a renamed avatar is found under its new
// name; the stored name serves when there is no avatar id or no live name.
std::optional<QString> avatarNameOf(const MusicTrack &t) {
    std::optional<QString> name;
    if (t.avatarId && !t.avatarId->isEmpty()) name = LiveAvatarNames::name(*t.avatarId);
    return name ? name : t.rawAvatarName;
}

// Strings that share one buffer are equal without reading their characters, which is the usual
// case when a list was copied from another.
bool sameText(const QString &a, const QString &b) { return a.size() == b.size() && (a.constData() == b.constData() || a == b); }
bool sameText(const std::optional<QString> &a, const std::optional<QString> &b) {
    return a.has_value() == b.has_value() && (!a || sameText(*a, *b));
}

// True when the song has no artist of its own or its artist equals the stored avatar name. The
// artist field then follows the live avatar name in scoring.
bool artistIsAvatarOf(const MusicTrack &t) { return !(t.rawArtist && t.rawArtist != t.rawAvatarName); }

} // namespace

// Tells whether a cached text still fits the song. It has to compare every track field that
// searchTextOf reads: a field added there but not here would leave old text in the cache after an
// edit.
bool MusicLibraryController::SearchText::madeFrom(const MusicTrack &t) const {
    const MusicTrack &s = source;
    return sameText(s.title, t.title) && sameText(s.name, t.name) && sameText(s.rawArtist, t.rawArtist) &&
           sameText(s.rawAvatarName, t.rawAvatarName) && sameText(s.avatarId, t.avatarId) && sameText(s.genre, t.genre) &&
           sameText(s.mood, t.mood) && sameText(s.style, t.style) && sameText(s.energy, t.energy) &&
           sameText(s.lyricsPlain, t.lyricsPlain) && s.tags == t.tags;
}

MusicLibraryController::SearchText MusicLibraryController::searchTextOf(const MusicTrack &t) {
    const bool artistIsAvatar = artistIsAvatarOf(t);
    // Slot 2, the avatar name, stays empty, and so does slot 1 when the artist is the avatar. Live
    // names can change without the song changing, so they are supplied at scoring time and kept
    // out of the cached text.
    SearchText s{{
                     normalizeSearchText(t.title ? t.title : std::optional<QString>(t.name)),
                     artistIsAvatar ? QString() : normalizeSearchText(t.rawArtist),
                     QString(),
                     normalizeSearchText(t.genre),
                     normalizeSearchText(t.mood),
                     normalizeSearchText(t.style),
                     normalizeSearchText(t.tags.join(u' ')),
                     normalizeSearchText(t.lyricsPlain).left(kLyricsLength),
                 },
                 normalizeSearchText(t.energy),
                 QString(),
                 artistIsAvatar,
                 t};
    // Empty fields are left out of the joined text, so a song with no text at all has an empty
    // one, which the scoring uses as its first test.
    QStringList present;
    for (const QString &f : s.fields)
        if (!f.isEmpty()) present << f;
    if (!s.energy.isEmpty()) present << s.energy;
    s.joined = present.join(u' ');
    return s;
}

// Makes the text and name for a single use; searchSelection takes this way for songs that have no
// key to cache under.
int MusicLibraryController::searchMatchScore(const MusicTrack &t, const QString &query, const QStringList &tokens) {
    return searchMatchScore(t, searchTextOf(t), normalizeSearchText(avatarNameOf(t)), query, tokens);
}

int MusicLibraryController::searchMatchScore(const MusicTrack &t, const SearchText &text, const QString &avatarName, const QString &query,
                                             const QStringList &tokens) {
    // A result of -1 means no match. Zero and above is a match, so callers test for score >= 0.
    if (text.joined.isEmpty() && avatarName.isEmpty()) return -1;
    const bool oneToken = tokens.size() == 1;
    // Tokens hold no blank and fields are joined by one, so a token is in the joined text
    // exactly when it is in one field. A lone token is looked for in the fields below.
    if (!oneToken)
        for (const QString &token : tokens)
            if (!text.joined.contains(token) && !avatarName.contains(token)) return -1;

    // Puts the live name back into the slots searchTextOf left empty. When the artist is the
    // avatar, one name counts in both: the query "luna" against the name "luna" earns 560 + 72 as
    // artist and 320 + 34 as avatar, 986 in all.
    const auto field = [&](int i) -> const QString & { return i == 2 || (i == 1 && text.artistIsAvatar) ? avatarName : text.fields[i]; };
    // One search of each field for the whole query: its place there tells exact, prefix and
    // contained. A one-word query is its own token, so the token bonuses read the same search.
    int score = 0;
    bool found = false;
    for (int i = 0; i < 8; ++i) {
        const QString &f = field(i);
        if (f.isEmpty()) continue;
        const qsizetype at = f.indexOf(query);
        if (at < 0) continue;
        found = true;
        const FieldWeights &w = kWeights[i];
        // For the title "night drive" the query "night" is a prefix and earns 480 + 95 = 575; for
        // "late night" it is contained further in and earns 360 + 60 = 420.
        score += at > 0 ? w.contained : f.size() == query.size() ? w.exact : w.prefix;
        // Position matters for title and artist; from slot 2 on a word earns the same bonus
        // wherever it stands.
        if (oneToken) score += i >= 2 || at == 0 ? w.tokenAtStart : w.tokenInside;
    }
    // Each word of a longer query adds its bonus for each field it occurs in, on top of what the
    // whole phrase earned above. With a single word the fields are already done and just the
    // energy is left.
    for (const QString &token : tokens) {
        if (!oneToken) {
            for (int i = 0; i < 8; ++i) {
                const QString &f = field(i);
                if (f.isEmpty()) continue;
                const qsizetype at = f.indexOf(token);
                if (at >= 0) score += i >= 2 || at == 0 ? kWeights[i].tokenAtStart : kWeights[i].tokenInside;
            }
        }
        if (!text.energy.isEmpty() && text.energy.contains(token)) {
            score += kEnergyToken;
            found = true;
        }
    }
    // A lone word skipped the early rejection, so this is where a song without it drops out.
    // Longer queries were settled before scoring.
    if (oneToken && !found) return -1;
    const qint64 plays = t.playCount.value_or(0);
    // Six points a play up to a ceiling of 120: 10 plays give 60, 20 give 120, and 500 give 120
    // too. Testing the limit first means a huge count is not multiplied, and a negative one counts
    // as zero.
    score += plays <= 20 ? int(6 * std::max<qint64>(plays, 0)) : 120;
    if (t.isGenerating()) score += 10;
    return score;
}

// Songs still generating come first, then the newest. A song without a creation time is dated to
// the start of 1970 in local time, which puts it behind later-dated ones.
QList<MusicTrack> MusicLibraryController::sortTracksForList(QList<MusicTrack> tracks) {
    static const qint64 epochLocal = platform::Timestamp::fromDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0))).micros();
    // A song is large to move: the order is worked out on its keys and each song copied once,
    // or not at all when the list is in order already (the live library comes newest first).
    struct Key {
        bool generating;
        qint64 created;
        qsizetype at;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(tracks.size()));
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const MusicTrack &t = tracks.at(i);
        keys.push_back({t.isGenerating(), t.createdAt ? t.createdAt->micros() : epochLocal, i});
    }
    // The sort has to be stable: songs with equal keys keep their incoming order, and a list
    // already in order is recognised below by its unchanged positions.
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.generating != b.generating) return a.generating;
        return a.created > b.created;
    });
    bool inOrder = true;
    for (size_t i = 0; i < keys.size() && inOrder; ++i) inOrder = keys[i].at == qsizetype(i);
    // The list handed back here still shares its data with the caller's, so the checks by data
    // address go on recognising it.
    if (inOrder) return tracks;
    QList<MusicTrack> out;
    out.reserve(tracks.size());
    for (const Key &k : keys) out.append(tracks.at(k.at));
    return out;
}

// Sorts again only when _avatarTracks has other data than last time. _sortedFrom shares that data,
// so a write to _avatarTracks has to move it to a new buffer, and the address then differs. Empty
// lists are not told apart by address and are simply sorted again.
const QList<MusicTrack> &MusicLibraryController::sortedAvatarTracks() const {
    if (_sortedFrom.constData() != _avatarTracks.constData() || _sortedFrom.size() != _avatarTracks.size() || _sortedFrom.isEmpty()) {
        _sortedFrom = _avatarTracks;
        _sortedAvatarTracks = sortTracksForList(_avatarTracks);
    }
    return _sortedAvatarTracks;
}

// Going from "moon" to "moonlight" narrows, and so does adding a word; going back from "moonlight"
// to "moon" does not, as songs outside the old matches may now fit. Each live name recorded then
// must also still be the same.
bool MusicLibraryController::LastSearch::narrowedBy(const QStringList &next) const {
    // A song holding every word of the new query holds every word of this one when each of
    // these is inside one of those.
    for (const QString &word : tokens)
        if (std::none_of(next.cbegin(), next.cend(), [&](const QString &w) { return w.contains(word); })) return false;
    for (auto it = live.cbegin(); it != live.cend(); ++it)
        if (LiveAvatarNames::name(it.key()) != it.value()) return false;
    return true;
}

QList<MusicTrack> MusicLibraryController::getSearchResults(const QList<MusicTrack> &candidates) const {
    return searchSelection(candidates).toList();
}

// Scores the candidates and returns the list with the order of its matches, so no song is copied.
// Taking the list by value shares its data, which keeps the address the caches compare.
MusicTrackSelection MusicLibraryController::searchSelection(QList<MusicTrack> candidates) const {
    const QString query = normalizeSearchText(_searchQuery);
    const QStringList tokens = query.split(u' ', Qt::SkipEmptyParts);
    // A query of blanks or dashes alone normalizes to nothing and shows the whole list in its
    // usual order.
    if (tokens.isEmpty()) return MusicTrackSelection(sortTracksForList(std::move(candidates)));
    // The rank is worked out once per match and kept here, so that the sort compares ready values.
    struct Scored {
        int score;
        MusicShelves::LibraryRank rank;
        qsizetype at;
    };
    // One moment serves all ranks, so two songs are not judged against different times within a
    // sort.
    const platform::Timestamp now = platform::now();
    // The texts found for this list by position, kept while the same list is searched again.
    // A text made again in place (two songs under one key) may belong to an earlier position, so
    // then none is kept.
    if (candidates.constData() != _searchedList.constData() || candidates.size() != _searchedList.size()) {
        // The copy held here keeps the old buffer from being freed and reused, so an equal address
        // and size do mean the same rows.
        _searchedList = candidates;
        _searchedTexts.assign(size_t(candidates.size()), nullptr);
    }
    // Typing on within the same list: the songs the last search did not match cannot match now,
    // unless an avatar's name changed since.
    const LastSearch *narrowing = nullptr;
    if (_lastSearch && _lastSearch->list.constData() == candidates.constData() && _lastSearch->list.size() == candidates.size() &&
        _lastSearch->narrowedBy(tokens))
        narrowing = &*_lastSearch;
    // Avatar names are live, so they are read per search, once per avatar; a narrowing search
    // takes the names its first search read (their live names being the same).
    LastSearch next{candidates, tokens, {}, narrowing ? narrowing->names : QHash<QString, QString>(),
                    narrowing ? narrowing->live : QHash<QString, std::optional<QString>>()};
    // lastName points into next.names, where an insert may move the values. The lambda below sets
    // it anew right after each insert, so it must stay the one place that adds names.
    const QString *lastId = nullptr;
    const QString *lastName = nullptr;
    // Records the live name, or that there was none, at the first sight of an avatar. narrowedBy
    // compares against this record to notice a rename.
    const auto noteLive = [&](const MusicTrack &t) {
        if (t.avatarId && !t.avatarId->isEmpty() && !next.live.contains(*t.avatarId)) next.live.insert(*t.avatarId, LiveAvatarNames::name(*t.avatarId));
    };
    const auto avatarName = [&](const MusicTrack &t) -> QString {
        if (!t.avatarId || t.avatarId->isEmpty()) return normalizeSearchText(t.rawAvatarName);
        const QString &id = *t.avatarId;
        // A library is mostly one avatar's songs: the previous song's avatar is asked first.
        if (lastId && *lastId == id) return *lastName;
        auto it = next.names.find(id);
        if (it == next.names.end()) {
            noteLive(t);
            it = next.names.insert(id, normalizeSearchText(avatarNameOf(t)));
        }
        lastId = &id;
        lastName = &*it;
        return *it;
    };
    bool textRemade = false;
    std::vector<Scored> kept;
    const qsizetype count = narrowing ? qsizetype(narrowing->matches.size()) : candidates.size();
    for (qsizetype k = 0; k < count; ++k) {
        // When narrowing, the loop walks the last search's matches, yet i is still a position in
        // the full list, as _searchedTexts and the result expect.
        const qsizetype i = narrowing ? narrowing->matches[size_t(k)] : k;
        const MusicTrack &t = candidates.at(i);  // at(): the list is shared, indexing would copy it
        // A reference to the slot, so that setting text below also fills the memo for the next
        // search of this list.
        const SearchText *&text = _searchedTexts[size_t(i)];
        int score;
        if (!text) {
            // Songs without a musicId are cached under their path.
            const QString key = t.musicId.value_or(QString()).isEmpty() ? t.path : *t.musicId;
            // With neither id nor path there is nothing to cache under, so the text is made for
            // this search alone. The live name is still recorded, or a rename of this avatar would
            // go unnoticed when narrowing.
            if (key.isEmpty()) {
                noteLive(t);
                score = searchMatchScore(t, query, tokens);
                if (score >= 0) kept.push_back({score, MusicShelves::libraryRankOf(t, now), i});
                continue;
            }
            auto [it, made] = _searchTexts.try_emplace(key);
            if (made) {
                it->second = searchTextOf(t);
            } else if (!it->second.madeFrom(t)) {
                it->second = searchTextOf(t);
                textRemade = true;
            }
            // This pointer outlives later inserts into _searchTexts, so that container must be one
            // that leaves its values in place when it grows.
            text = &it->second;
        }
        score = searchMatchScore(t, *text, avatarName(t), query, tokens);
        if (score >= 0) kept.push_back({score, MusicShelves::libraryRankOf(t, now), i});
    }
    if (textRemade) _searchedTexts.assign(_searchedTexts.size(), nullptr);
    next.matches.reserve(kept.size());
    // Taken before the sort, so the stored positions rise with the list and a narrowing search
    // meets the songs in the same order as a full one.
    for (const Scored &s : kept) next.matches.push_back(s.at);
    // narrowing points into the old _lastSearch, so this assignment has to come after its last
    // use.
    _lastSearch = std::move(next);
    // Higher scores come first, equal scores go by library rank, and songs equal in both keep
    // their list order.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored &a, const Scored &b) {
        if (a.score != b.score) return a.score > b.score;
        return MusicShelves::compareRanks(a.rank, b.rank) < 0;
    });
    std::vector<qsizetype> order;
    order.reserve(kept.size());
    for (const Scored &s : kept) order.push_back(s.at);
    return MusicTrackSelection(std::move(candidates), std::move(order));
}

QList<MusicTrack> MusicLibraryController::baseTracksForSelectedPlaylist() const {
    if (!_selectedPlaylistId || *_selectedPlaylistId == AllTracks) return sortedAvatarTracks();
    if (*_selectedPlaylistId == RecentlyPlayed) {
        // Without a history user the rows come from the recently played playlist's ids instead of
        // the history entries.
        if (!MusicHistory::instance().userId()) return getRecentlyPlayed();
        QList<MusicTrack> out;
        for (const HistoryRow &row : historyRows()) out << row.track;
        return out;
    }
    const auto playlist = std::find_if(_playlists.cbegin(), _playlists.cend(),
                                       [&](const MusicPlaylist &p) { return p.id == *_selectedPlaylistId; });
    // The selected playlist may no longer be among _playlists; the result is then empty, not the
    // whole library.
    if (playlist == _playlists.cend()) return {};
    QList<MusicTrack> out;
    // Draws on the current avatar's songs alone, so a playlist shows just the part belonging to
    // that avatar, and in the list's usual order, not the playlist's own.
    for (const MusicTrack &t : _avatarTracks)
        if (t.musicId && playlist->trackIds.contains(*t.musicId)) out << t;
    return sortTracksForList(out);
}

QList<MusicTrack> MusicLibraryController::getFilteredTracks() const {
    if (!hasSearchQuery()) return baseTracksForSelectedPlaylist();
    // With nothing selected the unsorted songs will do, since the search orders its matches
    // itself.
    return getSearchResults(_selectedPlaylistId ? baseTracksForSelectedPlaylist() : _avatarTracks);
}

MusicTrackSelection MusicLibraryController::filteredSelection() const {
    if (!hasSearchQuery()) return MusicTrackSelection(baseTracksForSelectedPlaylist());
    return searchSelectionForCurrentContext();
}

MusicTrackSelection MusicLibraryController::searchSelectionForCurrentContext() const {
    return searchSelection(_selectedPlaylistId ? baseTracksForSelectedPlaylist() : _avatarTracks);
}

QList<MusicTrack> MusicLibraryController::getRecentlyPlayed(std::optional<int> limit) const {
    if (!_recentlyPlayedPlaylist || _recentlyPlayedPlaylist->trackIds.isEmpty()) return {};
    return shelfOrder().recentlyPlayed(_recentlyPlayedPlaylist->trackIds, limit);
}

// Joins the history entries with the library's songs, one row per id. Rows from entries carry the
// time of the play; rows added from the playlist at the end have none.
QList<MusicLibraryController::HistoryRow> MusicLibraryController::historyRows() const {
    QHash<QString, MusicTrack> library;
    for (const MusicTrack &t : _tracks) {
        if (!t.isReady()) continue;
        // A song is reachable under either of its ids, and the first song to claim an id keeps it.
        for (const auto &id : {t.musicId, t.globalMusicId})
            if (id && !id->isEmpty() && !library.contains(*id)) library.insert(*id, t);
    }
    const MusicHistory &history = MusicHistory::instance();
    QList<HistoryRow> rows;
    QSet<QString> used;
    for (const MusicHistoryEntry &e : history.entries()) {
        // The library's copy is preferred to the entry's own, which stands in for songs not held
        // in the library.
        const MusicTrack track = library.value(e.id, e.toTrack());
        if (!track.isReady() || used.contains(e.id)) continue;
        used.insert(e.id);
        rows.append({e.playedAt, track});
    }
    // The playlist fills in only once the history is read to its end. Sooner, an id added here
    // without a time could still turn up with one in a later page.
    if (history.hasMore() || history.loading() || !_recentlyPlayedPlaylist) return rows;
    for (const QString &id : _recentlyPlayedPlaylist->trackIds) {
        if (!library.contains(id) || used.contains(id)) continue;
        used.insert(id);
        rows.append({std::nullopt, library.value(id)});
    }
    return rows;
}

qint64 MusicLibraryController::totalPlayCount() const { return shelfOrder().readyPlays(); }

bool MusicLibraryController::isOwnTrack(const MusicTrack &track) const {
    const QString id = track.musicId.value_or(QString()).trimmed();
    if (id.isEmpty()) return false;
    // Looks through the songs of all avatars held in _tracks, not just the current avatar's.
    return std::any_of(_tracks.cbegin(), _tracks.cend(), [&](const MusicTrack &t) { return t.musicId.value_or(QString()).trimmed() == id; });
}

void MusicLibraryController::selectPlaylist(std::optional<QString> id) {
    if (id == _selectedPlaylistId) return;
    _selectedPlaylistId = std::move(id);
    emit filterChanged();
}

QString MusicLibraryController::selectedPlaylistLabel() const {
    if (!_selectedPlaylistId) return QStringLiteral("Library");
    if (*_selectedPlaylistId == AllTracks) return QStringLiteral("All tracks");
    if (*_selectedPlaylistId == RecentlyPlayed) return QStringLiteral("Recently played");
    for (const MusicPlaylist &p : _playlists)
        if (p.id == *_selectedPlaylistId) return p.name;
    // Reached while the selected id matches no playlist, for example after bindPlaylists emptied
    // them on sign-out, which leaves the selection as it is.
    return QStringLiteral("Playlist");
}

void MusicLibraryController::setSearchQuery(const QString &query) {
    if (query == _searchQuery) return;
    _searchQuery = query;
    emit filterChanged();
}

void MusicLibraryController::openSearch() {
    if (!_isSearchOpen) {
        _isSearchOpen = true;
        emit searchOpenChanged();
    }
    // Asked for even when the search is already open, so that a second request brings the focus
    // back.
    emit searchFocusRequested();
}

void MusicLibraryController::closeSearch() {
    clearSearch();
    if (!_isSearchOpen) return;
    _isSearchOpen = false;
    emit searchOpenChanged();
}

// Searches the mood's name as ordinary text, so songs with that word in the title or lyrics match
// as well.
void MusicLibraryController::searchMood(const QString &mood) {
    const QString text = mood.trimmed();
    if (text.isEmpty()) return;
    setSearchQuery(text);
    openSearch();
}

QList<std::pair<QString, QList<MusicTrack>>> MusicLibraryController::getTracksByMood() const {
    QList<std::pair<QString, QList<MusicTrack>>> groups;
    // Maps a mood to its place in groups, which is right only while groups just grows; removing
    // and sorting come after its last use.
    QHash<QString, qsizetype> at;
    for (const MusicTrack &t : _avatarTracks) {
        if (!t.isReady()) continue;
        const QString mood = t.mood.value_or(QString()).trimmed();
        if (mood.isEmpty()) continue;
        auto it = at.constFind(mood);
        if (it == at.cend()) {
            it = at.insert(mood, groups.size());
            groups.append({mood, {}});
        }
        groups[*it].second << t;
    }
    // A mood needs at least two ready songs to be shown as a group.
    groups.removeIf([](const auto &g) { return g.second.size() < 2; });
    const platform::Timestamp now = platform::now();
    QHash<QString, qint64> score;
    for (auto &[mood, songs] : groups) {
        std::stable_sort(songs.begin(), songs.end(),
                         [&](const MusicTrack &a, const MusicTrack &b) { return MusicShelves::compareByLibraryScore(a, b, now) < 0; });
        qint64 sum = 0;
        for (const MusicTrack &t : songs) sum += MusicShelves::libraryScoreOf(t, now);
        // Kept by mood name and not by place, because the sort below moves the groups.
        score.insert(mood, sum);
    }
    std::stable_sort(groups.begin(), groups.end(), [&](const auto &a, const auto &b) {
        const qint64 sa = score.value(a.first), sb = score.value(b.first);
        // The groups with the highest summed score lead, and with equal sums the larger group goes
        // first.
        return sa != sb ? sa > sb : a.second.size() > b.second.size();
    });
    return groups;
}

QStringList MusicLibraryController::getTopMoodLabels(int count) const {
    QStringList out;
    for (const auto &group : getTracksByMood()) {
        if (out.size() >= count) break;
        out << group.first;
    }
    return out;
}

QString MusicLibraryController::topMoodLabel() const {
    const QStringList top = getTopMoodLabels(1);
    return top.isEmpty() ? QStringLiteral("All moods") : top.first();
}

QList<MusicTrack> MusicLibraryController::getSearchResultsForCurrentContext() const {
    return getSearchResults(_selectedPlaylistId ? baseTracksForSelectedPlaylist() : _avatarTracks);
}

} // namespace qh
