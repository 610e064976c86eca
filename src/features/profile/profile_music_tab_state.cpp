/*
 * Keeps the songs shown on an avatar's profile and grows the list page by page, newest first.
 * startOver() fills it from the screen cache or starts loadMoreMusic(), which awaits readPage()
 * and then starts side reads for fresh counts and embedded covers; cards() joins these for the
 * view. Each start over raises _generation, so a page that comes back under an older number is
 * dropped, and _alive stops coroutines that outlast the object. _loading keeps page reads from
 * overlapping, so a current read must clear it however it ends.
 */
#include "features/profile/profile_music_tab_state.h"

#include <QDebug>
#include <algorithm>
#include "base/cloud/app_cloud.h"
#include "features/music/music_library_controller.h"
#include "features/profile/profile_screen_state.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "features/music/music_artwork_state.h"
#include "services/music/music_service.h"
#include "services/music/music_track.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

QDebug musicTabLine() { return qDebug().noquote(); }

// Strict on purpose of type: anything but a string gives an empty text, so a song whose musicUrl
// is a number counts as unplayable.
QString musicTabText(const cloud::CloudMap &data, const char *key) {
    const cloud::CloudValue *v = data.find(QString::fromLatin1(key));
    return v && v->type() == cloud::CloudValue::Type::String ? v->toString() : QString();
}

// Card texts are read leniently: a number or a flag shows as its text form.
QString musicTabLenient(const cloud::CloudMap &data, const char *key) {
    const cloud::CloudValue *v = data.find(QString::fromLatin1(key));
    if (!v || v->isNull()) return {};
    if (v->type() == cloud::CloudValue::Type::String) return v->toString();
    const Json j = cloud::toJson(*v);
    return json::text(&j);
}

bool musicTabPlayable(const cloud::CloudMap &data) { return !musicTabText(data, "musicUrl").trimmed().isEmpty(); }

cloud::Query musicTabSongs(const QString &avatarId) {
    return AppCloud::db()->collection(QStringLiteral("music")).where(cloud::FieldPath(QStringLiteral("avatarId")), QStringLiteral("=="),
                                                                     cloud::CloudValue(avatarId));
}

// Either sign is enough: the error code, or the word "index" in the message in any letter case.
// readPage() passes other errors on to its caller.
bool missingIndex(const cloud::CloudException &e) {
    return e.code() == cloud::codes::FailedPrecondition || e.message().toLower().contains(QLatin1String("index"));
}

} // namespace

ProfileScreenCache &ProfileScreenCache::instance() {
    static ProfileScreenCache cache;
    return cache;
}

// Hands out a copy, so the caller's entry stays valid when the cache is changed or cleared
// afterwards.
std::optional<ProfileScreenCache::Entry> ProfileScreenCache::find(const QString &avatarId) const {
    const auto it = _entries.constFind(avatarId);
    if (it == _entries.constEnd()) return std::nullopt;
    return *it;
}

void ProfileScreenCache::clearAll() {
    _entries.clear();
    qDebug().noquote() << QStringLiteral("🧹 ProfileScreenCache: All caches cleared");
}

ProfileMusicTabState::ProfileMusicTabState(QObject *parent) : QObject(parent) {}

// Running coroutines hold their own shared pointer to this flag, so they can still read it after
// the object is gone and must do so before touching a member.
ProfileMusicTabState::~ProfileMusicTabState() { *_alive = false; }

void ProfileMusicTabState::componentComplete() {
    // Until this is set, setAvatarId() only stores the id, so setting it while the component is
    // being built starts no read.
    _started = true;
    // A profile opened anew reads its songs afresh; the cache serves only switches in place.
    musicTabLine() << QStringLiteral("🎵 [PROFILE_MUSIC] Invalidating stale cache for: ") + _avatarId;
    // Must come before startOver(), which would otherwise find the old entry and show it without
    // reading.
    ProfileScreenCache::instance().remove(_avatarId);
    startOver();
}

void ProfileMusicTabState::setAvatarId(const QString &id) {
    if (id == _avatarId) return;
    if (_started) musicTabLine() << QStringLiteral("🎵 [PROFILE_MUSIC] Avatar changed from ") + _avatarId + QStringLiteral(" to ") + id;
    _avatarId = id;
    emit inputsChanged();
    if (_started) startOver();
}

