// MusicLibraryController's start-up and live songs: the player's start-up, the current avatar,
// the library stream and the placeholder stream, paging and the playlists.
#include "features/music/music_library_controller.h"

#include <QDebug>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "services/music/background_music_service.h"
#include "services/music/music_history.h"
#include "services/music/music_service.h"
#include "services/music/music_shelves.h"
#include "services/music/playlist_service.h"

namespace qh {

namespace {

// Keeps the controller's songs, current avatar and playlists in step with their sources. onInit
// starts the player, reads the avatar and subscribes to the library and the playlists; a later
// sign-in runs the parts still waiting for a user. The library stream and the optimistic updates
// both pass through _adoptList, which drops repeats by signature and otherwise replaces _tracks.
// filterTracksByAvatar then derives _avatarTracks, a separate copy, so code that edits rows in
// place has to edit both lists. Work left running holds a QPointer and checks it before touching
// the controller.
const QString kTag = QStringLiteral("[music_library]");

// The paging cursor is a calendar day in local time, without the time of day.
QString dayOf(platform::Timestamp t) { return t.toDateTime().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")); }

// Blank text counts as none, so an empty uid and a missing one compare as equal.
std::optional<QString> trimmedOrNone(const std::optional<QString> &t) {
    if (!t) return std::nullopt;
    const QString s = t->trimmed();
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

} // namespace

// Sums up the list in one string, so that a repeat is noticed by a plain comparison. One finished
// song "a7" with an address and artwork, but no video and not published, gives
// "1:a7|completed|||1100;". The four digits say whether address, artwork and video are present and
// whether it is published, not what they hold.
QString MusicLibraryController::librarySignature(const QList<MusicTrack> &tracks) {
    QString out = QString::number(tracks.size()) + u':';
    const auto bit = [](bool b) { return b ? u'1' : u'0'; };
    for (const MusicTrack &t : tracks) {
        out += t.musicId.value_or(t.path) + u'|' + t.status.value_or(QString()) + u'|' + t.stageLabel.value_or(QString()) + u'|' +
               t.errorMessage.value_or(QString()) + u'|';
        out += bit(!t.url.isEmpty());
        out += bit(!t.artworkUrl.value_or(QString()).isEmpty());
        out += bit(!t.videoUrl.value_or(QString()).isEmpty());
        out += bit(t.isPublished);
        out += u';';
    }
    return out;
}

void MusicLibraryController::setLoading(bool loading) {
    if (_isLoading == loading) return;
    _isLoading = loading;
    emit loadingChanged();
}

void MusicLibraryController::filterTracksByAvatar() {
    std::optional<QList<MusicTrack>> mine;
    if (!_tracks.isEmpty() && _currentAvatarId && !_currentAvatarId->isEmpty())
        mine = MusicShelves::filterForAvatar(_tracks, _currentAvatarId);
    // Without a current avatar id the list is empty; it does not fall back to all songs.
    _avatarTracks = mine.value_or(QList<MusicTrack>());
    emit tracksChanged();
}

void MusicLibraryController::setCursorFrom(const QList<MusicTrack> &list) {
    // The last row's day becomes the cursor for loadMoreTracks. An empty list, or a last row
    // without a date, leaves the earlier cursor in place.
    if (!list.isEmpty() && list.last().createdAt) _lastLoadedDate = dayOf(*list.last().createdAt);
}

void MusicLibraryController::onInit() {
    if (_started) return;
    _started = true;
    QPointer self(this);
    // The player's start-up runs once for the process; playing waits for nothing else here.
    platform::fireAndForget(player().onInit(), kTag);
    platform::fireAndForget(syncCurrentAvatarFromHomeController(true, true), kTag);
    if (!SignedInUser::uid().isEmpty()) setupRealtimeForUser();
    bindPlaylists(trimmedOrNone(SignedInUser::uid()));
    bindAvatarListener();
    if (platform::cloud::CloudAuth *auth = AppCloud::auth()) {
        _authSubscription = auth->authStateChanges([self](const std::optional<platform::cloud::CloudUser> &user) {
            if (!self) return;
            // If the listener reports the user already bound above, bindPlaylists sees the same
            // uid and leaves the subscriptions alone.
            self->bindPlaylists(user ? trimmedOrNone(user->uid) : std::nullopt);
            // Covers a sign-in after start-up. Once the library stream runs, further reports of a
            // user change only the playlists.
            if (user && !self->_realtimeStarted) {
                self->setupRealtimeForUser();
                self->bindAvatarListener();
                platform::fireAndForget(self->syncCurrentAvatarFromHomeController(true, false), kTag);
            }
        });
    }
}

void MusicLibraryController::setupRealtimeForUser() {
    if (_realtimeStarted) return;
    QPointer self(this);
    try {
        // The loading state shows only when there are no cached songs to fill the screen. The
        // first list or a stream error ends it.
        setLoading(!MusicService::hasCachedTracks());
        _librarySubscription = MusicService::watchUserMusic(
            [self](const QList<MusicTrack> &list) {
                if (self) self->applyLibraryList(list);
            },
            [self](std::exception_ptr) {
                if (self) self->setLoading(false);
            });
        _optimisticConnection = connect(&MusicService::instance(), &MusicService::optimisticUpdates, this,
                                        &MusicLibraryController::applyOptimisticList);
        // Set last, so that an exception above leaves it false and a later sign-in tries again.
        _realtimeStarted = true;
    } catch (const std::exception &e) {
        qDebug().noquote() << kTag << "live library not started:" << e.what();
        setLoading(false);
    }
}

// Returns true when the list was taken over, false when it repeats the last one of its source.
// Each source passes its own last signature, so the two streams do not count as repeats of each
// other.
bool MusicLibraryController::_adoptList(const QList<MusicTrack> &list, std::optional<QString> &last) {
    setLoading(false);
    const QString signature = librarySignature(list);
    // Before the first list last holds nothing and equals no signature, so even an empty first
    // list is taken over.
    if (signature == last) {
        // The signature leaves plays out, yet a stored play is news: without this the rows
        // kept the count of whichever list came first and fell back at the next one.
        if (takePlaysFrom(list)) emit tracksChanged();
        return false;
    }
    last = signature;
    _tracks = list;
    // Has to run before the filter, which copies the rows: a play restored afterwards would be
    // missing from _avatarTracks.
    keepPlayOfCurrentTrack(_tracks);
    completeCurrentTrack(_tracks);
    filterTracksByAvatar();
    return true;
}

void MusicLibraryController::completeCurrentTrack(const QList<MusicTrack> &list) const {
    // The player keeps no lyrics of the track it restores at start-up: without the library's
    // record its panel would time the lines from the file's bare text.
    const std::optional<MusicTrack> &current = player().currentTrack();
    // A current track that has either kind of lyrics is left alone.
    if (!current || current->lyricsLrc.value_or(QString()) != QString() || current->lyricsPlain.value_or(QString()) != QString()) return;
    for (const MusicTrack &t : list)
        if (isSameTrack(t, *current) && t.url == current->url &&
            (!t.lyricsLrc.value_or(QString()).isEmpty() || !t.lyricsPlain.value_or(QString()).isEmpty())) {
            MusicTrack fuller = t;
            // The player's own count is kept where it has one, as it may be ahead of the stored
            // one.
            fuller.playCount = current->playCount ? current->playCount : t.playCount;
            player().refreshCurrentTrack(fuller);
            return;
        }
}

// Raises a lower count and never reduces one: with 8 plays shown by the player, a row at 7 becomes
// 8 and a row at 9 stays. Returns whether a row changed.
bool MusicLibraryController::keepPlayOfCurrentTrack(QList<MusicTrack> &list) const {
    // The song playing shows its play at once; its stored count catches up once the play
    // qualifies, so a list read in between must not take that play back.
    const std::optional<MusicTrack> &current = player().currentTrack();
    if (!current || !current->playCount) return false;
    bool changed = false;
    for (MusicTrack &t : list)
        if (isSameTrack(t, *current) && t.playCount.value_or(0) < *current->playCount) {
            t.playCount = current->playCount;
            if (current->lastPlayed) t.lastPlayed = current->lastPlayed;
            changed = true;
        }
    return changed;
}

// Copies counts and play times from the list onto the rows already held, leaving the rest of each
// row as it is. Returns whether anything changed, so that the caller signals only then.
bool MusicLibraryController::takePlaysFrom(const QList<MusicTrack> &list) {
    bool changed = false;
    const auto take = [&](QList<MusicTrack> &rows) {
        for (MusicTrack &row : rows)
            for (const MusicTrack &t : list)
                if (isSameTrack(row, t)) {
                    if (row.playCount != t.playCount || row.lastPlayed != t.lastPlayed) {
                        row.playCount = t.playCount;
                        row.lastPlayed = t.lastPlayed;
                        changed = true;
                    }
                    break;
                }
        // The copied count may lag behind the song now playing, so that song's row is raised
        // again.
        changed |= keepPlayOfCurrentTrack(rows);
    };
    take(_tracks);
    take(_avatarTracks);
    return changed;
}

void MusicLibraryController::applyLibraryList(const QList<MusicTrack> &list) {
    if (!_adoptList(list, _lastStreamSignature)) return;
    // The liked ids are asked for once per controller; the flag is shared with
    // applyMergedSnapshotFromMusicService, whichever comes first.
    if (!_likedIdsRequested) {
        _likedIdsRequested = true;
        platform::fireAndForget(refreshUserLikedPublishedMusicIds(), kTag);
    }
    setCursorFrom(list);
    preResolveUrls(list);
    prefetchArtworkForTracks(list);
}

// Placeholder lists replace the rows as the library's do, but they do not move the paging cursor
// or warm addresses.
void MusicLibraryController::applyOptimisticList(const QList<MusicTrack> &list) {
    if (!_adoptList(list, _lastOptimisticSignature)) return;
    prefetchArtworkForTracks(list);
}

// Takes the service's merged list as it stands, without a signature check, so each call replaces
// the rows and signals.
void MusicLibraryController::applyMergedSnapshotFromMusicService() {
    const QList<MusicTrack> list = MusicService::mergedLibrarySnapshot();
    setLoading(false);
    if (list.isEmpty()) {
        _tracks.clear();
        _avatarTracks.clear();
        emit tracksChanged();
        return;
    }
    _tracks = list;
    filterTracksByAvatar();
    if (!_likedIdsRequested) {
        _likedIdsRequested = true;
        platform::fireAndForget(refreshUserLikedPublishedMusicIds(), kTag);
    }
    setCursorFrom(list);
    prefetchArtworkForTracks(list);
}

void MusicLibraryController::preResolveUrls(const QList<MusicTrack> &list) {
    QStringList urls;
    for (const MusicTrack &t : list) {
        if (!t.isReady()) continue;
        urls << t.url;
        // The limit counts ready songs; those still generating are passed over and use none of it.
        if (urls.size() >= PreResolveLimit) break;
    }
    // Warms the service's memo only, so that a later play starts at once.
    for (const QString &url : urls) platform::fireAndForget(MusicService::ensurePlayableUrl(url), kTag);
}

void MusicLibraryController::prefetchArtworkForTracks(const QList<MusicTrack> &list) {
    QList<MusicTrack> candidates;
    // Looks for embedded pictures only in finished songs that have an address and neither an
    // artwork address nor picture bytes yet.
    for (const MusicTrack &t : list)
        if (!t.isGenerating() && !t.url.isEmpty() && t.artworkUrl.value_or(QString()).isEmpty() && t.artworkBytes.isEmpty())
            candidates << t;
    if (candidates.isEmpty()) return;
    platform::fireAndForget(fillArtwork(QPointer(this), std::move(candidates)), kTag);
}

// Both arguments are taken by value: the coroutine outlives the call that starts it, so it needs
// its own list and a pointer that notices the controller's end.
QCoro::Task<> MusicLibraryController::fillArtwork(QPointer<MusicLibraryController> self, QList<MusicTrack> candidates) {
    auto finding = MusicService::prefetchEmbeddedArt(candidates);
    const QHash<QString, QByteArray> found = co_await std::move(finding);
    if (!self || found.isEmpty()) co_return;
    // The pictures go onto the rows held now (a newer list may have come meanwhile).
    bool any = false;
    const auto fill = [&](QList<MusicTrack> &list) {
        for (MusicTrack &t : list) {
            // A row that gained artwork during the wait keeps it.
            if (!t.artworkBytes.isEmpty() || !t.artworkUrl.value_or(QString()).isEmpty()) continue;
            const QString key = MusicService::artKeyOf(t);
            if (const auto it = found.constFind(key); it != found.constEnd()) {
                t.artworkBytes = *it;
                any = true;
            }
        }
    };
    fill(self->_tracks);
    fill(self->_avatarTracks);
    if (any) emit self->tracksChanged();
}

// May be called as often as wanted: it does nothing once bound, and without a user or a home
// controller it returns and leaves the next call to try again.
void MusicLibraryController::bindAvatarListener() {
    if (_avatarListenerBound || SignedInUser::uid().isEmpty()) return;
    auto home = platform::Registry::instance().tryFind<HomeControllerPort>();
    // The home controller sits above this area: its avatar counter is reached by name.
    auto *object = home ? dynamic_cast<QObject *>(home.get()) : nullptr;
    // The connection below is made by name at run time, so the signal is looked up first. Renaming
    // it in the home controller would still compile, but avatar changes would no longer arrive
    // here.
    if (!object || object->metaObject()->indexOfSignal("avatarVersionChanged()") < 0) return;
    disconnect(_avatarConnection);
    _avatarConnection = connect(object, SIGNAL(avatarVersionChanged()), this, SLOT(onAvatarRevision()));
    _avatarListenerBound = bool(_avatarConnection);
}

void MusicLibraryController::onAvatarRevision() {
    platform::fireAndForget(syncCurrentAvatarFromHomeController(false, true), kTag);
}

// Reads the current avatar and refilters the songs when its id or name differs. forceReload is
// passed on to the read and also makes the trending songs load again; reloadTrending decides
// whether they are looked at here at all.
QCoro::Task<> MusicLibraryController::syncCurrentAvatarFromHomeController(bool forceReload, bool reloadTrending) {
    QPointer self(this);
    // A home controller made after start-up is followed from its first use here.
    bindAvatarListener();
    auto home = platform::Registry::instance().tryFind<HomeControllerPort>();
    if (!home) co_return;
    auto reading = home->getCurrentAvatar(forceReload);
    const std::optional<Json> avatar = co_await std::move(reading);
    // When no avatar comes back, the previous one and its songs stay.
    if (!self || !avatar) co_return;
    const std::optional<QString> id = trimmedOrNone(json::optString(json::present(*avatar, "id")));
    const std::optional<QString> name = trimmedOrNone(json::optString(json::present(*avatar, "name")));
    const bool differs = id != _currentAvatarId || name != _currentAvatarName;
    _currentAvatarId = id;
    _currentAvatarName = name;
    // The second condition filters again when the avatar is unchanged but its list is empty
    // although songs are held.
    if (differs || (id && _avatarTracks.isEmpty() && !_tracks.isEmpty())) filterTracksByAvatar();
    if (differs) emit changed();
    if (reloadTrending && id) {
        const bool changedNow = differs || forceReload;
        // With the same avatar and no forced read, trending songs are loaded only if there are
        // none yet.
        if (changedNow || _trendingMusic.isEmpty()) co_await loadTrendingMusic(changedNow);
    }
}

QCoro::Task<> MusicLibraryController::loadTracks() {
    QPointer self(this);
    // The rows are filtered by avatar, so with neither an id nor a name known the avatar is read
    // first; otherwise the new page would show as empty.
    if (!trimmedOrNone(_currentAvatarId) && !trimmedOrNone(_currentAvatarName)) {
        co_await syncCurrentAvatarFromHomeController(true);
        if (!self) co_return;
    }
    // Paging starts over. If the first page turns out empty the cursor stays unset, and
    // loadMoreTracks returns at once.
    _lastLoadedDate.reset();
    _hasMoreTracks = true;
    auto listing = MusicService::listUserMusic(FirstPage, true);
    const QList<MusicTrack> page = co_await std::move(listing);
    if (!self) co_return;
    setCursorFrom(page);
    _tracks = page;
    filterTracksByAvatar();
}

QCoro::Task<> MusicLibraryController::loadMoreTracks() {
    // One page at a time: a second call during a load returns, since both would ask for the same
    // cursor.
    if (_isLoadingMore || !_hasMoreTracks || !_lastLoadedDate) co_return;
    QPointer self(this);
    _isLoadingMore = true;
    emit loadingMoreChanged();
    try {
        auto listing = MusicService::listUserMusic(MorePage, false, _lastLoadedDate);
        const QList<MusicTrack> page = co_await std::move(listing);
        if (!self) co_return;
        if (page.isEmpty()) {
            // An empty page ends paging until loadTracks resets it. A failed request does not come
            // here, so the same page can be asked for again.
            _hasMoreTracks = false;
        } else {
            setCursorFrom(page);
            _tracks.append(page);
            filterTracksByAvatar();
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << kTag << "more songs not loaded:" << e.what();
    }
    if (!self) co_return;
    _isLoadingMore = false;
    emit loadingMoreChanged();
}

// The avatar goes first because the steps after it work with its songs. Its own trending reload is
// switched off, as the forced load further down does that.
QCoro::Task<> MusicLibraryController::refreshTracks() {
    QPointer self(this);
    co_await syncCurrentAvatarFromHomeController(true, false);
    if (!self) co_return;
    co_await loadTracks();
    if (!self) co_return;
    co_await loadTrendingMusic(true);
    if (!self) co_return;
    co_await refreshUserLikedPublishedMusicIds();
}

void MusicLibraryController::setPlaylists(QList<MusicPlaylist> playlists) {
    _playlists = std::move(playlists);
    emit playlistsChanged();
}

void MusicLibraryController::setRecentlyPlayedPlaylist(std::optional<MusicPlaylist> playlist) {
    _recentlyPlayedPlaylist = std::move(playlist);
    emit playlistsChanged();
}

void MusicLibraryController::bindPlaylists(std::optional<QString> uid) {
    // Nothing to do when the same user is already bound, or when there was no user and still is
    // none.
    if (uid == _playlistsUserId && (!uid || _playlistsBound)) return;
    _playlistsUserId = uid;
    // The old subscriptions end before new ones are made, so lists of the previous user cannot
    // arrive under the new one.
    _playlistsSubscription.cancel();
    _recentlyPlayedSubscription.cancel();
    _playlistsBound = false;
    // Signing out empties both kinds of playlist and signals once.
    if (!uid) {
        _playlists.clear();
        _recentlyPlayedPlaylist.reset();
        emit playlistsChanged();
        return;
    }
    QPointer self(this);
    _playlistsSubscription = PlaylistService::watchPlaylists([self](const QList<MusicPlaylist> &list) {
        if (self) self->setPlaylists(list);
    });
    _recentlyPlayedSubscription = PlaylistService::watchRecentlyPlayedPlaylist([self](const std::optional<MusicPlaylist> &p) {
        if (!self) return;
        self->setRecentlyPlayedPlaylist(p);
        // Passes the playlist's first song on to the history, so the history hears of a new front
        // entry with each playlist update.
        if (p && !p->trackIds.isEmpty()) MusicHistory::instance().noteFront(p->trackIds.first());
    });
    _playlistsBound = true;
}

} // namespace qh
