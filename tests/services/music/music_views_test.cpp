// Views and likes of published songs: views reported by the player's qualified play and counted by
// the server, likes kept in the catalogue document.
#include <gtest/gtest.h>
#include "run_task.h"
#include "services/music/music_engagement_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

class MusicViews : public test::SignedInCloudTest {};

TEST_F(MusicViews, CountsOnlyWhenTheServerSaysSo) {
    signIn(QStringLiteral("u1"));
    MusicEngagementService engagement(&db);
    struct Case {
        int status;
        Json body;
        bool counted;
    };
    // A view counts only on status 200 with a boolean true: the text "yes" does not qualify, and
    // neither does a 404 whose body says true.
    for (const Case &c : {Case{200, {{"counted", true}}, true}, Case{200, {{"counted", false}}, false}, Case{200, {{"counted", "yes"}}, false},
                          Case{404, {{"counted", true}}, false}}) {
        server.on("POST", "/api/v1/content/music/*").replyJson(c.status, c.body);
        EXPECT_EQ(test::runTask(engagement.trackView(QStringLiteral("g?1/x"))), c.counted) << c.status << c.body.dump();
    }
    // The server keeps the requests of all the cases, so the last one is examined. Its body names
    // the signed-in user.
    const auto sent = server.requestsTo("POST", "/api/v1/content/music/*");
    EXPECT_EQ(sent.last().path, "/api/v1/content/music/g?1/x/view") << "the id travels as one encoded segment (a bare ? would start the query)";
    EXPECT_EQ(sent.last().json(), (Json{{"userId", "u1"}}));
}

TEST_F(MusicViews, NothingIsSentWhileSignedOut) {
    MusicEngagementService engagement(&db);
    // The server would count the view if asked, so the false result comes from the missing
    // sign-in, and the empty request list confirms that nothing was sent.
    server.on("POST", "/api/v1/content/music/*").replyJson(200, {{"counted", true}});
    EXPECT_FALSE(test::runTask(engagement.trackView(QStringLiteral("g1"))));
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/content/music/*").isEmpty());
}

TEST_F(MusicViews, LikesToggleTheCounterAndLeaveAForeignOneAlone) {
    signIn(QStringLiteral("u1"));
    MusicEngagementService engagement(&db);
    admin.set("music/g1", {{"likeCount", qint64(0)}});
    // The result is the new state: true for liked, false for not liked. The counter and the user's
    // document under likes change together.
    EXPECT_TRUE(test::runTask(engagement.toggleLike(QStringLiteral("g1"))));
    EXPECT_EQ(admin.read("music/g1")->find("likeCount")->toInt(), 1);
    EXPECT_TRUE(admin.read("music/g1/likes/u1"));
    EXPECT_FALSE(test::runTask(engagement.toggleLike(QStringLiteral("g1"))));
    EXPECT_EQ(admin.read("music/g1")->find("likeCount")->toInt(), 0);
    // The like document exists while the counter is already 0, and the unlike must not push the
    // counter to -1.
    admin.set("music/g1/likes/u1", {{"userId", QStringLiteral("u1")}});
    EXPECT_FALSE(test::runTask(engagement.toggleLike(QStringLiteral("g1")))) << "a left-over like makes the next toggle an unlike";
    EXPECT_EQ(admin.read("music/g1")->find("likeCount")->toInt(), 0);

    // Someone's counter kept as text is not read as 0 and overwritten with 1.
    admin.set("music/g2", {{"likeCount", QStringLiteral("7")}});
    // The toggle throws before anything is stored: the text counter keeps its value and no like
    // document appears.
    EXPECT_ANY_THROW(test::runTask(engagement.toggleLike(QStringLiteral("g2"))));
    EXPECT_EQ(admin.read("music/g2")->find("likeCount")->toString(), "7");
    EXPECT_FALSE(admin.read("music/g2/likes/u1"));
}

TEST(MusicPublicPlayId, OnlyPublishedSongsWithAnId) {
    MusicTrack t;
    // The id alone is not enough while the song is unpublished. Once it is published the id is
    // trimmed, and one made of spaces counts as missing.
    t.globalMusicId = " g1 ";
    EXPECT_FALSE(MusicEngagementService::publicPlayIdOf(t));
    t.isPublished = true;
    EXPECT_EQ(MusicEngagementService::publicPlayIdOf(t), "g1");
    t.globalMusicId = "  ";
    EXPECT_FALSE(MusicEngagementService::publicPlayIdOf(t));
}

} // namespace
} // namespace qh
