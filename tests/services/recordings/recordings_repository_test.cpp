/*
 * Exercises RecordingsRepository against a test cloud, with its database, its file storage and the
 * HTTP routes that account for storage space. Documents are written and inspected through admin,
 * past the repository, so each test sees what is really stored. Live lists arrive through
 * callbacks and writes reach the server with a delay, which is why many checks wait with
 * waitUntil. Paging, default segments, splitting, transcripts, deletion and the conditions for an
 * upload are covered in turn.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "services/recordings/recordings_repository.h"
#include "services/storage/local_media_store.h"
#include "services/storage/storage_accounting.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

class RecordingsRepositoryTest : public SignedInCloudTest {
protected:
    RecordingsRepository repo;
    const QString base = QStringLiteral("users/u1/recordings");

    // Uploads and deletions report to these routes, so they get agreeable answers before sign-in.
    // A test can replace one later, as the quota case does.
    RecordingsRepositoryTest() {
        server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"allowed":true,"reservation_id":"r1"})");
        server.on("POST", "/api/v2/storage/attest").reply(200, "{}");
        server.on("POST", "/api/v2/storage/release").reply(200, "{}");
        server.on("POST", "/api/v2/storage/delete").reply(200, "{}");
        signIn("u1");
    }
    // Takes milliseconds, while the timestamp is built from microseconds, hence the factor of
    // 1000. A larger createdMs means a newer recording, which pages put first.
    void putRecording(const QString &id, qint64 createdMs, bool hidden = false) {
        RecordingSession r;
        r.id = id;
        r.createdAt = platform::Timestamp::fromMicros(createdMs * 1000);
        r.hidden = hidden;
        admin.set(base + "/" + id, CloudMap::fromJson(r.toFirestore()));
    }
    void putSegment(const QString &rid, const QString &sid, qint64 index, qint64 start, qint64 end) {
        admin.set(base + "/" + rid + "/segments/" + sid,
                  CloudMap{{"index", CloudValue(index)}, {"startMs", CloudValue(start)}, {"endMs", CloudValue(end)},
                           {"language", CloudValue("en-US")}, {"recordingId", CloudValue(rid)}});
    }
    // Waits for the first delivery of the live list and returns it. The flag is needed because an
    // empty list is a valid delivery too and could not be told from none by looking at got.
    QList<RecordingSegment> segmentsOf(const QString &rid) {
        QList<RecordingSegment> got;
        bool seen = false;
        // The callback refers to got and seen; declared after them, sub is destroyed before they
        // are.
        auto sub = repo.streamSegments(rid, [&](const QList<RecordingSegment> &l) { got = l, seen = true; });
        EXPECT_TRUE(waitUntil([&] { return seen; }));
        return got;
    }
    QString recordingsDir() { return runTask(LocalMediaStore::dir(QStringLiteral("recordings"))); }
    QString writeFile(const QString &path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'a'));
        return path;
    }
};

TEST_F(RecordingsRepositoryTest, PagesHideHiddenRecordingsButPageOnTheLastDocumentRead) {
    // 25 recordings, newest first: r24 … r0; r24, r23 and r5 hidden.
    for (int i = 0; i < 25; ++i) putRecording(QString("r%1").arg(i), 1000 + i, i == 24 || i == 23 || i == 5);
    RecordingPage first;
    bool seen = false;
    auto sub = repo.streamFirstPage([&](const RecordingPage &p) { first = p, seen = true; });
    ASSERT_TRUE(waitUntil([&] { return seen; }));
    // The page reads twenty documents, r24 to r5, and then drops the three hidden ones, which
    // leaves 17. It is not topped up from older documents.
    EXPECT_EQ(first.items.size(), 17);
    EXPECT_EQ(first.items.front().id, "r22");
    EXPECT_TRUE(first.hasMore);
    ASSERT_TRUE(first.cursor);
    EXPECT_EQ(first.cursor->id(), "r5") << "the 20th document, hidden though it is";

    // Starts after r5, so r4 to r0 remain. Had the cursor been the last visible item, r6, the
    // hidden r5 would be read a second time.
    const RecordingPage older = runTask(repo.fetchOlder(*first.cursor));
    ASSERT_EQ(older.items.size(), 5);
    EXPECT_EQ(older.items.front().id, "r4");
    // Five documents are fewer than a full page, so there is nothing further to fetch.
    EXPECT_FALSE(older.hasMore);

    signOut();
    // Both flag and page still hold the earlier delivery; without the reset the wait would end at
    // once and the old items would be checked.
    seen = false;
    auto out = repo.streamFirstPage([&](const RecordingPage &p) { first = p, seen = true; });
    ASSERT_TRUE(waitUntil([&] { return seen; }));
    // The stream does not stay silent without a user: it delivers one empty page, so a waiting
    // screen gets its answer.
    EXPECT_TRUE(first.items.isEmpty());
    EXPECT_FALSE(first.cursor);
}

TEST_F(RecordingsRepositoryTest, DefaultSegmentsCutLongRecordingsIntoFiveMinuteWindows) {
    // The ends show how the last window takes the rest: 1000000 ms gives three windows of 300000
    // and one of 100000, and 300001 leaves a second window of a single millisecond. A duration of
    // 0 still gets one segment, from 0 to 0.
    const struct {
        qint64 duration;
        QList<qint64> ends;
    } cases[] = {{0, {0}}, {300000, {300000}}, {300001, {300000, 300001}}, {1000000, {300000, 600000, 900000, 1000000}}};
    int n = 0;
    for (const auto &c : cases) {
        RecordingSession r;
        // A new id for each case keeps its segments apart; under a shared id the second case would
        // find segments already there and add none.
        r.id = QString("d%1").arg(n++);
        r.durationMs = c.duration;
        r.audioUrl = "https://example.invalid/a.aac";
        runTask(repo.ensureDefaultSegment(r));
        const QList<RecordingSegment> segs = segmentsOf(r.id);
        ASSERT_EQ(segs.size(), c.ends.size()) << c.duration;
        for (int i = 0; i < segs.size(); ++i) {
            EXPECT_EQ(segs[i].index, i);
            EXPECT_EQ(segs[i].startMs, i * RecordingsRepository::WindowMs);
            EXPECT_EQ(segs[i].endMs, c.ends[i]) << c.duration;
        }
        // One window keeps the recording's audio; cut windows carry none.
        EXPECT_EQ(segs[0].audioUrl.has_value(), c.ends.size() == 1) << c.duration;
        // A second call finds the segments and adds nothing.
        runTask(repo.ensureDefaultSegment(r));
        EXPECT_EQ(segmentsOf(r.id).size(), c.ends.size());
    }
}

TEST_F(RecordingsRepositoryTest, SplittingShiftsTheLaterSegmentsAndRefusesTheEdges) {
    // Four segments of 1000 ms each, so s2 runs from 2000 to 3000 and s3 follows it.
    for (int i = 0; i < 4; ++i) putSegment("r", QString("s%1").arg(i), i, i * 1000, (i + 1) * 1000);
    RecordingSegment third = segmentsOf("r")[2];
    // A cut at either edge would leave one half with no length. The point is checked strictly, and
    // a refusal must leave the four segments as they were, so that third is still current for the
    // real split below.
    for (qint64 edge : {third.startMs, third.endMs}) {
        try {
            runTask(repo.splitSegment(third, edge));
            ADD_FAILURE() << "split at " << edge;
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "Split point must be inside the segment");
        }
    }
    EXPECT_EQ(segmentsOf("r").size(), 4);

    // Cuts 2000–3000 into 2000–2400 and 2400–3000. The new half takes index 3, so s3 has to move
    // from 3 to 4 for the indexes to stay without gaps or duplicates.
    runTask(repo.splitSegment(third, 2400));
    const QList<RecordingSegment> segs = segmentsOf("r");
    ASSERT_EQ(segs.size(), 5);
    const qint64 starts[] = {0, 1000, 2000, 2400, 3000};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(segs[i].index, i);
        EXPECT_EQ(segs[i].startMs, starts[i]);
    }
    EXPECT_EQ(segs[2].endMs, 2400);
    EXPECT_EQ(segs[3].endMs, 3000);
    // The shifted segment keeps its document, and with it whatever is stored below it; only its
    // index changes.
    EXPECT_EQ(segs[4].id, "s3");
    // The first half does not reuse the id of the segment that was split, so an s2 held from
    // before no longer names a piece of the list.
    EXPECT_NE(segs[2].id, "s2");
    EXPECT_EQ(segs[3].language, "en-US");
}

TEST_F(RecordingsRepositoryTest, EditedTranscriptIsTrimmedAndPreviewedInTwoHundredCharacters) {
    putSegment("r", "s", 0, 0, 1000);
    admin.set(base + "/r/segments/s/transcripts/t", CloudMap{{"transcript", CloudValue("raw")}});
    const QString body = QString(500, QChar('x'));
    runTask(repo.saveEditedTranscript("r", "s", "t", "  " + body + "\n", Json::array({{{"speaker", "Me"}}})));
    const auto doc = runTask(repo.getTranscript("r", "s", "t"));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["editedTranscript"], toStd(body));
    // The edit is stored beside the raw transcript and does not overwrite it.
    EXPECT_EQ((*doc)["transcript"], "raw");
    EXPECT_EQ((*doc)["speakerTurns"][0]["speaker"], "Me");
    // The preview is written to the segment, not the transcript, so a list of segments can show it
    // without loading transcripts. It is the first 200 of the 500 characters, taken after
    // trimming.
    EXPECT_EQ(segmentsOf("r")[0].transcriptPreview, body.left(200));
    // A transcript that does not exist gives an empty result, not an error.
    EXPECT_FALSE(runTask(repo.getTranscript("r", "s", "missing")));
}

TEST_F(RecordingsRepositoryTest, DeleteRemovesEverythingOfTheRecordingAndGivesItsSpaceBack) {
    const QString dir = recordingsDir();
    putRecording("r", 1000);
    // Merging adds localPath and leaves the fields written by putRecording in place.
    admin.merge(base + "/r", CloudMap{{"localPath", CloudValue(writeFile(dir + "/r.aac"))}});
    // More segments than one batch may hold, each with a transcript.
    for (int i = 0; i < 260; ++i) {
        putSegment("r", QString("s%1").arg(i), i, i, i + 1);
        admin.set(base + QString("/r/segments/s%1/transcripts/t").arg(i), CloudMap{{"transcript", CloudValue("x")}});
    }
    putRecording("other", 2000);
    // The upload puts an object into file storage, so that the delete has a document tree, a local
    // file and a stored object to clear away.
    const QString url = runTask(repo.uploadAudio("r", dir + "/r.aac"));
    EXPECT_FALSE(url.isEmpty());

    // Read again after the upload, so that the recording handed to the delete carries what is
    // stored by now, localPath included.
    auto rec = RecordingSession::fromFirestore("r", platform::cloud::toJson(*admin.read(base + "/r")));
    runTask(repo.deleteRecording(rec));
    // The delete returns once it is stored here and queued; the server has it a moment later.
    EXPECT_TRUE(waitUntil([&] { return !admin.read(base + "/r"); }));
    // The trailing slash looks below the recording: removing the document alone would leave its
    // segments and transcripts behind.
    EXPECT_TRUE(admin.dump(base + "/r/").empty());
    EXPECT_TRUE(admin.read(base + "/other"));
    EXPECT_FALSE(QFile::exists(dir + "/r.aac"));
    // Asking for the metadata of an object that is gone throws, which is how its removal is seen.
    EXPECT_THROW(runTask(project.storage().ref(RecordingsRepository::storagePath("u1", "r")).getMetadata()),
                 platform::cloud::CloudException);
    EXPECT_TRUE(waitUntil([&] { return server.requestsTo("POST", "/api/v2/storage/delete").size() == 1; }));

    // The object already gone and a stored path outside the folder: the call still succeeds
    // and the foreign file stays.
    const QString outside = writeFile(TempHome::current()->path() + "/keep.aac");
    putRecording("r2", 3000);
    // The text begins with the recordings folder and then climbs out through "..", so a plain
    // comparison of prefixes would accept it. The path has to be resolved before it is judged.
    admin.merge(base + "/r2", CloudMap{{"localPath", CloudValue(dir + "/../keep.aac")}});
    rec = RecordingSession::fromFirestore("r2", platform::cloud::toJson(*admin.read(base + "/r2")));
    runTask(repo.deleteRecording(rec));
    EXPECT_TRUE(waitUntil([&] { return !admin.read(base + "/r2"); }));
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(RecordingsRepositoryTest, UploadsGoOnlyFromTheRecordingsFolderOfASignedInPerson) {
    const QString dir = recordingsDir();
    const QString inside = writeFile(dir + "/a.aac");
    const QString outside = writeFile(TempHome::current()->path() + "/b.aac");
    // The user is signed in and the reservation would be granted, so the folder is the one reason
    // left to refuse.
    EXPECT_THROW(runTask(repo.uploadAudio("r", outside)), std::invalid_argument);

    // Replaces the fixture's answer. The status is still 200: the refusal lies in the allowed
    // flag, not in the status.
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"allowed":false,"reason":"quota"})");
    EXPECT_THROW(runTask(repo.uploadAudio("r", inside)), StorageFullException);

    // The quota answer is still in force, yet the error below is the one for a missing user, so
    // the sign-in check comes first.
    signOut();
    try {
        runTask(repo.uploadAudio("r", inside));
        ADD_FAILURE() << "uploaded while signed out";
    } catch (const RecordingsNotSignedIn &e) {
        EXPECT_STREQ(e.what(), "Not signed in");
    }
    // Nothing may end up under a made-up user name when nobody is signed in.
    EXPECT_THROW(runTask(project.storage().ref("users/anonymous/recordings/r/audio.aac").getMetadata()),
                 platform::cloud::CloudException);
    EXPECT_THROW(runTask(repo.patch("r", Json{{"title", "x"}})), RecordingsNotSignedIn);
    // A question may be answered with false while signed out; a write such as patch has to throw,
    // or the change would be lost unnoticed.
    EXPECT_FALSE(runTask(repo.recordingExists("r")));
}

} // namespace
