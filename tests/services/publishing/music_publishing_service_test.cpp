/*
 * Runs music publishing and unpublishing against a fake cloud database and a fake embedding
 * server, with person u1 signed in. A song lives in two places: a catalogue document under
 * `music/`, and an entry in a day bucket of the person's own library. The tests seed either side
 * through `admin`, run the service, then read both sides back through `db` and look at the
 * requests the server recorded. Much of what is checked is that a refusal or failure leaves no
 * half-made change behind.
 */
#include <gtest/gtest.h>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_snapshot.h"
#include "clock_support.h"
#include "services/publishing/music_publishing_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

class MusicPublishingTest : public test::SignedInCloudTest {
protected:
    // Sets up the case where all goes well: u1 signed in and both index calls succeeding. Tests
    // that need another answer register the route again.
    MusicPublishingTest() {
        signIn(QStringLiteral("u1"));
        server.on("POST", "/api/music/embedding/generate").replyJson(200, Json{{"success", true}});
        server.on("DELETE", "/api/music/embedding/{id}").replyJson(200, Json{{"deleted_keys", Json::array({"embedding:music:m1"})}});
    }
    // The song under test sits at index 1, behind an unrelated one at index 0, so an update that
    // hits the wrong entry or rewrites the list carelessly can be seen.
    void putSong(const QString &bucket, const char *musicId) {
        admin.set(QStringLiteral("users/u1/music/") + bucket,
                  CloudMap::fromJson(Json{{"songs", Json::array({Json{{"music_id", "other"}, {"title", "Keep me"}},
                                                                 Json{{"music_id", musicId}, {"title", "Rain"}}})}}));
    }
    static MusicPublishingService::Song rain() {
        MusicPublishingService::Song s;
        s.artist = QStringLiteral("Ava");
        // Just a hint: the publish test stores the song under another day and still expects it to
        // be marked.
        s.bucketHint = QStringLiteral("2026-01-05");
        s.durationMs = 120000;
        s.mood = QStringLiteral("Calm");
        s.musicId = QStringLiteral("m1");
        s.url = QStringLiteral("https://cdn.test/rain.mp3");
        s.style = QStringLiteral("lofi");
        s.title = QStringLiteral("Rain");
        s.userId = QStringLiteral("u1");
        return s;
    }
    // A missing document comes back as JSON null, which is how the tests tell that one was
    // removed.
    Json doc(const QString &path) {
        const platform::cloud::DocumentSnapshot snap = test::runTask(db.doc(path).get());
        return snap.exists() ? snap.data().toJson() : Json();
    }
    // Returns a copy, because the document it indexes into is a temporary.
    Json entry(const QString &bucket, int i) { return doc(QStringLiteral("users/u1/music/") + bucket)["songs"][i]; }
};

TEST_F(MusicPublishingTest, PublishWritesTheCatalogueIndexesAndMarksTheSong) {
    putSong(QStringLiteral("2026-01-07"), "m1");  // not in the hinted day: found by the scan
    // An earlier publication by the same person, which may be published over. Its counters must
    // survive: 7 likes and 2 shares carry over, and the absent view count starts at 0.
    admin.set(QStringLiteral("music/m1"), CloudMap::fromJson(Json{{"creatorId", "u1"}, {"likeCount", 7}, {"shareCount", 2}}));

    EXPECT_EQ(test::runTask(MusicPublishingService::publishMusic(rain())), QStringLiteral("m1"));

    const Json catalogue = doc(QStringLiteral("music/m1"));
    EXPECT_EQ(catalogue["creatorId"], "u1");
    EXPECT_EQ(catalogue["musicUrl"], "https://cdn.test/rain.mp3");
    EXPECT_EQ(catalogue["avatarName"], "Ava") << "no avatar: the artist";
    EXPECT_EQ(catalogue["durationMs"], 120000);
    EXPECT_EQ(catalogue["likeCount"], 7);
    EXPECT_EQ(catalogue["viewCount"], 0);
    EXPECT_EQ(catalogue["shareCount"], 2);
    EXPECT_EQ(catalogue["isPublished"], true);
    const auto indexed = server.requestsTo("POST", "/api/music/embedding/generate");
    ASSERT_EQ(indexed.size(), 1);
    EXPECT_EQ(indexed[0].json()["music_title"], "Rain");
    EXPECT_EQ(indexed[0].json()["duration_ms"], 120000);

    const Json marked = entry(QStringLiteral("2026-01-07"), 1);
    EXPECT_EQ(marked["isPublished"], true);
    EXPECT_EQ(marked["globalMusicId"], "m1");
    EXPECT_TRUE(marked["publishedAt"].is_string());
    // The neighbouring entry is still in place after the list was written back.
    EXPECT_EQ(entry(QStringLiteral("2026-01-07"), 0)["title"], "Keep me");
}

