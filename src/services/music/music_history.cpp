/*
 * Keeps the signed-in person's listening history both in the cloud database and as a loaded, paged
 * list in memory. A play goes to the front of the list at once and is then written through a queue
 * per person, while pages are read newest first behind a cursor and merged in by id. Each
 * coroutine takes the uid at its start and compares it with the list's owner after waiting, so a
 * late answer for one person can't land in another's list. reset() is the switch between persons:
 * it empties the list and swaps the running-load handle.
 */
#include "services/music/music_history.h"

#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/write_batch.h"
#include "platform/async/fire_and_forget.h"
#include "platform/time/clock.h"
#include "services/music/playlist_service.h"

namespace qh {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

QString webAddress(const std::optional<QString> &t) {
    const QString s = t.value_or(QString()).trimmed();
    return s.startsWith(QLatin1String("https://")) || s.startsWith(QLatin1String("http://")) ? s : QString();
}

QString textIn(const CloudMap &m, const char *key) {
    const CloudValue *v = m.find(QString::fromLatin1(key));
    if (!v || v->isNull()) return {};
    // A value of another kind is rendered as text rather than refused, so an odd title doesn't
    // stop a whole page from loading; only "duration_ms" is strict.
    return (v->type() == CloudValue::Type::String ? v->toString() : v->debugString()).trimmed();
}

platform::cloud::CollectionReference historyOf(platform::cloud::CloudDb &db, const QString &uid) {
    return db.collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("music_history"));
}

CloudMap historyDoc(const MusicHistoryEntry &e) {
    CloudMap m{{QStringLiteral("title"), e.title},
               {QStringLiteral("artist"), e.artist},
               {QStringLiteral("artwork_url"), e.artworkUrl},
               {QStringLiteral("music_url"), e.musicUrl}};
    if (e.durationMs) m.insert(QStringLiteral("duration_ms"), *e.durationMs);
    // The server's clock sets the stored order, whatever this computer's clock says. The entry
    // already in the list keeps its local time until it is read again.
    m.insert(QStringLiteral("played_at"), CloudValue::serverTimestamp());
    return m;
}

} // namespace

MusicHistoryEntry MusicHistoryEntry::fromTrack(const QString &id, const MusicTrack &t, platform::Timestamp playedAt) {
    MusicHistoryEntry e;
    e.id = id;
    const QString title = t.title.value_or(QString()).trimmed();
    // A title of blanks only counts as missing, and the track's name takes its place.
    e.title = title.isEmpty() ? t.name : title;
    e.artist = t.artist().value_or(QString()).trimmed();
    e.artworkUrl = webAddress(t.artworkUrl);
    e.musicUrl = webAddress(t.url);
    e.durationMs = t.durationMs;
    e.playedAt = playedAt;
    return e;
}

// For a document that doesn't exist, the entry has its id, empty texts and the present moment as
// playedAt; fetchFront checks for existence before it uses one.
MusicHistoryEntry MusicHistoryEntry::fromDoc(const platform::cloud::DocumentSnapshot &doc) {
    const CloudMap data = doc.exists() ? doc.data() : CloudMap();
    MusicHistoryEntry e;
    e.id = doc.id();
    e.title = textIn(data, "title");
    e.artist = textIn(data, "artist");
    e.artworkUrl = textIn(data, "artwork_url");
    e.musicUrl = textIn(data, "music_url");
    if (const CloudValue *d = data.find(QStringLiteral("duration_ms")); d && !d->isNull()) {
        if (!d->isNumber()) throw MusicTrack::FormatError("\"duration_ms\" is not a number");
        e.durationMs = d->toInt();
    }
    const CloudValue *at = data.find(QStringLiteral("played_at"));
    e.playedAt = at && at->type() == CloudValue::Type::Timestamp ? at->toTimestamp() : platform::now();
    return e;
}

