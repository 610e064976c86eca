// Songs that are not finished: the form's optimistic rows, and clearing unfinished and
// failed songs from the library.
#include "services/music/music_service.h"

#include <QDebug>
#include <algorithm>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/transaction.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

// Marks the keys of batches held in memory and the music ids built from them. The methods below
// recognise such rows by this prefix alone.
const QString kOptimistic = QStringLiteral("optimistic_");

// A missing value or one of another type reads as empty text instead of throwing, so a malformed
// entry simply fails to match and the cleanups carry on.
QString entryText(const CloudMap &entry, const char *key) {
    const CloudValue *v = entry.find(QString::fromLatin1(key));
    return v && v->type() == CloudValue::Type::String ? v->toString() : QString();
}

bool isUnfinishedStatus(const QString &status) {
    return status == QLatin1String("generating") || status == QLatin1String("failed");
}

// Works on its own copy: "Generating Track 1..." becomes "Failed Track 1...", and "Dawn
// (Generating...)" becomes "Dawn (Failed...)".
MusicTrack timedOut(MusicTrack t, platform::Timestamp now) {
    t.name.replace(QStringLiteral("Generating"), QStringLiteral("Failed"));
    t.status = QStringLiteral("failed");
    t.title = QStringLiteral("Generation timed out");
    t.updatedAt = now;
    return t;
}

// A row without a creation time has no age to judge and is not treated as stale.
bool staleBefore(const MusicTrack &t, platform::Timestamp cutoff) {
    return t.isGenerating() && t.createdAt && *t.createdAt < cutoff;
}

// A batch the form made, also once filed under its run: its music ids keep the batch key
// ("optimistic_<ms>_<i>"), while an agent run's rows read "optimistic_<run id>_<i>".
bool isFormBatch(const QString &key, const QList<MusicTrack> &rows) {
    if (key.startsWith(kOptimistic)) return true;
    // The emptiness test is needed because all_of is true for an empty list, which would make an
    // empty run look like a form batch.
    return !rows.isEmpty() && std::all_of(rows.cbegin(), rows.cend(), [](const MusicTrack &t) {
        const QString id = t.musicId.value_or(QString());
        if (!id.startsWith(kOptimistic)) return false;
        const qsizetype cut = id.lastIndexOf(QLatin1Char('_'));
        // Cuts out what lies between the prefix and the last underscore:
        // "optimistic_1700000000000_0" gives "1700000000000" and passes, while "optimistic_ab12_0"
        // gives "ab12" and does not.
        const QStringView ms = QStringView(id).mid(kOptimistic.size(), cut - kOptimistic.size());
        return !ms.isEmpty() && std::all_of(ms.begin(), ms.end(), [](QChar c) { return c.isDigit(); });
    });
}

} // namespace

