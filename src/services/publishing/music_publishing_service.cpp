/*
 * Publishes a person's song in three steps: a document in the shared "music" collection, an entry
 * in the recommendation index reached over HTTP, and published marks on the song inside the
 * person's own day document. The index steps log their failures and let the work go on, while the
 * database steps throw Error, with each wrapping level adding its own words. The day document is
 * looked for under a hint first and by a scan after that, then changed in a transaction that looks
 * the song up again. No state is kept here between calls.
 */
#include "services/publishing/music_publishing_service.h"

#include <QTextStream>
#include <QUrl>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "base/http/api_client.h"
#include "core/signed_in_user.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/transaction.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

// The publishing steps report on standard output.
void publishLine(const QString &line) {
    // Qt::endl flushes as well as ending the line, so a step shows at once even when the next one
    // waits long on the network.
    QTextStream out(stdout);
    out << line << Qt::endl;
}

// Read as UTF-8 because Error builds its text with toStdString, which writes UTF-8; letters
// outside ASCII therefore survive being wrapped level after level.
QString publishErrorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Turns a missing database into an Error, so callers can use the reference without a null test of
// their own.
platform::cloud::CloudDb &publishingDb() {
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) throw MusicPublishingService::Error(QStringLiteral("The library is not available"));
    return *db;
}

// The index of the entry of `songs` whose "music_id" is the id. Publishing refuses a day
// holding a non-map entry; the library's own edits pass over it, so one bad entry does not
// keep the person from deleting or renaming every other song.
int songIndexIn(const CloudValue *songs, const QString &musicId, bool skipMalformed = false) {
    // A day with no song list, or with something else under that key, is an ordinary miss and not
    // an error, even in strict mode.
    if (!songs || !songs->isArray()) return -1;
    const platform::cloud::CloudArray &list = songs->toArray();
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].isMap()) {
            if (skipMalformed) continue;
            throw MusicPublishingService::Error(QStringLiteral("A song entry is not a map"));
        }
        // An entry whose id is missing or not text cannot match and is passed over in both modes.
        // The first match wins: with the ids a, b, b a search for b gives 1. Entries after the
        // match are not looked at, so a non-map entry stops a strict search only when it comes
        // before the song or the song is absent.
        const CloudValue *id = list[i].toMap().find(QStringLiteral("music_id"));
        if (id && id->type() == CloudValue::Type::String && id->toString() == musicId) return int(i);
    }
    return -1;
}

// Sets the published marks on the song's entry. Read and write in one transaction, so a song
// the generation server writes into the same day meanwhile is not lost.
QCoro::Task<bool> markSongEntry(QString docPath, QString musicId, CloudValue published, CloudValue globalId,
                                CloudValue publishedAt) {
    platform::cloud::CloudDb &db = publishingDb();
    const auto ref = db.doc(docPath);
    // The handler looks the song up by id again instead of taking an index from the caller. The
    // search that found the day ran outside this transaction, so by now the song may have moved
    // within the list or left it.
    auto handler = [ref, musicId, published, globalId, publishedAt](platform::cloud::Transaction &tx) -> QCoro::Task<bool> {
        const platform::cloud::DocumentSnapshot doc = co_await tx.get(ref);
        const CloudValue *songs = doc.data().find(QStringLiteral("songs"));
        const int index = songIndexIn(songs, musicId);
        // Nothing is written when the song is gone. The false result makes updateUserMusicDocument
        // throw, while unpublishMusic merely leaves out its success line.
        if (index < 0) co_return false;
        // The snapshot is read through const access, so the list is copied, one entry is changed
        // in the copy, and the whole copy goes back under "songs". The other entries pass through
        // unchanged.
        platform::cloud::CloudArray list = songs->toArray();
        CloudMap &entry = list[size_t(index)].mutableMap();
        // Unpublishing comes through here too, with false and two nulls, so the three keys stay in
        // the entry instead of being removed.
        entry[QStringLiteral("isPublished")] = published;
        entry[QStringLiteral("globalMusicId")] = globalId;
        entry[QStringLiteral("publishedAt")] = publishedAt;
        CloudMap fields;
        fields.insert(QStringLiteral("songs"), CloudValue(std::move(list)));
        fields.insert(QStringLiteral("updated_at"), CloudValue::serverTimestamp());
        tx.update(ref, fields);
        co_return true;
    };
    auto running = db.runTransaction(std::move(handler));
    co_return co_await std::move(running);
}