void ProfileMusicTabState::startOver() {
    // A page read still under way now holds an older number and returns without changing the list.
    ++_generation;
    // That older read leaves without clearing the flag, so it is cleared here. Left true, it would
    // make loadMoreMusic() below return at once.
    _loading = false;
    if (const auto cached = ProfileScreenCache::instance().find(_avatarId)) {
        _shown = cached->songs;
        _cursor = cached->cursor;
        _hasMore = cached->hasMore;
        // The cache entry holds no counts, so they are asked for here, for songs this object has
        // not asked about yet.
        readStats();
        emit changed();
        return;
    }
    _shown.clear();
    _cursor.reset();
    // loadMoreMusic() returns at once when this is false, as it may be after the previous avatar's
    // last page.
    _hasMore = true;
    emit changed();
    platform::fireAndForget(loadMoreMusic(), QStringLiteral("[PROFILE_MUSIC] load"));
}

QString ProfileMusicTabState::view() const {
    if (_avatarId.isEmpty()) return QStringLiteral("noAvatar");
    // A first read that failed leaves "No music yet", not a placeholder that never ends.
    if (_shown.isEmpty()) return _loading ? QStringLiteral("placeholder") : QStringLiteral("empty");
    return QStringLiteral("grid");
}

QVariantList ProfileMusicTabState::cards() const {
    QVariantList out;
    for (const cloud::DocumentSnapshot &doc : _shown) {
        const Json listed = cloud::toJson(doc.data());
        // Gives none both for a song never asked about and for one whose read is pending or
        // failed; all of these fall back to the listed document.
        const auto fresh = _stats.value(doc.id());
        const Json read = fresh ? cloud::toJson(*fresh) : Json::object();
        // The fresh document's count, else the listed one (still out, failed or absent).
        const auto count = [&](const char *key) {
            return ProfileScreenState::formatCount(ProfileScreenState::asInt(json::member(read, key), ProfileScreenState::asInt(json::member(listed, key))));
        };
        const QString title = musicTabLenient(doc.data(), "title");
        out << QVariantMap{{QStringLiteral("id"), doc.id()},
                           {QStringLiteral("title"), title.isEmpty() ? QStringLiteral("Untitled") : title},
                           {QStringLiteral("artist"), musicTabLenient(doc.data(), "artist")},
                           {QStringLiteral("artworkUrl"), coverOf(doc.data())},
                           {QStringLiteral("views"), count("viewCount")},
                           {QStringLiteral("likes"), count("likeCount")}};
    }
    return out;
}

void ProfileMusicTabState::scrolled(qreal offset, qreal maximum) {
    // With a maximum of 1000, nothing is read before offset 800. A maximum of 0 has to be turned
    // away on its own, since offset 0 would pass the 0.8 test.
    if (maximum <= 0 || offset < 0.8 * maximum || _loading || !_hasMore) return;
    platform::fireAndForget(loadMoreMusic(), QStringLiteral("[PROFILE_MUSIC] more"));
}

