/*
 * Exercises publishing and deleting a video loop from end to end against fake storage, database
 * and HTTP servers. A publish stores the optional thumbnail and the video, writes a document in
 * `videos`, then asks for an embedding in the background; a failure on the way must take back the
 * files already stored and report them to the storage ledger. The fixture's helpers read each of
 * these places afterwards: `loops` the documents, `objects` the files, `ledgerDeletes` the space
 * given back. Background requests arrive late, so tests wait for a count and then settle before
 * they compare it exactly.
 */
#include <gtest/gtest.h>

#include <QFile>
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "message_capture.h"
#include "services/storage/storage_accounting.h"
#include "services/publishing/video_publishing_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {


class VideoPublishingTest : public test::SignedInCloudTest {
protected:
    // Default answers let each step succeed, from reserving space to the embedding. Tests break
    // one step by registering its route again, and that answer then stays for the rest of the
    // test.
    VideoPublishingTest() {
        signIn(QStringLiteral("u1"));
        server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"allowed":true,"reservation_id":"r1"})");
        server.on("POST", "/api/v2/storage/attest").reply(200, R"({"bytes":10})");
        server.on("POST", "/api/v2/storage/release").reply(200, "{}");
        server.on("POST", "/api/v2/storage/delete").reply(200, "{}");
        server.on("POST", "/videos/embedding/generate").replyJson(200, Json{{"ok", true}});
        server.on("DELETE", "/videos/{id}").replyJson(200, Json{{"ok", true}});
    }
    // The file is closed, and so flushed, when `f` goes out of scope, before the caller can use
    // the path. Calling again with the same name overwrites the file.
    QString file(const char *name, const QByteArray &bytes) {
        const QString path = test::TempHome::current()->path() + QLatin1Char('/') + QLatin1String(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    QString video() { return file("clip.mp4", QByteArray(2048, 'v')); }
    QString thumbnail() { return file("thumb.jpg", QByteArray("\xff\xd8\xff small thumbnail")); }
    std::vector<Json> loops() {
        const platform::cloud::QuerySnapshot all = test::runTask(db.collection(QStringLiteral("videos")).get());
        std::vector<Json> out;
        for (const auto &d : all.docs()) out.push_back(d.data().toJson());
        return out;
    }
    // Lists the bucket itself, not the documents, so files that no document refers to are seen as
    // well.
    QStringList objects() {
        QStringList out;
        for (const auto &m : project.storage().objectsUnder(project.storage().bucket(), QStringLiteral("videos/")))
            out << m.fullPath;
        return out;
    }
    // Waits up to three seconds for the expected number, then settles so that surplus requests
    // also show. The list covers the whole test so far, not just the latest step. Running out of
    // time is not reported here; the caller's comparison catches it.
    QStringList ledgerDeletes(int expected) {
        test::waitUntil([&] { return server.requestsTo("POST", "/api/v2/storage/delete").size() >= expected; },
                        std::chrono::seconds(3));
        settle();
        QStringList out;
        for (const auto &r : server.requestsTo("POST", "/api/v2/storage/delete"))
            out << QString::fromStdString(r.json()["path"].get<std::string>());
        return out;
    }
    // Gives the message of whatever was thrown, or an empty string if the publish succeeded.
    // Temporaries passed to `publishLoop` inside the call live until this returns, so they outlast
    // the run.
    static QString failure(QCoro::Task<QString> task) {
        try {
            test::runTask(std::move(task));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

TEST_F(VideoPublishingTest, PublishStoresBothFilesWritesTheLoopAndAsksForItsEmbedding) {
    // Must exist before the publish starts, so that the log lines checked at the end are captured.
    test::MessageCapture log;
    VideoPublishingService service;
    const QString id = test::runTask(service.publishLoop(QStringLiteral("Sunrise"), QStringLiteral("Sunrise"), thumbnail(), video()));
    settle();

    // Kept in a local because `loop` refers into it.
    const auto docs = loops();
    ASSERT_EQ(docs.size(), 1u);
    const Json &loop = docs[0];
    EXPECT_EQ(loop["creatorId"], "u1");
    EXPECT_EQ(loop["avatarId"], "") << "no home controller registered";
    EXPECT_EQ(loop["sceneText"], "Sunrise");
    EXPECT_EQ(loop["likeCount"], 0);
    EXPECT_EQ(loop["commentCount"], 0);

    const QStringList stored = objects();
    ASSERT_EQ(stored.size(), 2) << stored.join(',').toStdString();
    // `value(0)` gives an empty string when nothing matches, so a missing thumbnail fails the next
    // check and does not index out of range.
    const QString thumbPath = stored.filter(QStringLiteral("/thumbnails/")).value(0);
    EXPECT_TRUE(thumbPath.startsWith(QStringLiteral("videos/u1/thumbnails/")) && thumbPath.endsWith(QStringLiteral(".jpg")));
    const QString thumbUrl = QString::fromStdString(loop["thumbnailUrl"].get<std::string>());
    // The slashes of the object path are percent-encoded, so the path is a single segment of the
    // address.
    EXPECT_TRUE(thumbUrl.contains(QStringLiteral("/o/videos%2Fu1%2Fthumbnails%2F"))) << thumbUrl.toStdString();
    EXPECT_TRUE(thumbUrl.endsWith(QStringLiteral("?alt=media"))) << "the thumbnail's URL carries no token";
    const auto thumbMeta = test::runTask(project.storage().ref(thumbPath).getMetadata());
    EXPECT_EQ(thumbMeta.contentType, QStringLiteral("image/jpeg"));

    // The embedding is asked for in the background, after the publish answered.
    ASSERT_TRUE(test::waitUntil([&] { return !server.requestsTo("POST", "/videos/embedding/generate").isEmpty(); }));
    const auto asked = server.requestsTo("POST", "/videos/embedding/generate");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].json()["video_id"], id.toStdString());
    EXPECT_EQ(asked[0].json()["loop_id"], id.toStdString());
    EXPECT_EQ(asked[0].json()["video_url"], loop["videoUrl"]);
    // Each stored file is attested in the background too, on its own schedule.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo("POST", "/api/v2/storage/attest").size() >= 2; }));
    // The wait ends at two; settling first lets a surplus third attestation show before the exact
    // count.
    settle();
    EXPECT_EQ(server.requestsTo("POST", "/api/v2/storage/attest").size(), 2);

    // Download URLs carry a token: the log names objects by their path.
    const QString videoUrl = QString::fromStdString(loop["videoUrl"].get<std::string>());
    const QString query = videoUrl.mid(videoUrl.indexOf(u'?'));
    // Makes sure there is a token to look for; without it the search through the log would prove
    // nothing.
    ASSERT_TRUE(query.contains(QStringLiteral("token")));
    for (const QString &line : log.texts()) EXPECT_FALSE(line.contains(query)) << line.toStdString();
}

TEST_F(VideoPublishingTest, WithoutThumbnailOnlyTheVideoIsStoredAndAFailedEmbeddingStillPublishes) {
    // Indexing is secondary: a 500 here must not undo a publish whose file and document are in
    // place.
    server.on("POST", "/videos/embedding/generate").replyJson(500, Json{{"detail", "down"}});
    VideoPublishingService service;
    EXPECT_FALSE(test::runTask(service.publishLoop(QStringLiteral("d"), QStringLiteral("s"), std::nullopt, video())).isEmpty());
    EXPECT_EQ(objects().size(), 1);
    ASSERT_EQ(loops().size(), 1u);
    // A missing thumbnail is stored as an empty string, not as null, and the embedding request
    // carries the same.
    EXPECT_EQ(loops()[0]["thumbnailUrl"], "");
    EXPECT_EQ(server.requestsTo("POST", "/videos/embedding/generate")[0].json()["thumbnail_url"], "");
}

TEST_F(VideoPublishingTest, FailedStepsCleanUpWhatWasStoredAndRaiseTheScreensText) {
    const QString upload = QStringLiteral("Exception: Upload failed. Please check your internet connection and try again.");
    {  // the video fails after the thumbnail was stored: the thumbnail goes, and the ledger hears of it
        VideoPublishingService service;
        const QString thumb = thumbnail();
        // The path does not exist, so the video step fails on the local file with the server still
        // answering normally.
        const QString clip = QStringLiteral("/no/such/clip.mp4");
        EXPECT_EQ(failure(service.publishLoop(QStringLiteral("d"), QStringLiteral("s"), thumb, clip)), upload);
        EXPECT_TRUE(objects().isEmpty()) << objects().join(',').toStdString();
        const QStringList deleted = ledgerDeletes(1);
        ASSERT_EQ(deleted.size(), 1);
        EXPECT_TRUE(deleted[0].startsWith(QStringLiteral("videos/u1/thumbnails/")));
        EXPECT_TRUE(loops().empty());
    }
    {  // the document write fails: both files go
        // Both uploads go through and the failure falls on the document write, so there are two
        // files to take back.
        admin.failNext(test::CloudOp::Set, QStringLiteral("videos"), QStringLiteral("unavailable"), QStringLiteral("backend down"));
        VideoPublishingService service;
        EXPECT_EQ(failure(service.publishLoop(QStringLiteral("d"), QStringLiteral("s"), thumbnail(), video())),
                  QStringLiteral("Exception: Failed to publish loop. The video was uploaded but could not be saved. Please try again."));
        EXPECT_TRUE(objects().isEmpty());
        // Requests add up over the test: one thumbnail from the first block, then a thumbnail and
        // a video from this one, making 3.
        EXPECT_EQ(ledgerDeletes(3).size(), 3);
    }
    {  // quota refused: its text reads as an upload failure
        server.on("POST", "/api/v2/storage/reserve").reply(402, R"({"detail":"full"})");
        VideoPublishingService service;
        EXPECT_EQ(failure(service.publishLoop(QStringLiteral("d"), QStringLiteral("s"), std::nullopt, video())), upload);
        EXPECT_TRUE(objects().isEmpty());
    }
    {  // signed out
        // Comes last because nothing signs in again. The reservation route still refuses with 402,
        // so getting the sign-in text and not the upload text shows that the account is checked
        // first.
        signOut();
        VideoPublishingService service;
        EXPECT_EQ(failure(service.publishLoop(QStringLiteral("d"), QStringLiteral("s"), std::nullopt, video())),
                  QStringLiteral("Exception: Failed to publish loop: Exception: User not authenticated"));
    }
}

TEST_F(VideoPublishingTest, DeleteLoopRemovesEverythingFreesTheSpaceAndToleratesMissingFiles) {
    VideoPublishingService service;
    const QString id = test::runTask(service.publishLoop(QStringLiteral("d"), QStringLiteral("s"), thumbnail(), video()));
    // Copied by value, because the vector returned by `loops()` is gone after this statement.
    const Json loop = loops()[0];
    const QString videoUrl = QString::fromStdString(loop["videoUrl"].get<std::string>());
    const QString thumbUrl = QString::fromStdString(loop["thumbnailUrl"].get<std::string>());

    test::runTask(service.deleteLoop(id, videoUrl, thumbUrl));
    EXPECT_TRUE(loops().empty());
    EXPECT_TRUE(objects().isEmpty());
    EXPECT_EQ(ledgerDeletes(2).size(), 2) << "each deleted file frees its space";
    const auto dropped = server.requestsTo("DELETE", "/videos/{id}");
    ASSERT_EQ(dropped.size(), 1);
    // The caller passes no creator; the id comes from the signed-in account.
    EXPECT_EQ(dropped[0].query.queryItemValue(QStringLiteral("creator_id")), QStringLiteral("u1"));

    // Files already gone, and a loop with no files at all: both succeed.
    EXPECT_NO_THROW(test::runTask(service.deleteLoop(id, videoUrl, thumbUrl)));
    EXPECT_NO_THROW(test::runTask(service.deleteLoop(QStringLiteral("a b&c"), QString(), QString())));
    // Waits for a third report that should not come, so this takes the full three seconds before
    // confirming that the count is still the 2 from the first deletion.
    EXPECT_EQ(ledgerDeletes(3).size(), 2) << "a file already gone frees nothing";
    const auto all = server.requestsTo("DELETE", "/videos/{id}");
    // The index is asked on all three deletions, even when there were no files left to remove.
    ASSERT_EQ(all.size(), 3);
    // The space and the ampersand must be encoded in the path; the server's decoded value shows
    // that the id arrived whole.
    EXPECT_EQ(all[2].params.value(QStringLiteral("id")), QStringLiteral("a b&c")) << "the id is one path segment";
}

} // namespace
} // namespace qh