// Gives the host alone, without scheme, port or path, because it is set into a sentence shown to
// the person.
QString websiteDomain() { return QUrl(EnvConfig::websiteOrigin()).host(); }

} // namespace

// what() carries the prefix and message() does not. Callers wrap what(), so a refusal in
// createMusicDocument reads "Exception: Failed to create music document: Exception: That track
// belongs to someone else."
MusicPublishingService::Error::Error(const QString &message)
    : std::runtime_error((QStringLiteral("Exception: ") + message).toStdString()), _message(message) {}

// createMusicDocument fills a fresh map, so the counts of an earlier publishing are carried over
// only by being copied through here. With likeCount 12, viewCount "30" as text and no
// commentCount, the result is 12, 0 and 0. An empty map gives three zeros, which is how a first
// publishing starts.
CloudMap MusicPublishingService::carriedEngagementCounters(const CloudMap &data) {
    CloudMap counters;
    for (const char *key : {"likeCount", "viewCount", "commentCount"}) {
        const CloudValue *v = data.find(QLatin1String(key));
        counters.insert(QLatin1String(key), v && v->isNumber() ? *v : CloudValue(0));
    }
    // Unlike the three counts above, a share count that is missing or not a number gets no zero;
    // its key is left out.
    if (const CloudValue *share = data.find(QStringLiteral("shareCount")); share && share->isNumber())
        counters.insert(QStringLiteral("shareCount"), *share);
    return counters;
}