QCoro::Task<> ProfileMusicTabState::loadMoreMusic() {
    if (_loading || !_hasMore || !*_alive) co_return;
    if (_avatarId.isEmpty()) {
        musicTabLine() << QStringLiteral("🔴 [PROFILE_MUSIC] Avatar ID is empty, cannot load music");
        co_return;
    }
    // These copies are taken before the first co_await, as afterwards the object may be gone or
    // may show another avatar.
    const std::shared_ptr<bool> alive = _alive;
    const int generation = _generation;
    const QString avatarId = _avatarId;
    // Set before the read suspends, so a scroll event that arrives meanwhile is turned away.
    _loading = true;
    emit changed();
    musicTabLine() << QStringLiteral("[PROFILE_MUSIC] Loading music for avatar: ") + avatarId;
    int added = 0;
    try {
        added = co_await readPage(generation);
        // The alive test must come first: _generation is a member and may be read only while the
        // object exists.
        if (!*alive || generation != _generation) co_return;
        if (added < 0) co_return;  // an empty page: nothing cached
        // Keyed by the avatar's id: two avatars of one name keep lists of their own.
        ProfileScreenCache::instance().put(avatarId, ProfileScreenCache::Entry{_shown, _cursor, _hasMore});
        musicTabLine() << QStringLiteral("[PROFILE_MUSIC] Added ") + QString::number(added) + QStringLiteral(", total ") +
                              QString::number(_shown.size());
    } catch (const std::exception &e) {
        musicTabLine() << QStringLiteral("[PROFILE_MUSIC] Error loading music: ") + QString::fromUtf8(e.what());
        if (!*alive || generation != _generation) co_return;
        // _hasMore and _cursor are left as they were, so a later scroll asks for the same page
        // again.
        _loading = false;
        emit changed();
        co_return;
    }
    readStats();
    readCovers();
    emit changed();
    // A page of nothing but unplayable songs adds no cards, so the next one is read at once.
    // readPage() has already cleared _loading, which lets this call through, and the chain ends at
    // the first playable song or when _hasMore turns false.
    if (added == 0 && _hasMore) co_await loadMoreMusic();
}

// Nothing is awaited here, because cards() calls this for each song. One without art at hand gets
// an empty text, and readCovers() emits changed() when it finds some, so that the cards are built
// again.
QString ProfileMusicTabState::coverOf(const cloud::CloudMap &data) {
    if (const QString url = musicTabLenient(data, "artworkUrl"); !url.isEmpty()) return url;
    // A song made here carries its cover inside the audio file, as the library shows it.
    MusicTrack song;
    song.url = song.path = musicTabText(data, "musicUrl");
    if (song.url.isEmpty()) return {};
    const std::optional<QByteArray> art = MusicService::artFromMemory(MusicService::artKeyOf(song));
    return art && !art->isEmpty() ? MusicArtworkState::dataUrlOf(*art) : QString();
}

void ProfileMusicTabState::readCovers() {
    QList<MusicTrack> wanted;
    for (const cloud::DocumentSnapshot &doc : _shown) {
        if (!musicTabLenient(doc.data(), "artworkUrl").isEmpty() || _coversAsked.contains(doc.id())) continue;
        // Marked before the link is checked and before the read, so this object asks for a song's
        // cover at most once, even if the read fails.
        _coversAsked.insert(doc.id());
        MusicTrack song;
        song.url = song.path = musicTabText(doc.data(), "musicUrl");
        if (!song.url.isEmpty()) wanted << song;
    }
    if (wanted.isEmpty()) return;
    const std::shared_ptr<bool> alive = _alive;
    // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
    // into the coroutine's frame, while captures would vanish with the lambda object when
    // readCovers() returns.
    auto reading = [](ProfileMusicTabState *self, std::shared_ptr<bool> alive, QList<MusicTrack> songs) -> QCoro::Task<> {
        const QHash<QString, QByteArray> found = co_await MusicService::prefetchEmbeddedArt(std::move(songs));
        // self may dangle by now, so the flag is tested before it is used.
        if (*alive && !found.isEmpty()) emit self->changed();
    };
    platform::fireAndForget(reading(this, alive, std::move(wanted)), QStringLiteral("[PROFILE_MUSIC] covers"));
}

void ProfileMusicTabState::readStats() {
    for (const cloud::DocumentSnapshot &doc : _shown) {
        if (_stats.contains(doc.id())) continue;
        // The empty entry marks the song as asked while its read is pending. It stays after a
        // failure, so later pages do not ask again.
        _stats.insert(doc.id(), std::nullopt);
        platform::fireAndForget(readStatsOf(doc.id()), QStringLiteral("[PROFILE_MUSIC] stats"));
    }
}

// The id is taken by value, since the coroutine runs on after readStats() has returned.
QCoro::Task<> ProfileMusicTabState::readStatsOf(QString songId) {
    const std::shared_ptr<bool> alive = _alive;
    cloud::DocumentSnapshot doc;
    try {
        doc = co_await AppCloud::db()->collection(QStringLiteral("music")).doc(songId).get();
    } catch (const std::exception &e) {
        musicTabLine() << QStringLiteral("[PROFILE_MUSIC] Could not read the counts of ") + songId + QStringLiteral(": ") + QString::fromUtf8(e.what());
        co_return;
    }
    // No generation test is needed: counts are stored by song id and stay right when the avatar
    // has changed. A document that no longer exists keeps its empty entry.
    if (!*alive || !doc.exists()) co_return;
    _stats.insert(songId, doc.data());
    emit changed();
}