MusicTrack MusicHistoryEntry::toTrack() const {
    MusicTrack t;
    t.name = title.isEmpty() ? QStringLiteral("Untitled") : title;
    if (!title.isEmpty()) t.title = title;
    t.url = musicUrl;
    // Without a web address the id stands in, so the path still tells songs apart.
    t.path = musicUrl.isEmpty() ? id : musicUrl;
    if (!artworkUrl.isEmpty()) t.artworkUrl = artworkUrl;
    if (!artist.isEmpty()) t.rawArtist = artist;
    t.durationMs = durationMs;
    // idFor looks at musicId first, so replaying a song from the history leads back to the same
    // document instead of adding a second one.
    t.musicId = id;
    t.status = QStringLiteral("completed");
    return t;
}

MusicHistory &MusicHistory::instance() {
    // Never deleted, so coroutines that hold `this` don't outlive it at exit.
    static MusicHistory *history = new MusicHistory;
    return *history;
}

std::optional<QString> MusicHistory::idFor(const MusicTrack &track) {
    // The first usable id wins: musicId "a/b" with globalMusicId " g7 " gives "g7".
    for (const auto &candidate : {track.musicId, track.globalMusicId}) {
        const QString id = candidate.value_or(QString()).trimmed();
        if (!id.isEmpty() && !id.contains(u'/')) return id;
    }
    return std::nullopt;
}

void MusicHistory::putFirst(const MusicHistoryEntry &entry) {
    // Removing before prepending keeps one entry per id, the rule that page() also keeps when it
    // appends.
    _entries.removeIf([&](const MusicHistoryEntry &e) { return e.id == entry.id; });
    _entries.prepend(entry);
    emit entriesChanged();
}

QCoro::Task<> MusicHistory::record(MusicTrack track) {
    const QString uid = SignedInUser::uid();
    const std::optional<QString> id = idFor(track);
    platform::cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !id || !db) co_return;
    const MusicHistoryEntry entry = MusicHistoryEntry::fromTrack(*id, track, platform::now());
    // Shown before the write and not taken back if the commit fails. Skipped when the loaded list
    // belongs to somebody else or nothing has been loaded yet.
    if (_userId == uid) putFirst(entry);
    // The read of the recently played ids and the batch that rewrites them run in turn for one
    // person: a play recorded meanwhile would otherwise drop from the front.
    std::shared_ptr<platform::SerialChain> &chain = _chains[uid];
    // reset() leaves the chains alone, so a person who signs out and back in still queues behind
    // their own earlier writes.
    if (!chain) chain = std::make_shared<platform::SerialChain>();
    // Everything is captured by value, since this may start only after earlier plays are written,
    // when record's caller has moved on and perhaps another person has signed in.
    auto writing = chain->run([uid, id = *id, entry, db]() -> QCoro::Task<> {
        auto reading = PlaylistService::recentlyPlayedIds();
        const std::optional<QStringList> current = co_await std::move(reading);
        platform::cloud::WriteBatch batch = db->batch();
        PlaylistService::putRecentlyPlayed(batch, uid, current, id);
        // In the same batch as the playlist change, so the two are committed together.
        batch.set(historyOf(*db, uid).doc(id), historyDoc(entry));
        co_await batch.commit();
    });
    co_await std::move(writing);
}

void MusicHistory::reset(const QString &uid) {
    _userId = uid;
    _cursor.reset();
    _running = std::make_shared<platform::SharedTask<>>();
    _pendingFront.reset();
    _entries.clear();
    _hasMore = true;
    // Needed here because a page still running for the previous person no longer matches _userId
    // and so won't clear the flag itself.
    setLoading(false);
    emit entriesChanged();
}

void MusicHistory::setLoading(bool loading) {
    if (_loading == loading) return;
    _loading = loading;
    emit loadingChanged();
}

QCoro::Task<> MusicHistory::runPage(QString uid, bool replace) {
    // Held here: a reset meanwhile gives the next person a flight of their own.
    const std::shared_ptr<platform::SharedTask<>> flight = _running;
    // When a load is already running, this call only waits for it, and its own uid and replace are
    // not used.
    auto loading = flight->run([this, uid, replace] { return page(uid, replace); });
    co_await std::move(loading);
}