// Writes the catalogue document under the song's own id, so publishing the song again lands on the
// same document and the returned id equals musicId. The checks on an existing document come before
// the write, so a refusal leaves it as it was.
QCoro::Task<QString> MusicPublishingService::createMusicDocument(Song song) {
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw Error(QStringLiteral("User not authenticated"));
        QString avatarId, avatarName;
        if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
            // The avatar is optional. With no controller registered, no current avatar or a
            // failing lookup, both texts may stay empty and publishing goes on; without this inner
            // try a failed lookup would end it.
            try {
                auto reading = home->getCurrentAvatar();
                const std::optional<Json> avatar = co_await std::move(reading);
                if (avatar) {
                    avatarId = json::scalarText(*avatar, "id");
                    avatarName = json::scalarText(*avatar, "name");
                }
                publishLine(QStringLiteral("📝 User avatar ID: %1, Name: %2").arg(avatarId, avatarName));
            } catch (const std::exception &e) {
                publishLine(QStringLiteral("⚠️ Could not fetch user avatar: ") + publishErrorText(e));
            }
        }
        platform::cloud::CloudDb &db = publishingDb();
        const auto ref = db.collection(QStringLiteral("music")).doc(song.musicId);
        auto reading = ref.get();
        const platform::cloud::DocumentSnapshot existing = co_await std::move(reading);
        CloudMap counters;
        if (!existing.exists()) {
            counters = carriedEngagementCounters(CloudMap());
        } else {
            const CloudMap &data = existing.data();
            counters = carriedEngagementCounters(data);
            // Ownership is tested before the series rule, so someone else's episode is refused as
            // someone else's track. A creator that is missing, not text or empty does not block
            // the write.
            const CloudValue *creator = data.find(QStringLiteral("creatorId"));
            if (creator && creator->type() == CloudValue::Type::String && !creator->toString().isEmpty() && creator->toString() != uid)
                throw Error(QStringLiteral("That track belongs to someone else."));
            const CloudValue *priv = data.find(QStringLiteral("mediaPrivate"));
            const CloudValue *series = data.find(QStringLiteral("collectionId"));
            // Either sign is enough: mediaPrivate being true, or a collectionId that is not empty.
            // The type is tested before each conversion, so a value of another type counts as not
            // set.
            if ((priv && priv->type() == CloudValue::Type::Bool && priv->toBool()) ||
                (series && series->type() == CloudValue::Type::String && !series->toString().isEmpty()))
                throw Error(QStringLiteral("This track is an episode of a series. Change it from the series page on %1.").arg(websiteDomain()));
        }
        CloudMap doc;
        doc.insert(QStringLiteral("creatorId"), uid);
        doc.insert(QStringLiteral("avatarId"), avatarId);
        // The artist stands in when no avatar was found and also when the avatar has an empty
        // name; avatarId is stored as read in both cases.
        doc.insert(QStringLiteral("avatarName"), avatarName.isEmpty() ? song.artist : avatarName);
        doc.insert(QStringLiteral("musicUrl"), song.url);
        doc.insert(QStringLiteral("title"), song.title);
        doc.insert(QStringLiteral("artist"), song.artist);
        doc.insert(QStringLiteral("style"), song.style);
        doc.insert(QStringLiteral("mood"), song.mood);
        doc.insert(QStringLiteral("artworkUrl"), song.artworkUrl.value_or(QString()));
        // An unknown length is stored as 0, just as missing artwork is stored as empty text, so
        // both keys are present in the document whatever the song lacks.
        doc.insert(QStringLiteral("durationMs"), CloudValue(song.durationMs.value_or(0)));
        doc.insert(QStringLiteral("createdAt"), CloudValue::serverTimestamp());
        for (const auto &[key, value] : counters.entries()) doc.insert(key, value);
        doc.insert(QStringLiteral("isPublished"), true);
        auto writing = ref.set(doc);
        co_await std::move(writing);
        publishLine(QStringLiteral("✅ Music document created in global collection with ID: ") + song.musicId);
        publishLine(QStringLiteral("   Recommendation index entry: music_index/") + song.musicId);
        co_return song.musicId;
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Failed to create music document: ") + publishErrorText(e));
    }
}

// Reports the outcome as a bool because publishMusic treats a song without an index entry as
// published all the same. It takes both status 200 and a true "success" in the answer; a 200
// without that gives false and is logged as status 200.
QCoro::Task<bool> MusicPublishingService::generateEmbedding(Song song) {
    try {
        publishLine(QStringLiteral("📝 Indexing the song's words for recommendations: ") + song.musicId);
        const Json body{{"music_id", song.musicId.toStdString()},
                        {"user_id", song.userId.toStdString()},
                        {"music_title", song.title.toStdString()},
                        {"music_url", song.url.toStdString()},
                        {"style", song.style.toStdString()},
                        {"mood", song.mood.toStdString()},
                        {"has_lyrics", song.hasLyrics},
                        {"lyrics_plain", song.lyricsPlain.toStdString()},
                        {"lyrics_lrc", song.lyricsLrc.toStdString()},
                        {"artwork_url", song.artworkUrl.value_or(QString()).toStdString()},
                        {"artist", song.artist.toStdString()},
                        {"duration_ms", song.durationMs.value_or(0)}};
        int status = 0;
        Json answer;
        // A timeout is caught apart from other failures and given the status 408 here, not by the
        // server. It then runs into the ordinary failure line below, so a timeout logs two lines
        // and returns false.
        try {
            auto posting = ApiClient::post(QStringLiteral("/api/music/embedding/generate"), body, {},
                                           std::chrono::milliseconds(IndexCreateTimeout));
            const ApiClient::Response response = co_await std::move(posting);
            status = response.status;
            // With exceptions turned off, a body that is not JSON gives a discarded value instead
            // of throwing, so an error page still gets its HTTP status logged.
            answer = Json::parse(response.body.toStdString(), nullptr, false);
        } catch (const platform::TimeoutError &) {
            publishLine(QStringLiteral("⚠️ Recommendation indexing timed out"));
            status = 408;
            answer = Json{{"success", false}, {"error", "timeout"}};
        }
        if (status == 200 && json::isTrue(answer, "success")) {
            publishLine(QStringLiteral("✅ Song's words indexed for recommendations"));
            co_return true;
        }
        publishLine(QStringLiteral("⚠️ Recommendation indexing returned status %1").arg(status));
    } catch (const std::exception &e) {
        publishLine(QStringLiteral("⚠️ Error indexing the song for recommendations: ") + publishErrorText(e));
    }
    co_return false;
}