// The number of songs added, or -1 for an empty ordered page.
QCoro::Task<int> ProfileMusicTabState::readPage(int generation) {
    const std::shared_ptr<bool> alive = _alive;
    const QString avatarId = _avatarId;
    try {
        cloud::Query query = musicTabSongs(avatarId).orderBy(cloud::FieldPath(QStringLiteral("createdAt")), cloud::Direction::Descending).limit(PageSize);
        // Without a cursor the query starts at the newest song; with one it goes on just after the
        // last document read.
        if (_cursor) query = query.startAfter(*_cursor);
        const cloud::QuerySnapshot page = co_await query.get();
        // The 0 is not taken for an empty page, because loadMoreMusic() makes the same test before
        // it looks at the number.
        if (!*alive || generation != _generation) co_return 0;
        // Reached for an avatar without songs, and also when the songs fill the last page exactly,
        // since a full page leaves _hasMore true. The caller stops at -1, so changed() is emitted
        // here.
        if (page.docs().empty()) {
            _hasMore = false;
            _loading = false;
            emit changed();
            co_return -1;
        }
        QList<cloud::DocumentSnapshot> playable;
        for (const cloud::DocumentSnapshot &doc : page.docs())
            if (musicTabPlayable(doc.data())) playable << doc;
        _shown = merged(_shown, playable);
        // Taken from the whole page and not from the playable songs, so that unplayable ones at
        // its end are passed over instead of being read again.
        _cursor = page.docs().back();
        // Counts unplayable documents too: only a page shorter than PageSize proves that the end
        // was reached.
        _hasMore = page.size() == PageSize;
        _loading = false;
        const int n = int(playable.size());
        co_return n;
    } catch (const cloud::CloudException &e) {
        // Rethrown errors end in the catch of loadMoreMusic(), which clears _loading.
        if (!missingIndex(e)) throw;
    }
    // The second attempt stands outside the handler because C++ allows no co_await inside a catch
    // block.
    musicTabLine() << QStringLiteral("[PROFILE_MUSIC] Index missing: sorting on this computer");
    // Asked without orderBy, so it does not need the index that was missing. At most FallbackLimit
    // songs can be reached this way.
    const cloud::QuerySnapshot all = co_await musicTabSongs(avatarId).limit(FallbackLimit).get();
    if (!*alive || generation != _generation) co_return 0;
    QList<cloud::DocumentSnapshot> playable;
    for (const cloud::DocumentSnapshot &doc : all.docs())
        if (musicTabPlayable(doc.data())) playable << doc;
    const QList<cloud::DocumentSnapshot> sorted = sortedByDate(playable);
    // The number of songs shown serves as the offset: with 20 shown, the next part starts at index
    // 20, the 21st song. An offset past the end gives an empty list.
    const QList<cloud::DocumentSnapshot> next = sorted.mid(_shown.size(), PageSize);
    _shown = merged(_shown, next);
    // With no cursor, the next load tries the ordered query from the top again; merged() then
    // replaces songs already shown instead of doubling them.
    _cursor.reset();
    _hasMore = _shown.size() < sorted.size();
    _loading = false;
    const int n = int(next.size());
    co_return n;
}

std::optional<platform::Timestamp> ProfileMusicTabState::songDate(const cloud::CloudMap &data) {
    for (const char *key : {"createdAt", "publishedAt", "updatedAt"}) {
        const cloud::CloudValue *v = data.find(QString::fromLatin1(key));
        // Only an absent or null field lets the next one be tried.
        if (!v || v->isNull()) continue;
        if (v->type() == cloud::CloudValue::Type::Timestamp) return v->toTimestamp();
        if (v->type() == cloud::CloudValue::Type::String) {
            const QDateTime at = QDateTime::fromString(v->toString(), Qt::ISODateWithMs);
            if (at.isValid()) return platform::Timestamp::fromDateTime(at);
        }
        // A field that is present but unreadable ends the search: a createdAt of "soon" gives no
        // date even when updatedAt holds a good one.
        return std::nullopt;
    }
    return std::nullopt;
}