QCoro::Task<> MusicHistory::loadFirst(bool force) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        reset(QString());
        // reset() has stored an empty uid; clearing it makes userId() report no owner and stops
        // loadMore and noteFront early.
        _userId.reset();
        co_return;
    }
    if (_userId == uid && _running->isRunning()) {
        co_await runPage(uid, false);  // joins the running load
        co_return;
    }
    // An empty list with _hasMore false is a history known to be empty, so it isn't read again
    // unless forced.
    if (!force && _userId == uid && (!_entries.isEmpty() || !_hasMore)) co_return;
    if (_userId == uid && !_entries.isEmpty()) {
        // A forced reload keeps the old list in view until the new first page replaces it.
        co_await runPage(uid, true);
        co_return;
    }
    reset(uid);
    co_await runPage(uid, false);
}

QCoro::Task<> MusicHistory::loadMore() {
    if (_userId && _running->isRunning()) {
        co_await runPage(*_userId, false);  // joins the running load
        co_return;
    }
    if (!_userId || !_hasMore) co_return;
    co_await runPage(*_userId, false);
}

void MusicHistory::noteFront(const QString &id) {
    if (!_userId || id.isEmpty() || id.contains(u'/')) return;
    // Nothing to do when the song is already on top or its read is under way.
    if ((!_entries.isEmpty() && _entries.first().id == id) || _pendingFront == id) return;
    platform::fireAndForget(fetchFront(*_userId, id), QStringLiteral("[music_history]"));
}

QCoro::Task<> MusicHistory::fetchFront(QString uid, QString id) {
    _pendingFront = id;
    try {
        if (platform::cloud::CloudDb *db = AppCloud::db()) {
            auto reading = historyOf(*db, uid).doc(id).get();
            const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
            // The person may have changed during the read, in which case the document is dropped.
            if (_userId == uid && doc.exists()) putFirst(MusicHistoryEntry::fromDoc(doc));
        }
    } catch (const std::exception &) {
        // The list stays as it is.
    }
    // A later call may have put its own id here: if A is being read and B is asked for, A's end
    // must leave B's mark in place.
    if (_pendingFront == id) _pendingFront.reset();
}

QCoro::Task<> MusicHistory::page(QString uid, bool replace) {
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return;
    setLoading(true);
    try {
        platform::cloud::Query query = historyOf(*db, uid).orderBy(QStringLiteral("played_at"), platform::cloud::Direction::Descending).limit(PageSize);
        // Without a cursor this is the first page; a replacing load ignores the cursor and starts
        // from the top.
        if (!replace && _cursor) query = query.startAfter(*_cursor);
        auto reading = query.get();
        const platform::cloud::QuerySnapshot docs = co_await std::move(reading);
        if (_userId == uid) {
            QList<MusicHistoryEntry> got;
            // Collected apart first, so a document that throws leaves the list, the cursor and
            // _hasMore untouched.
            for (const platform::cloud::DocumentSnapshot &d : docs.docs()) got.append(MusicHistoryEntry::fromDoc(d));
            // An empty page keeps the former cursor. After a replacing load the cursor stands at
            // the end of the first page again, in step with the shortened list.
            if (!docs.docs().empty()) _cursor = std::make_shared<platform::cloud::DocumentSnapshot>(docs.docs().back());
            if (replace) {
                _entries = got;
            } else {
                // putFirst may already have brought in a song that this page also holds, so known
                // ids are skipped and the copy in front stays.
                for (const MusicHistoryEntry &e : got)
                    if (std::none_of(_entries.cbegin(), _entries.cend(), [&](const MusicHistoryEntry &x) { return x.id == e.id; }))
                        _entries.append(e);
            }
            // 20 documents mean there may be more, 19 mean the end. With exactly 40 stored, a
            // third, empty page is what turns this false.
            _hasMore = int(docs.docs().size()) == PageSize;
            // Done before the list is announced: a view rebuilt on it shows no spinner.
            setLoading(false);
            emit entriesChanged();
        }
    } catch (const std::exception &) {
        // The list and hasMore stay as they were.
    }
    // Covers the failed load; after a success the flag is already false and setLoading emits
    // nothing.
    if (_userId == uid) setLoading(false);
}

} // namespace qh