// A refused status, a timeout and an exception all end in a log line here, so callers can await
// this without protecting the steps that follow it.
QCoro::Task<> MusicPublishingService::deleteEmbedding(QString globalId) {
    try {
        publishLine(QStringLiteral("📝 Removing the song from the recommendation index: ") + globalId);
        int status = 0;
        Json answer;
        try {
            // The id is one path segment, whatever it holds.
            auto deleting = ApiClient::del(QStringLiteral("/api/music/embedding/") + QString::fromLatin1(QUrl::toPercentEncoding(globalId)),
                                           std::chrono::milliseconds(IndexDeleteTimeout));
            const ApiClient::Response response = co_await std::move(deleting);
            status = response.status;
            answer = Json::parse(response.body.toStdString(), nullptr, false);
        } catch (const platform::TimeoutError &) {
            publishLine(QStringLiteral("⚠️ Index removal timed out - continuing anyway"));
            status = 408;
        }
        if (status == 200) {
            // The key list serves the log alone. When "deleted_keys" is missing or not a list the
            // line reports 0 entries, and the removal still counts as done because the status
            // decides that.
            QStringList keys;
            if (const Json *list = json::array(json::member(answer, "deleted_keys")))
                for (const Json &k : *list) keys << platform::text::defaultText(k);
            publishLine(QStringLiteral("✅ Removed from the recommendation index - %1 entries").arg(keys.size()));
            if (!keys.isEmpty()) publishLine(QStringLiteral("   Deleted keys: ") + keys.join(QStringLiteral(", ")));
        } else {
            publishLine(QStringLiteral("⚠️ Index removal returned status %1").arg(status));
            publishLine(QStringLiteral("   Continuing with unpublish anyway"));
        }
    } catch (const std::exception &e) {
        publishLine(QStringLiteral("⚠️ Error removing the song from the index (continuing): ") + publishErrorText(e));
    }
}

// Trimming comes before the empty test, so an id made of blanks also ends here and the database is
// not asked. locateSong does neither: it takes the id as given and throws on a non-map entry met
// before the song.
QCoro::Task<std::optional<QString>> MusicPublishingService::locateSongBucket(QString bucketHint, QString musicId, QString userId) {
    musicId = musicId.trimmed();
    if (userId.isEmpty() || musicId.isEmpty()) co_return std::nullopt;
    auto locating = findSong(std::move(bucketHint), std::move(musicId), std::move(userId), true);
    co_return co_await std::move(locating);
}

QCoro::Task<std::optional<QString>> MusicPublishingService::locateSong(QString bucketHint, QString musicId, QString userId) {
    auto locating = findSong(std::move(bucketHint), std::move(musicId), std::move(userId), false);
    co_return co_await std::move(locating);
}