QList<cloud::DocumentSnapshot> ProfileMusicTabState::sortedByDate(QList<cloud::DocumentSnapshot> songs) {
    std::stable_sort(songs.begin(), songs.end(), [](const cloud::DocumentSnapshot &a, const cloud::DocumentSnapshot &b) {
        const auto da = songDate(a.data());
        const auto db = songDate(b.data());
        // Dated songs go before undated ones. Two undated songs compare as equal, which keeps the
        // ordering valid for the sort, and the stable sort leaves them in their given order.
        if (!da || !db) return da.has_value() && !db.has_value();
        return da->micros() > db->micros();
    });
    return songs;
}

QList<cloud::DocumentSnapshot> ProfileMusicTabState::merged(const QList<cloud::DocumentSnapshot> &existing,
                                                           const QList<cloud::DocumentSnapshot> &incoming) {
    QList<cloud::DocumentSnapshot> out;
    // Maps a song's id to its index in out, so a repeated song is overwritten in its place.
    // Existing A, B and incoming B, C give A, the newer B, C before sorting.
    QHash<QString, qsizetype> at;
    for (const auto *list : {&existing, &incoming}) {
        for (const cloud::DocumentSnapshot &doc : *list) {
            const auto it = at.constFind(doc.id());
            if (it != at.constEnd()) out[*it] = doc;
            else {
                at.insert(doc.id(), out.size());
                out << doc;
            }
        }
    }
    // Sorted again as a whole, because a replaced song may carry a different date.
    return sortedByDate(out);
}

void ProfileMusicTabState::play(const QString &songId) {
    const auto it = std::find_if(_shown.cbegin(), _shown.cend(), [&](const cloud::DocumentSnapshot &d) { return d.id() == songId; });
    // Only songs in the current list can be played; an id that has left it, say after a change of
    // avatar, is ignored without a notice.
    if (it == _shown.cend()) return;
    const cloud::CloudMap &data = it->data();
    const QString url = musicTabText(data, "musicUrl");
    if (url.isEmpty()) {
        emit notice(QStringLiteral("Error"), QStringLiteral("Music file not available"));
        return;
    }
    try {
        // Turns an empty text into none, so the track's optional fields are either unset or hold
        // real text.
        auto nonEmpty = [&](const char *key) -> std::optional<QString> {
            const QString v = musicTabLenient(data, key);
            return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
        };
        MusicTrack track;
        const QString title = musicTabLenient(data, "title");
        track.name = title.isEmpty() ? QStringLiteral("Unknown Track") : title;
        track.title = track.name;
        track.url = track.path = url;
        track.artworkUrl = nonEmpty("artworkUrl");
        track.rawArtist = nonEmpty("artist");
        track.style = nonEmpty("style");
        track.mood = nonEmpty("mood");
        track.creatorId = nonEmpty("creatorId");
        const Json j = cloud::toJson(data);
        // durationMs wins whenever the key is present, and duration is read only without it. A
        // result below 1 leaves the track's length unset.
        const qint64 duration = ProfileScreenState::asInt(json::member(j, "durationMs") ? json::member(j, "durationMs") : json::member(j, "duration"));
        if (duration >= 1) track.durationMs = duration;
        track.musicId = track.globalMusicId = songId;
        track.isPublished = true;
        MusicLibraryController &music = MusicLibraryController::getOrCreate();
        // Playback is started without being awaited, so the catch below covers building the track
        // and getting the controller, not what happens later during play.
        platform::fireAndForget(music.play(track), QStringLiteral("[PROFILE_MUSIC] play"));
    } catch (const std::exception &e) {
        musicTabLine() << QStringLiteral("Error playing music: ") + QString::fromUtf8(e.what());
        emit notice(QStringLiteral("Error"), QStringLiteral("Could not play track. Please try again."));
    }
}

} // namespace qh