// Shows two generating rows at once and returns their batch key. The key is what
// refileOptimisticPlaceholders needs once a run id is known, and discardOptimisticPlaceholders
// when the request fails.
QString MusicService::addOptimisticPlaceholders(const std::optional<QString> &avatarId,
                                                const std::optional<QString> &avatarName, bool instrumental,
                                                const QString &mood, const QString &style,
                                                const std::optional<QString> &title) {
    MusicService &s = instance();
    s.ensureCacheUser();
    // One reading of the clock serves the key, both rows and touch, so the rows of a batch go
    // stale together.
    const platform::Timestamp now = platform::now();
    // Microseconds are cut to milliseconds. The middle part must stay all digits, since
    // isFormBatch tells form batches from agent runs by it.
    const QString key = kOptimistic + QString::number(now.micros() / 1000);
    const bool titled = title && !title->isEmpty();
    QList<MusicTrack> rows;
    for (int i = 0; i < 2; ++i) {
        // The visible number starts at 1, while trackIndex and the music id below use i and start
        // at 0.
        const QString k = QString::number(i + 1);
        MusicTrack r;
        if (titled) {
            r.name = *title + QStringLiteral(" (Generating...)");
            // A title "Dawn" gives the titles "Dawn" and "Dawn (Ver. 2)", with both names reading
            // "Dawn (Generating...)".
            r.title = i == 0 ? *title : *title + QStringLiteral(" (Ver. 2)");
        } else if (instrumental) {
            r.name = QStringLiteral("Generating Instrumental...");
            r.title = QStringLiteral("Creating Instrumental...");
        } else {
            r.name = QStringLiteral("Generating Track ") + k + QStringLiteral("...");
            r.title = QStringLiteral("Creating Track ") + k + QStringLiteral("...");
        }
        r.createdAt = r.updatedAt = now;
        r.avatarId = avatarId;
        r.rawAvatarName = avatarName;
        r.mood = mood;
        r.style = style;
        // Until a run id replaces it, the key stands in as execution id, which lets
        // removeUnfinishedRows see that the row exists in memory only.
        r.executionId = key;
        r.trackIndex = i;
        r.musicId = key + QStringLiteral("_") + QString::number(i);
        r.status = QStringLiteral("generating");
        r.rawArtist = MusicTrack::StandInArtist;
        rows << r;
    }
    s._executionScopedTracks[key] = rows;
    s.touch(now);
    qDebug().noquote() << QStringLiteral("✓ Added 2 optimistic placeholders (key=%1)").arg(key);
    s.broadcastMergedTracks();
    // The timer carries no key. The sweep judges batches by their age, so it finds nothing to do
    // for one that was discarded in the meantime.
    platform::Clock::current().singleShot(OptimisticLimit, [] { cleanupStaleOptimisticPlaceholders(); });
    return key;
}

// Turns overdue rows into failed ones instead of removing them, both in the batches and in the
// cached list, so the person can see what happened.
void MusicService::cleanupStaleOptimisticPlaceholders() {
    MusicService &s = instance();
    const platform::Timestamp now = platform::now();
    const platform::Timestamp cutoff =
        platform::Timestamp::fromMicros(now.micros() - std::chrono::microseconds(OptimisticLimit).count());
    int count = 0;
    for (auto &[key, rows] : s._executionScopedTracks) {
        if (!isFormBatch(key, rows)) continue;
        // A batch is timed out as a whole or not at all: one row that is no longer generating, or
        // is younger, leaves the others untouched.
        if (!std::all_of(rows.cbegin(), rows.cend(), [&](const MusicTrack &t) { return staleBefore(t, cutoff); })) continue;
        for (MusicTrack &t : rows) t = timedOut(t, now);
        qDebug().noquote() << QStringLiteral("⏰ Marked stale optimistic batch as failed: ") + key;
        count += rows.size();
    }
    // Cached rows are judged singly and by the music id prefix alone, without the isFormBatch
    // test.
    if (s._cachedTracks)
        for (MusicTrack &t : *s._cachedTracks)
            if (t.musicId && t.musicId->startsWith(kOptimistic) && staleBefore(t, cutoff)) {
                t = timedOut(t, now);
                ++count;
            }
    // Listeners are not told when nothing changed.
    if (count <= 0) return;
    qDebug().noquote() << QStringLiteral("✓ Cleaned up %1 stale optimistic placeholders").arg(count);
    s.broadcastMergedTracks();
}

void MusicService::discardOptimisticPlaceholders(const QString &key) {
    if (!key.startsWith(kOptimistic)) return;
    MusicService &s = instance();
    // An unknown key ends here without a broadcast, so discarding a batch twice does no harm.
    if (s._executionScopedTracks.erase(key) == 0) return;
    qDebug().noquote() << QStringLiteral("✗ Discarded optimistic batch %1 (dispatch failed)").arg(key);
    s.broadcastMergedTracks();
}