// The hint spares reading the person's whole collection when it is right. With the hint
// "2025-03-07" and the song kept in "2025-03-08", the first read misses, the scan reads all days,
// and the path of the second one is returned. The scan stops at the first day that holds the id.
QCoro::Task<std::optional<QString>> MusicPublishingService::findSong(QString bucketHint, QString musicId, QString userId,
                                                                     bool skipMalformed) {
    platform::cloud::CloudDb &db = publishingDb();
    const auto buckets = db.collection(QStringLiteral("users")).doc(userId).collection(QStringLiteral("music"));
    auto readingHint = buckets.doc(bucketHint).get();
    const platform::cloud::DocumentSnapshot hinted = co_await std::move(readingHint);
    // A hinted day that does not exist and one that lacks the song are treated alike: both lead to
    // the scan.
    if (hinted.exists() && songIndexIn(hinted.data().find(QStringLiteral("songs")), musicId, skipMalformed) >= 0)
        co_return hinted.path();
    publishLine(QStringLiteral("🔎 Song not in hinted bucket %1 — scanning for it").arg(bucketHint));
    auto readingAll = buckets.get();
    const platform::cloud::QuerySnapshot all = co_await std::move(readingAll);
    for (const platform::cloud::DocumentSnapshot &doc : all.docs()) {
        if (songIndexIn(doc.data().find(QStringLiteral("songs")), musicId, skipMalformed) < 0) continue;
        publishLine(QStringLiteral("✅ Found it in ") + doc.id());
        co_return doc.path();
    }
    co_return std::nullopt;
}

// The search and the marking read the day separately, so the song can be missed twice: by the
// search, or in the transaction when it was removed in between. Both cases must throw, because
// publishMusic starts its cleanup on an exception from here.
QCoro::Task<> MusicPublishingService::updateUserMusicDocument(QString bucketHint, QString globalId, QString musicId,
                                                              QString userId) {
    try {
        // A mismatch is logged and the update still goes through. Within publishMusic the two ids
        // agree, since createMusicDocument returns the song's own id.
        if (globalId != musicId) {
            publishLine(QStringLiteral("⚠️ WARNING: globalMusicId (%1) != musicId (%2)").arg(globalId, musicId));
            publishLine(QStringLiteral("   This will break the recommendation index lookup!"));
        }
        auto locating = locateSong(bucketHint, musicId, userId);
        const std::optional<QString> path = co_await std::move(locating);
        if (!path) throw Error(QStringLiteral("Song %1 not found in any music bucket").arg(musicId));
        // publishedAt is text made from the platform clock, while markSongEntry sets updated_at to
        // a server timestamp; the two differ in type and in whose clock they follow.
        auto marking = markSongEntry(*path, musicId, CloudValue(true), CloudValue(globalId),
                                     CloudValue(platform::text::isoLocal(platform::now())));
        if (!co_await std::move(marking)) throw Error(QStringLiteral("Song %1 not found in any music bucket").arg(musicId));
        publishLine(QStringLiteral("✅ User music document updated with publish status"));
        publishLine(QStringLiteral("   globalMusicId = musicId = %1").arg(musicId));
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Failed to update user music document: ") + publishErrorText(e));
    }
}