TEST_F(MusicPublishingTest, RefusalsAndFailuresNestTheirMessages) {
    putSong(QStringLiteral("2026-01-05"), "m1");
    admin.set(QStringLiteral("music/m1"), CloudMap::fromJson(Json{{"creatorId", "someone-else"}}));
    try {
        test::runTask(MusicPublishingService::publishMusic(rain()));
        FAIL() << "publishing another person's track succeeded";
    } catch (const MusicPublishingService::Error &e) {
        // Each layer wraps the one below and adds its own "Exception: " prefix, so the innermost
        // reason comes last.
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "Exception: Failed to publish music: Exception: Failed to create music document: "
                  "Exception: That track belongs to someone else.");
    }
    EXPECT_EQ(doc(QStringLiteral("music/m1"))["creatorId"], "someone-else");

    // This document is marked by a collection id and no creator id. Publishing over it must be
    // refused as well, with the document left as it was.
    admin.set(QStringLiteral("music/m1"), CloudMap::fromJson(Json{{"collectionId", "series-1"}}));
    EXPECT_THROW(test::runTask(MusicPublishingService::publishMusic(rain())), MusicPublishingService::Error);
    EXPECT_EQ(doc(QStringLiteral("music/m1"))["collectionId"], "series-1");
}

TEST_F(MusicPublishingTest, ASongMissingFromTheLibraryRollsThePublicationBack) {
    // The index call hangs, so the rollback runs without the index ever having confirmed the song.
    server.on("POST", "/api/music/embedding/generate").reply(test::FakeReply::never());
    // Starts with no catalogue document, so finding none at the end means the rollback restored
    // the starting state. No `putSong` is called here, which is why the bucket scan fails.
    admin.remove(QStringLiteral("music/m1"));
    try {
        // The manual clock is driven along with the task, so waits inside the service do not
        // depend on real time.
        test::runWithClock(clock.clock, MusicPublishingService::publishMusic(rain()));
        FAIL() << "published a song the library does not hold";
    } catch (const MusicPublishingService::Error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Exception: Failed to publish music: ")) << e.what()
            << "after the rollback nothing is published";
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("Song m1 not found in any music bucket"));
    }
    EXPECT_TRUE(doc(QStringLiteral("music/m1")).is_null()) << "the catalogue document is removed again";
    EXPECT_TRUE(server.requestsTo("DELETE", "/api/music/embedding/{id}").isEmpty()) << "the index never took it";
}

TEST_F(MusicPublishingTest, UnpublishRemovesTheCatalogueAndClearsTheMarks) {
    // The library id contains a slash while the catalogue id does not. Unpublishing gets both, and
    // each must reach its own record.
    putSong(QStringLiteral("2026-01-05"), "m/1");
    admin.set(QStringLiteral("music/m1"), CloudMap::fromJson(Json{{"creatorId", "u1"}}));
    // Sets the marks directly, without a full publish, so there is something to clear; the next
    // check confirms they were set.
    test::runTask(MusicPublishingService::updateUserMusicDocument(QStringLiteral("2026-01-05"), QStringLiteral("m/1"),
                                                                  QStringLiteral("m/1"), QStringLiteral("u1")));
    EXPECT_EQ(entry(QStringLiteral("2026-01-05"), 1)["isPublished"], true);

    test::runTask(MusicPublishingService::unpublishMusic(QStringLiteral("2026-01-05"), QStringLiteral("m1"),
                                                         QStringLiteral("m/1"), QStringLiteral("u1")));
    EXPECT_TRUE(doc(QStringLiteral("music/m1")).is_null());
    const Json cleared = entry(QStringLiteral("2026-01-05"), 1);
    EXPECT_EQ(cleared["isPublished"], false);
    EXPECT_TRUE(cleared["globalMusicId"].is_null());
    EXPECT_TRUE(cleared["publishedAt"].is_null());
    ASSERT_EQ(server.requestsTo("DELETE", "/api/music/embedding/{id}").size(), 1);
}

// The ownership test must rest on the signed-in account and not on the user id passed in. On the
// second pass that argument equals the creator, so comparing it alone would let the removal
// through.
TEST_F(MusicPublishingTest, UnpublishingAnotherPersonsSongIsRefusedAndKeepsIt) {
    putSong(QStringLiteral("2026-01-05"), "m1");
    admin.set(QStringLiteral("music/m1"), CloudMap::fromJson(Json{{"creatorId", "someone-else"}}));
    for (const char *who : {"u1", "someone-else"}) {  // the signed-in person is u1 either way
        try {
            test::runTask(MusicPublishingService::unpublishMusic(QStringLiteral("2026-01-05"), QStringLiteral("m1"),
                                                                 QStringLiteral("m1"), QString::fromLatin1(who)));
            FAIL() << "unpublished another person's song as " << who;
        } catch (const MusicPublishingService::Error &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      "Exception: Failed to unpublish music: Exception: That track belongs to someone else.");
        }
    }
    EXPECT_EQ(doc(QStringLiteral("music/m1"))["creatorId"], "someone-else");
    // The refusal comes before the index is touched, so the song stays searchable.
    EXPECT_TRUE(server.requestsTo("DELETE", "/api/music/embedding/{id}").isEmpty());
}

TEST_F(MusicPublishingTest, CountersCarryOnlyNumbers) {
    const CloudMap carried = MusicPublishingService::carriedEngagementCounters(
        CloudMap::fromJson(Json{{"likeCount", "many"}, {"viewCount", 3.5}, {"shareCount", "x"}}));
    // Likes given as text become 0 and a missing comment count becomes 0, while the fractional 3.5
    // is kept as it is. Shares differ: a value that is not a number is left out altogether, not
    // set to 0.
    EXPECT_EQ(carried.toJson(), (Json{{"likeCount", 0}, {"viewCount", 3.5}, {"commentCount", 0}}));
}

} // namespace
} // namespace qh
