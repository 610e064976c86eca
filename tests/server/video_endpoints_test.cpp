#include "cloud_admin.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

CloudValue at(qint64 ms) { return CloudValue(platform::Timestamp::fromMillis(ms)); }

class VideoEndpointsTest : public ServerFixture {
protected:
    CloudAdmin admin{cloud().db()};
    VideoEndpointsTest() {
        admin.set("videos/old", CloudMap{{"videoUrl", "https://x/old.mp4"}, {"creatorId", "u2"}, {"sceneText", "Old"},
                                         {"thumbnailUrl", "https://x/old.jpg"}, {"createdAt", at(1000)}});
        admin.set("videos/new", CloudMap{{"videoUrl", "https://x/new.mp4"}, {"creatorId", "u3"}, {"sceneText", "New"},
                                         {"createdAt", at(5000)}, {"viewCount", CloudValue(0)}});
        admin.set("videos/mid", CloudMap{{"videoUrl", "https://x/mid.mp4"}, {"creatorId", "u2"}, {"createdAt", at(3000)}});
        admin.set("videos/gone", CloudMap{{"videoUrl", "https://x/g.mp4"}, {"isDeleted", true}, {"createdAt", at(9000)}});
        admin.set("videos/removed", CloudMap{{"videoUrl", "https://x/r.mp4"}, {"status", "deleted"}, {"createdAt", at(9000)}});
        admin.set("videos/silent", CloudMap{{"videoUrl", "  "}, {"createdAt", at(9000)}});
        admin.set("videos/hidden", CloudMap{{"videoUrl", "https://x/h.mp4"}, {"avatarId", "secret"}, {"createdAt", at(8000)}});
        admin.set("avatars/secret", CloudMap{{"userId", "u9"}, {"profileSettings", CloudMap{{"privateProfile", true}}}});
    }
    QStringList ids(const Json &answer) {
        QStringList out;
        for (const Json &v : answer["videos"]) out << QString::fromStdString(v["video_id"].get<std::string>());
        return out;
    }
};

TEST_F(VideoEndpointsTest, RecommendationsArePublicLoopsNewestFirstWithoutTheExcludedOnes) {
    start();
    const QString token = idTokenFor("u1");
    auto reply = call("GET", "/videos/recommendations/a1?limit=10&offset=0", {}, token);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    Json answer = parseJson(reply.body);
    EXPECT_EQ(ids(answer), (QStringList{"new", "mid", "old"})) << "deleted, unplayable and private loops are left out";
    EXPECT_EQ(answer["total_count"], 3);
    EXPECT_TRUE(answer["total_count"].is_number_integer());
    EXPECT_EQ(answer["recommendation_type"], "recent");
    EXPECT_EQ(answer["user_profile_used"], false);
    EXPECT_EQ(answer["videos"][2]["thumbnail_url"], "https://x/old.jpg");
    EXPECT_EQ(answer["videos"][2]["creator_id"], "u2");
    EXPECT_EQ(answer["videos"][0]["loop_id"], "new");

    reply = call("GET", "/videos/recommendations/a1?limit=10&offset=3&exclude_ids=new,mid", {}, token);
    answer = parseJson(reply.body);
    EXPECT_EQ(ids(answer), QStringList{"old"}) << "with exclusions the offset does not skip a second time";
    reply = call("GET", "/videos/recommendations/a1?limit=1&offset=1", {}, token);
    EXPECT_EQ(ids(parseJson(reply.body)), QStringList{"mid"});

    EXPECT_EQ(call("GET", "/videos/recommendations/a1", {}, QString()).status, 401);
}

TEST_F(VideoEndpointsTest, AViewCountsOncePerPersonWithinTheWindow) {
    start();
    const QString token = idTokenFor("u1");
    auto reply = call("POST", "/api/v1/content/videos/new/view", R"({"userId":"u1"})", token);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(parseJson(reply.body)["counted"], true);
    reply = call("POST", "/api/v1/content/videos/new/view", R"({"userId":"u1"})", token);
    EXPECT_EQ(parseJson(reply.body)["counted"], false) << "the same person again within the window";
    EXPECT_EQ(admin.read("videos/new")->value("viewCount").toInt(), 1);

    const QString other = idTokenFor("u2");
    reply = call("POST", "/api/v1/content/videos/new/view", R"({"userId":"u2"})", other);
    EXPECT_EQ(parseJson(reply.body)["counted"], true);
    EXPECT_EQ(admin.read("videos/new")->value("viewCount").toInt(), 2);

    EXPECT_EQ(call("POST", "/api/v1/content/videos/nothing/view", R"({})", other).status, 404);
}

TEST_F(VideoEndpointsTest, SeriesBrowseAndItemsComeFromTheSeriesCollection) {
    start();
    auto reply = call("GET", "/api/series/browse?store=videos&limit=24");
    ASSERT_EQ(reply.status, 200) << "the catalogue is public";
    EXPECT_EQ(parseJson(reply.body)["series"].size(), 0u) << "nothing published yet";

    admin.set("series/s1", CloudMap{{"title", "Walks"}, {"itemStore", "videos"}, {"avatarId", "a2"}, {"avatarName", "Ann"},
                                    {"seasonCount", CloudValue(0)}, {"updatedAt", at(2000)}});
    admin.set("series/s2", CloudMap{{"title", "Tales"}, {"itemStore", "music"}, {"avatarId", "a3"}});
    admin.set("series/s1/items/e2", CloudMap{{"title", "Second"}, {"videoUrl", "https://x/2.mp4"}, {"position", CloudValue(2)}});
    admin.set("series/s1/items/e1", CloudMap{{"title", "First"}, {"videoUrl", "https://x/1.mp4"}, {"position", CloudValue(1)},
                                             {"durationMs", CloudValue(4000)}});

    Json answer = parseJson(call("GET", "/api/series/browse?store=videos&limit=24").body);
    ASSERT_EQ(answer["series"].size(), 1u);
    EXPECT_EQ(answer["series"][0]["id"], "s1");
    EXPECT_EQ(answer["series"][0]["avatarId"], "a2");
    EXPECT_EQ(answer["series"][0]["seasonCount"], 1);
    EXPECT_EQ(parseJson(call("GET", "/api/series/browse?avatarId=a3").body)["series"][0]["id"], "s2");

    answer = parseJson(call("GET", "/api/studio/collections/s1?season=1&limit=50").body);
    ASSERT_EQ(answer["items"].size(), 2u);
    EXPECT_EQ(answer["items"][0]["id"], "e1") << "in the series' order";
    EXPECT_EQ(answer["items"][0]["durationMs"], 4000);
    EXPECT_EQ(call("GET", "/api/studio/collections/nope?season=1").status, 404);
}

} // namespace