QCoro::Task<QString> MusicPublishingService::publishMusic(Song song) {
    // These outlive the try block because the cleanup needs them, and co_await is not allowed
    // inside a catch handler; the handler just keeps the text. globalId is set once step 1 has
    // succeeded. When createMusicDocument refuses someone else's track it stays empty, so the
    // cleanup does not remove that person's document.
    std::optional<QString> globalId;
    bool indexed = false;
    QString failure;
    try {
        publishLine(QStringLiteral("📝 [1/3] Creating music document in global collection with ID: ") + song.musicId);
        auto creating = createMusicDocument(song);
        globalId = co_await std::move(creating);
        publishLine(QStringLiteral("✅ Music published to global collection with ID: ") + *globalId);
        publishLine(QStringLiteral("📝 [2/3] Indexing the song's words for recommendations..."));
        Song indexedSong = song;
        indexedSong.musicId = *globalId;
        auto indexing = generateEmbedding(indexedSong);
        // A false result does not stop the publishing. It changes the log lines and, if step 3
        // fails later, makes the cleanup leave the index alone.
        indexed = co_await std::move(indexing);
        publishLine(indexed ? QStringLiteral("✅ Words indexed - the track can appear in recommendations")
                            : QStringLiteral("⚠️ Indexing failed - track published but may not appear in recommendations"));
        publishLine(QStringLiteral("📝 [3/3] Updating user music document with publish status..."));
        auto marking = updateUserMusicDocument(song.bucketHint, *globalId, song.musicId, song.userId);
        co_await std::move(marking);
        publishLine(indexed ? QStringLiteral("✅ Music fully published: library ✓, recommendation index ✓, user doc ✓")
                            : QStringLiteral("✅ Music published: library ✓, recommendation index ✗, user doc ✓"));
        co_return *globalId;
    } catch (const std::exception &e) {
        failure = publishErrorText(e);
    }
    // Reached on failure alone, since the success path has already returned. The cleanup has its
    // own try so that a failing removal is logged and the first failure is still the one reported.
    try {
        if (globalId) {
            auto removing = publishingDb().collection(QStringLiteral("music")).doc(*globalId).remove();
            co_await std::move(removing);
            publishLine(QStringLiteral("✅ Cleaned up orphaned global music document"));
            if (indexed) {
                auto forgetting = deleteEmbedding(*globalId);
                co_await std::move(forgetting);
                publishLine(QStringLiteral("✅ Cleaned up the orphaned index entry"));
            }
        }
    } catch (const std::exception &e) {
        publishLine(QStringLiteral("⚠️ Failed to clean up orphaned resources: ") + publishErrorText(e));
    }
    if (failure.contains(QLatin1String("global"))) throw Error(QStringLiteral("Failed to publish music to global collection: ") + failure);
    // Everything was rolled back: the song is not published, whichever step failed.
    throw Error(QStringLiteral("Failed to publish music: ") + failure);
}

// The owner check comes before anything is removed, and the catalogue document goes before the
// mark on the person's own entry. If that removal fails, the entry still says published and the
// call can be repeated. A document already gone skips the check and the later steps still run, so
// a run that stopped after the removal can be finished.
QCoro::Task<> MusicPublishingService::unpublishMusic(QString bucketHint, QString globalId, QString musicId, QString userId) {
    try {
        const auto ref = publishingDb().collection(QStringLiteral("music")).doc(globalId);
        // Only its creator takes a song out of the catalogue.
        auto reading = ref.get();
        const platform::cloud::DocumentSnapshot published = co_await std::move(reading);
        if (published.exists()) {
            const CloudValue *creator = published.data().find(QStringLiteral("creatorId"));
            // A creator that is missing or not text reads as empty. The test for an empty userId
            // matters then: without it an empty owner, an empty userId and nobody signed in would
            // all match one another.
            const QString owner = creator && creator->type() == CloudValue::Type::String ? creator->toString() : QString();
            if (owner != userId || userId.isEmpty() || userId != SignedInUser::uid())
                throw Error(QStringLiteral("That track belongs to someone else."));
        }
        auto removing = ref.remove();
        co_await std::move(removing);
        publishLine(QStringLiteral("✅ Music document deleted from global Firestore collection"));
        // deleteEmbedding logs its own failures, so an index that cannot be reached does not keep
        // the song's entry from being cleared below.
        auto forgetting = deleteEmbedding(globalId);
        co_await std::move(forgetting);
        auto locating = locateSong(bucketHint, musicId, userId);
        const std::optional<QString> path = co_await std::move(locating);
        // A song no longer in the person's library has no mark to clear, so a missing path is no
        // error here, unlike in updateUserMusicDocument.
        if (path) {
            auto marking = markSongEntry(*path, musicId, CloudValue(false), CloudValue(nullptr), CloudValue(nullptr));
            if (co_await std::move(marking)) publishLine(QStringLiteral("✅ User music document updated - unpublished"));
        }
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Failed to unpublish music: ") + publishErrorText(e));
    }
}

} // namespace qh