void MusicService::refileOptimisticPlaceholders(const QString &key, const QString &executionId) {
    // Trimmed because removeUnfinishedRows trims the execution id before it erases by it; both
    // must arrive at the same map key.
    const QString x = executionId.trimmed();
    MusicService &s = instance();
    const auto batch = s._executionScopedTracks.find(key);
    if (x.isEmpty() || !key.startsWith(kOptimistic) || batch == s._executionScopedTracks.end()) return;
    // The rows are copied out before the erase, which invalidates the iterator. Only executionId
    // changes: the music ids keep the batch key, and isFormBatch depends on that for the timeout.
    // Rows already held under the run id are replaced.
    QList<MusicTrack> rows = batch->second;
    for (MusicTrack &t : rows) t.executionId = x;
    s._executionScopedTracks.erase(batch);
    s._executionScopedTracks[x] = rows;
    qDebug().noquote() << QStringLiteral("🎵 Optimistic batch %1 filed under run %2").arg(key, x);
    s.broadcastMergedTracks();
}

// Removes generating and failed rows, by execution id when there is one and by music id otherwise.
// An execution id thus clears the rows of a whole run, not just the one passed in.
QCoro::Task<int> MusicService::removeUnfinishedRows(MusicTrack track) {
    const QString x = track.executionId.value_or(QString()).trimmed();
    const QString m = track.musicId.value_or(QString()).trimmed();
    const bool byExecution = !x.isEmpty();
    if (byExecution && x.startsWith(kOptimistic)) {
        // A batch not yet filed under a run needs no database work and no signed-in user. The 1
        // stands for the batch, not for its number of rows.
        discardOptimisticPlaceholders(x);
        co_return 1;
    }
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return 0;
    // The values are captured by copy because the predicate is copied again into the transaction
    // handler. The status test comes first, so a finished song is kept even when its ids match.
    auto matches = [byExecution, x, m](const CloudMap &entry) {
        if (!isUnfinishedStatus(entryText(entry, "status"))) return false;
        if (byExecution) return entryText(entry, "execution_id") == x;
        // Without the emptiness test, an empty id would match entries that have no music_id, since
        // entryText gives empty text for them.
        return !m.isEmpty() && entryText(entry, "music_id") == m;
    };
    QStringList removedIds;
    const QString documentId = track.documentId.value_or(QString());
    platform::cloud::CloudDb *db = AppCloud::db();
    // Without a document id or a database the stored part is skipped, and only the rows in memory
    // are removed.
    if (!documentId.isEmpty() && db) {
        const platform::cloud::DocumentReference ref =
            db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("music")).doc(documentId);
        // The list is read inside the transaction, so a song that finished after the screen was
        // drawn no longer matches and stays.
        auto handler = [ref, matches](platform::cloud::Transaction &tx) -> QCoro::Task<QStringList> {
            QStringList noted;
            const platform::cloud::DocumentSnapshot doc = co_await tx.get(ref);
            const CloudValue *list = doc.exists() ? doc.data().find(QStringLiteral("songs")) : nullptr;
            if (!list || !list->isArray()) co_return noted;
            CloudArray kept;
            bool removed = false;
            for (const CloudValue &entry : list->toArray()) {
                if (entry.isMap() && matches(entry.toMap())) {
                    removed = true;
                    const QString id = entryText(entry.toMap(), "music_id");
                    if (!id.isEmpty()) noted << id;
                    continue;
                }
                // Elements that are not maps are carried over unchanged.
                kept.push_back(entry);
            }
            if (removed) tx.update(ref, CloudMap{{QStringLiteral("songs"), CloudValue(std::move(kept))}});
            co_return noted;
        };
        auto running = db->runTransaction(std::move(handler));
        removedIds = co_await std::move(running);
        // Mirror documents are deleted only after the transaction has gone through; if it throws,
        // neither they nor the rows in memory are touched. The try sits inside the loop so that
        // one failed delete does not stop the rest.
        for (const QString &id : removedIds) {
            try {
                auto deleting = db->collection(QStringLiteral("users"))
                                    .doc(uid)
                                    .collection(QStringLiteral("music_tracks"))
                                    .doc(id)
                                    .remove();
                co_await std::move(deleting);
            } catch (const std::exception &) {
                // The mirror is a convenience copy; the bucket is what the library reads.
            }
        }
    }
    MusicService &s = instance();
    if (s._cachedTracks)
        s._cachedTracks->removeIf([&](const MusicTrack &t) {
            if (!isUnfinishedStatus(t.status.value_or(QString()))) return false;
            if (byExecution) return t.executionId.value_or(QString()).trimmed() == x;
            return !m.isEmpty() && t.musicId.value_or(QString()).trimmed() == m;
        });
    // The run's batch is dropped whole, whatever the status of its rows. Without an execution id
    // the batches are left as they are.
    if (byExecution) s._executionScopedTracks.erase(x);
    s.broadcastMergedTracks();
    qDebug().noquote() << QStringLiteral("Removed %1 unfinished row(s) for %2").arg(removedIds.size()).arg(byExecution ? x : m);
    const int count = int(removedIds.size());
    co_return count;
}

