/*
 * Moves recordings, segments and transcripts between the model types and a nested document tree,
 * and keeps the audio object and the storage ledger in step with it. Database calls first resolve
 * a Scope, from which the small reference helpers derive every path. Models go in through
 * toFirestore and mapOf and come back through jsonOf and fromFirestore. Splits, window sets and
 * recording deletes go through write batches. Upload and delete must agree on storagePath and on
 * the local folder kind, or a delete would miss what an upload stored.
 */
#include "services/recordings/recordings_repository.h"

#include <QDebug>
#include <QFile>
#include <QTimer>
#include <memory>
#include <vector>

#include "base/cloud/app_cloud.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/queued_write.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "services/storage/local_media_store.h"
#include "services/storage/storage_accounting.h"

namespace qh {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::CloudValue;
using cloud::DocumentSnapshot;
using cloud::QuerySnapshot;

namespace {

const QString kRecordingsKind = QStringLiteral("recordings");

std::optional<QString> recUid() {
    auto *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return std::nullopt;
    return auth->currentUser()->uid;
}

// The user id is copied when the call starts, so a coroutine that resumes after a change of
// account still works on the paths it began with.
struct Scope {
    QString uid;
    cloud::CloudDb *db;
};

// None when nobody is signed in and also when there is no database; callers treat the two alike.
std::optional<Scope> recScope() {
    const std::optional<QString> uid = recUid();
    auto *db = AppCloud::db();
    if (!uid || !db) return std::nullopt;
    return Scope{*uid, db};
}

// For calls that must not drop a write silently: where recScope gives none, this throws, and in a
// coroutine the exception reaches whoever awaits it.
Scope recScopeOrRefuse() {
    std::optional<Scope> s = recScope();
    if (!s) throw RecordingsNotSignedIn();
    return *s;
}

cloud::CollectionReference recordings(const Scope &s) {
    return s.db->collection(QStringLiteral("users/%1/recordings").arg(s.uid));
}

cloud::CollectionReference segments(const Scope &s, const QString &recordingId) {
    return recordings(s).doc(recordingId).collection(QStringLiteral("segments"));
}

cloud::DocumentReference transcript(const Scope &s, const QString &rid, const QString &sid, const QString &tid) {
    return segments(s, rid).doc(sid).collection(QStringLiteral("transcripts")).doc(tid);
}

CloudMap mapOf(const Json &json) { return CloudMap::fromJson(json); }

Json jsonOf(const DocumentSnapshot &doc) { return cloud::toJson(doc.data()); }

// With merge set, a write touches the fields it names and leaves the others in the document; the
// patches here rely on that.
cloud::SetOptions merged() {
    cloud::SetOptions o;
    o.merge = true;
    return o;
}

// A new segment starts with transcript status none, whatever the segment it was cut from had
// reached.
RecordingSegment newSegment(const QString &id, const QString &recordingId, qint64 index, qint64 startMs, qint64 endMs,
                            const QString &language, std::optional<QString> audioUrl) {
    RecordingSegment s;
    s.id = id;
    s.recordingId = recordingId;
    s.index = index;
    s.startMs = startMs;
    s.endMs = endMs;
    s.language = language;
    s.audioUrl = std::move(audioUrl);
    s.transcriptStatus = TranscriptStatus::none;
    return s;
}

qint64 storedIndex(const DocumentSnapshot &doc) {
    const Json data = jsonOf(doc);
    const auto it = data.find("index");
    if (it == data.end() || !it->is_number()) return 0;
    return it->is_number_integer() ? it->get<qint64>() : qint64(it->get<double>());
}

// Delivers one value from the event loop unless cancelled first.
template <typename T>
platform::Subscription deliverOnce(std::function<void(const T &)> fn, T value) {
    // The timer callback and the subscription share this flag. Delivery waits for the event loop,
    // so the caller holds its subscription before the callback runs and can still cancel it.
    auto alive = std::make_shared<bool>(true);
    QTimer::singleShot(0, [alive, fn = std::move(fn), value = std::move(value)] {
        if (*alive && fn) fn(value);
    });
    return platform::Subscription([alive] { *alive = false; });
}

} // namespace

// ---- recordings ----

RecordingPage RecordingsRepository::_toPage(const QuerySnapshot &snapshot) {
    // Hidden recordings are dropped after the query, so a page may show fewer than PageSize items,
    // or none, and still have more behind it.
    RecordingPage page;
    for (const DocumentSnapshot &doc : snapshot.docs()) {
        RecordingSession r = RecordingSession::fromFirestore(doc.id(), jsonOf(doc));
        if (!r.hidden) page.items << std::move(r);
    }
    // Taken from the raw documents: a cursor at the last visible item would make the next page
    // read the hidden ones after it again.
    if (!snapshot.docs().empty()) page.cursor = snapshot.docs().back();
    // Counts the documents read, not the items kept. With exactly 20 stored this is true, and the
    // next fetch comes back empty with false.
    page.hasMore = snapshot.size() >= PageSize;
    return page;
}

platform::Subscription RecordingsRepository::streamFirstPage(std::function<void(const RecordingPage &)> onPage,
                                                             ErrorFn onError) {
    const std::optional<Scope> s = recScope();
    if (!s) return deliverOnce<RecordingPage>(std::move(onPage), RecordingPage{});
    return recordings(*s)
        .orderBy("createdAt", cloud::Direction::Descending)
        .limit(PageSize)
        .onSnapshot(
            [onPage, onError](const QuerySnapshot &snap) {
                // Only the conversion sits in the try, so an exception from onPage itself is not
                // passed to onError as a read failure. One recording that cannot be converted
                // withholds the whole page.
                RecordingPage page;
                try {
                    page = _toPage(snap);
                } catch (const std::exception &) {
                    if (onError) onError(std::current_exception());
                    return;
                }
                onPage(page);
            },
            [onError](const cloud::CloudException &e) {
                if (onError) onError(std::make_exception_ptr(e));
            });
}

// Must keep the ordering of streamFirstPage, since the cursor marks a position in that order.
// Signed out, the default page has hasMore false, which ends the paging; a failed read throws to
// the caller.
QCoro::Task<RecordingPage> RecordingsRepository::fetchOlder(DocumentSnapshot cursor) {
    const std::optional<Scope> s = recScope();
    if (!s) co_return RecordingPage{};
    auto reading = recordings(*s).orderBy("createdAt", cloud::Direction::Descending).startAfter(cursor).limit(PageSize).get();
    const QuerySnapshot snap = co_await std::move(reading);
    co_return _toPage(snap);
}

// Awaits the write itself and lets its failure through, unlike patch, which hands the commit to
// leaveToTheQueue.
QCoro::Task<> RecordingsRepository::upsert(RecordingSession recording) {
    const Scope s = recScopeOrRefuse();
    co_await recordings(s).doc(recording.id).set(mapOf(recording.toFirestore()), merged());
}

QCoro::Task<> RecordingsRepository::patch(QString recordingId, Json fields, Refused refused) {
    const Scope s = recScopeOrRefuse();
    auto committing = recordings(s).doc(recordingId).set(mapOf(fields), merged());
    co_await cloud::leaveToTheQueue(std::move(committing), QStringLiteral("recording patch ") + recordingId, std::move(refused));
}

// False also stands for signed out and for a failed read, so it is no proof that the recording is
// absent.
QCoro::Task<bool> RecordingsRepository::recordingExists(QString recordingId) {
    const std::optional<Scope> s = recScope();
    if (!s) co_return false;
    try {
        auto reading = recordings(*s).doc(recordingId).get();
        const DocumentSnapshot doc = co_await std::move(reading);
        co_return doc.exists();
    } catch (const std::exception &) {
        co_return false;
    }
}

// Works from the documents outwards: document deletes are queued first, then the audio object
// goes, then the local file. Problems with the audio object are logged and do not stop the local
// cleanup.
QCoro::Task<> RecordingsRepository::deleteRecording(RecordingSession recording, Refused refused) {
    const Scope s = recScopeOrRefuse();
    // The stored path is only believed once the folder is known and the file is inside it.
    co_await LocalMediaStore::warmUp();

    // Transcripts, then segments, then the recording, in batches the database accepts.
    std::vector<cloud::DocumentReference> refs;
    // Offline, what this computer holds of it: the delete is queued, never waits for the link.
    const cloud::Source source = s.db->isOnline() ? cloud::Source::Default : cloud::Source::Cache;
    auto listing = segments(s, recording.id).get(source);
    const QuerySnapshot segs = co_await std::move(listing);
    // Transcripts live in a subcollection under each segment and do not vanish with it, so they
    // are listed and removed one by one.
    for (const DocumentSnapshot &seg : segs.docs()) {
        auto reading = seg.reference().collection(QStringLiteral("transcripts")).get(source);
        const QuerySnapshot transcripts = co_await std::move(reading);
        for (const DocumentSnapshot &t : transcripts.docs()) refs.push_back(t.reference());
    }
    for (const DocumentSnapshot &seg : segs.docs()) refs.push_back(seg.reference());
    refs.push_back(recordings(s).doc(recording.id));
    // With 1001 references the batches start at 0, 500 and 1000. The list holds at least the
    // recording, so the loop runs at least once and exactly one batch counts as last.
    for (std::size_t i = 0; i < refs.size(); i += BatchLimit) {
        cloud::WriteBatch batch = s.db->batch();
        for (std::size_t j = i; j < std::min(refs.size(), i + BatchLimit); ++j) batch.remove(refs[j]);
        // The recording itself goes in the last batch: a refusal of that one is the one to report.
        const bool last = i + BatchLimit >= refs.size();
        auto committing = batch.commit();
        co_await cloud::leaveToTheQueue(std::move(committing), QStringLiteral("recording delete ") + recording.id,
                                        last ? refused : Refused());
    }

    if (auto *project = cloud::CloudProject::instance()) {
        const QString path = storagePath(s.uid, recording.id);
        bool gone = false;
        try {
            co_await project->storage().ref(path).deleteObject();
            gone = true;
        } catch (const cloud::CloudException &e) {
            // An object that is already absent counts as gone, so its space is released; any other
            // error leaves the ledger as it was.
            gone = e.code() == QStringLiteral("object-not-found");
            qWarning().noquote() << "Storage delete skipped for " + recording.id + ": " + QString::fromUtf8(e.what());
        } catch (const std::exception &e) {
            qWarning().noquote() << "Storage delete skipped for " + recording.id + ": " + QString::fromUtf8(e.what());
        }
        if (gone) StorageAccounting::released(path);
    }

    const std::optional<QString> local = recording.localPath();
    if (local && !local->isEmpty()) {
        // An empty result means the path was not accepted as a file in the recordings folder, and
        // nothing on disk is touched.
        const QString file = LocalMediaStore::containedFile(*local, kRecordingsKind);
        if (!file.isEmpty()) QFile::remove(file);
    }
}

// Depends on the two ids alone, so uploading again targets the same object and a delete can
// rebuild the path: u1 and r1 give users/u1/recordings/r1/audio.aac. The content type does not
// change the name.
QString RecordingsRepository::storagePath(const QString &uid, const QString &recordingId) {
    return QStringLiteral("users/%1/recordings/%2/audio.aac").arg(uid, recordingId);
}

QCoro::Task<QString> RecordingsRepository::uploadAudio(QString recordingId, QString localFile, QString contentType) {
    // Signed out there is no folder of the person's own to upload into.
    const std::optional<QString> uid = recUid();
    if (!uid) throw RecordingsNotSignedIn();
    cloud::CloudProject *project = cloud::CloudProject::instance();
    if (!project) throw std::runtime_error("the cloud project is not open");
    co_await LocalMediaStore::warmUp();
    // From here on only the path returned by the check is used, not the one passed in.
    const QString file = LocalMediaStore::containedFile(localFile, kRecordingsKind);
    if (file.isEmpty()) throw std::invalid_argument("Not a recording file on this computer");

    // Space is reserved before any byte is sent; without a grant the upload never starts.
    auto reserving = StorageAccounting::reserveFile(file);
    const std::optional<StorageGrant> grant = co_await std::move(reserving);
    if (!grant) throw StorageFullException();
    const cloud::StorageReference ref = project->storage().ref(storagePath(*uid, recordingId));
    cloud::SettableMetadata metadata;
    metadata.contentType = contentType;
    const auto task = ref.putFile(file, std::move(metadata));
    // The transfer is settled against the grant before the download URL is asked for, because the
    // URL needs a stored object.
    auto settling = StorageAccounting::settle(task, ref, QStringLiteral("recording"), *grant);
    co_await std::move(settling);
    auto asking = ref.getDownloadURL();
    co_return co_await std::move(asking);
}

// ---- segments ----

platform::Subscription RecordingsRepository::streamSegments(
    QString recordingId, std::function<void(const QList<RecordingSegment> &)> onSegments, ErrorFn onError) {
    const std::optional<Scope> s = recScope();
    if (!s) return deliverOnce<QList<RecordingSegment>>(std::move(onSegments), {});
    return segments(*s, recordingId)
        .orderBy("index")
        .onSnapshot(
            [onSegments, onError](const QuerySnapshot &snap) {
                // Built in full before onSegments hears of it: one segment that cannot be
                // converted sends the error instead of a partial list.
                QList<RecordingSegment> list;
                try {
                    for (const DocumentSnapshot &doc : snap.docs())
                        list << RecordingSegment::fromFirestore(doc.id(), jsonOf(doc));
                } catch (const std::exception &) {
                    if (onError) onError(std::current_exception());
                    return;
                }
                onSegments(list);
            },
            [onError](const cloud::CloudException &e) {
                if (onError) onError(std::make_exception_ptr(e));
            });
}

// Gives a recording its first segments, and does nothing if it already has one or if nobody is
// signed in. Up to WindowMs it gets a single segment, beyond that one per window.
QCoro::Task<> RecordingsRepository::ensureDefaultSegment(RecordingSession recording) {
    const std::optional<Scope> s = recScope();
    if (!s) co_return;
    const cloud::CollectionReference col = segments(*s, recording.id);
    // One document is enough to show that segments exist, so the rest are not read.
    auto probing = col.limit(1).get();
    const QuerySnapshot existing = co_await std::move(probing);
    if (existing.size() > 0) co_return;

    const qint64 duration = recording.durationMs;
    // Strictly greater: a recording of exactly 300000 ms stays a single segment.
    if (duration > WindowMs) {
        cloud::WriteBatch batch = s->db->batch();
        qint64 n = 0;
        // A duration of 700000 gives 0–300000, 300000–600000 and 600000–700000 with indexes 0, 1
        // and 2; std::min shortens the last window to the end of the recording.
        for (qint64 start = 0; start < duration; start += WindowMs, ++n) {
            const cloud::DocumentReference ref = col.doc();
            // A window carries no audio URL, because the recording's URL covers the whole length
            // and not this part.
            const RecordingSegment seg = newSegment(ref.id(), recording.id, n, start, std::min(start + WindowMs, duration),
                                                    QStringLiteral("auto"), std::nullopt);
            batch.set(ref, mapOf(seg.toFirestore()));
        }
        co_await batch.commit();
        co_return;
    }
    const cloud::DocumentReference ref = col.doc();
    // This segment spans the entire recording, so the recording's own audio URL fits it.
    const RecordingSegment seg = newSegment(ref.id(), recording.id, 0, 0, duration, QStringLiteral("auto"), recording.audioUrl);
    co_await ref.set(mapOf(seg.toFirestore()));
}

QCoro::Task<> RecordingsRepository::upsertSegment(RecordingSegment segment) {
    const Scope s = recScopeOrRefuse();
    co_await segments(s, segment.recordingId).doc(segment.id).set(mapOf(segment.toFirestore()), merged());
}

QCoro::Task<> RecordingsRepository::patchSegment(QString recordingId, QString segmentId, Json fields) {
    const Scope s = recScopeOrRefuse();
    CloudMap data = mapOf(fields);
    // Set after the caller's fields are converted, so the server's time replaces any "updatedAt"
    // they contain.
    data[QStringLiteral("updatedAt")] = (CloudValue::serverTimestamp());
    co_await segments(s, recordingId).doc(segmentId).set(std::move(data), merged());
}

// Removes this one document; the transcripts below it and the indexes of its neighbours are not
// changed here.
QCoro::Task<> RecordingsRepository::deleteSegment(QString recordingId, QString segmentId) {
    const Scope s = recScopeOrRefuse();
    co_await segments(s, recordingId).doc(segmentId).remove();
}

// Replaces one segment with two and moves the later ones up by one. Splitting index 1 of 0, 1, 2
// turns the old 2 into 3 and gives the halves 1 and 2. The neighbours' indexes are read from the
// database, the split one's comes from the argument.
QCoro::Task<> RecordingsRepository::splitSegment(RecordingSegment segment, qint64 splitMs) {
    const Scope s = recScopeOrRefuse();
    // Both ends are excluded, so neither half can have zero length: for 0–300000 the split points
    // 0 and 300000 are refused.
    if (!(segment.startMs < splitMs && splitMs < segment.endMs))
        throw std::invalid_argument("Split point must be inside the segment");
    const cloud::CollectionReference col = segments(s, segment.recordingId);
    auto reading = col.orderBy("index").get();
    const QuerySnapshot all = co_await std::move(reading);

    cloud::WriteBatch batch = s.db->batch();
    for (const DocumentSnapshot &doc : all.docs()) {
        if (doc.id() == segment.id) continue;
        const qint64 index = storedIndex(doc);
        if (index <= segment.index) continue;
        CloudMap shift;
        shift[QStringLiteral("index")] = (CloudValue(std::int64_t(index + 1)));
        shift[QStringLiteral("updatedAt")] = (CloudValue::serverTimestamp());
        // Merged, because the map holds only the index and the time; a plain set would wipe the
        // rest of the neighbour's fields.
        batch.set(doc.reference(), std::move(shift), merged());
    }
    batch.remove(col.doc(segment.id));
    // The references come first because each half stores its own document id and must be written
    // under it.
    const cloud::DocumentReference first = col.doc();
    const cloud::DocumentReference second = col.doc();
    // The halves keep the language but get no audio URL and no transcript, since those belonged to
    // the undivided range.
    batch.set(first, mapOf(newSegment(first.id(), segment.recordingId, segment.index, segment.startMs, splitMs,
                                      segment.language, std::nullopt)
                               .toFirestore()));
    batch.set(second, mapOf(newSegment(second.id(), segment.recordingId, segment.index + 1, splitMs, segment.endMs,
                                       segment.language, std::nullopt)
                                .toFirestore()));
    // Shifts, removal and both halves go in one commit, so streamSegments does not see two
    // segments with the same index midway.
    co_await batch.commit();
}

// ---- transcripts ----

QCoro::Task<std::optional<Json>> RecordingsRepository::getTranscript(QString recordingId, QString segmentId,
                                                                    QString transcriptId) {
    // None means signed out or no such document; a read that fails throws instead.
    const std::optional<Scope> s = recScope();
    if (!s) co_return std::nullopt;
    auto reading = transcript(*s, recordingId, segmentId, transcriptId).get();
    const DocumentSnapshot doc = co_await std::move(reading);
    if (!doc.exists()) co_return std::nullopt;
    co_return jsonOf(doc);
}

// The edit goes into its own field, so the transcript's other text is kept beside it. The
// segment's preview is refreshed afterwards.
QCoro::Task<> RecordingsRepository::saveEditedTranscript(QString recordingId, QString segmentId, QString transcriptId,
                                                         QString text, std::optional<Json> speakerTurns) {
    const Scope s = recScopeOrRefuse();
    const QString trimmed = text.trimmed();
    CloudMap edit;
    edit[QStringLiteral("editedTranscript")] = (CloudValue(trimmed));
    edit[QStringLiteral("editedAt")] = (CloudValue::serverTimestamp());
    // Without speakerTurns the key is left out, and the merge keeps the turns already stored.
    if (speakerTurns) edit[QStringLiteral("speakerTurns")] = (CloudValue::fromJson(*speakerTurns));
    co_await transcript(s, recordingId, segmentId, transcriptId).set(std::move(edit), merged());
    Json preview = Json::object();
    // Cut from the trimmed text, so leading blanks do not use up the 200 characters; shorter text
    // is kept whole.
    preview["transcriptPreview"] = toStd(trimmed.left(PreviewLength));
    // Runs only once the transcript write has succeeded, so a failed edit leaves the old preview.
    // patchSegment also stamps the segment's "updatedAt".
    co_await patchSegment(recordingId, segmentId, std::move(preview));
}

QCoro::Task<> RecordingsRepository::deleteTranscript(QString recordingId, QString segmentId, QString transcriptId) {
    const std::optional<Scope> s = recScope();
    // Signed out, this returns quietly instead of throwing as deleteSegment does.
    if (!s) co_return;
    co_await transcript(*s, recordingId, segmentId, transcriptId).remove();
}

} // namespace qh
