// Views of published songs: reported by the player's qualified play, counted by the server.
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
    for (const Case &c : {Case{200, {{"counted", true}}, true}, Case{200, {{"counted", false}}, false}, Case{200, {{"counted", "yes"}}, false},
                          Case{404, {{"counted", true}}, false}}) {
        server.on("POST", "/api/v1/content/music/*").replyJson(c.status, c.body);
        EXPECT_EQ(test::runTask(engagement.trackView(QStringLiteral("g?1/x"))), c.counted) << c.status << c.body.dump();
    }
    const auto sent = server.requestsTo("POST", "/api/v1/content/music/*");
    EXPECT_EQ(sent.last().path, "/api/v1/content/music/g?1/x/view") << "the id travels as one encoded segment (a bare ? would start the query)";
    EXPECT_EQ(sent.last().json(), (Json{{"userId", "u1"}}));
}

TEST(MusicPublicPlayId, OnlyPublishedSongsWithAnId) {
    MusicTrack t;
    t.globalMusicId = " g1 ";
    EXPECT_FALSE(MusicEngagementService::publicPlayIdOf(t));
    t.isPublished = true;
    EXPECT_EQ(MusicEngagementService::publicPlayIdOf(t), "g1");
    t.globalMusicId = "  ";
    EXPECT_FALSE(MusicEngagementService::publicPlayIdOf(t));
}

} // namespace
} // namespace qh