// Sweeps the failed songs out of the user's buckets and leaves generating ones alone. Returns the
// number found, or 0 when nobody is signed in.
QCoro::Task<int> MusicService::cleanupFailedPlaceholdersFromFirestore() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return 0;
    int total = 0;
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        // Thrown inside the try so that a missing database is logged and passed on like a failed
        // read.
        if (!db) throw std::runtime_error("the library is not available");
        const platform::cloud::CollectionReference buckets =
            db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("music"));
        auto reading = buckets.get();
        const platform::cloud::QuerySnapshot all = co_await std::move(reading);
        for (const platform::cloud::DocumentSnapshot &bucket : all.docs()) {
            const CloudValue *list = bucket.data().find(QStringLiteral("songs"));
            if (!list || !list->isArray()) continue;
            // Counted on the first read, so that buckets without failed songs need no transaction.
            // This count also feeds the total.
            int failed = 0;
            for (const CloudValue &entry : list->toArray())
                if (entry.isMap() && entryText(entry.toMap(), "status") == QLatin1String("failed")) ++failed;
            if (failed == 0) continue;
            const platform::cloud::DocumentReference ref = buckets.doc(bucket.id());
            auto handler = [ref](platform::cloud::Transaction &tx) -> QCoro::Task<bool> {
                const platform::cloud::DocumentSnapshot doc = co_await tx.get(ref);
                const CloudValue *songs = doc.exists() ? doc.data().find(QStringLiteral("songs")) : nullptr;
                if (!songs || !songs->isArray()) co_return false;
                CloudArray kept;
                for (const CloudValue &entry : songs->toArray())
                    if (!entry.isMap() || entryText(entry.toMap(), "status") != QLatin1String("failed")) kept.push_back(entry);
                // Equal sizes mean that the failed rows were gone by the time of this second read,
                // so nothing is written.
                if (kept.size() == songs->toArray().size()) co_return false;
                tx.update(ref, CloudMap{{QStringLiteral("songs"), CloudValue(std::move(kept))}});
                co_return true;
            };
            // Each bucket has its own transaction: when a later one throws, the buckets before it
            // stay swept.
            auto running = db->runTransaction(std::move(handler));
            co_await std::move(running);
            qDebug().noquote() << QStringLiteral("🧹 Removed %1 failed track(s) from %2").arg(failed).arg(bucket.id());
            total += failed;
        }
    } catch (const std::exception &e) {
        // A failed sweep is not "0 removed": the caller tells the person it failed.
        qDebug().noquote() << QStringLiteral("❌ Failed to cleanup placeholders: ") + QString::fromUtf8(e.what());
        throw;
    }
    qDebug().noquote() << QStringLiteral("✅ Total cleaned: %1 failed placeholders").arg(total);
    MusicService &s = instance();
    // The cached list still holds the removed rows, so it is dropped together with its time stamp.
    // When the sweep throws, this is not reached and the cache stays.
    s._cachedTracks.reset();
    s._cacheTime.reset();
    co_return total;
}

} // namespace qh
