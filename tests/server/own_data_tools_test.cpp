/*
 * Exercises the agent tools that read a person's own data, from posts, songs and attachments to
 * connected accounts and the configured model endpoint. Test data is written straight into the
 * database, then each tool is run over HTTP as ann, and the answer is read from the data inside
 * the reply's result. Bob's records sit beside ann's with matching titles or avatar ids, so a
 * missing ownership check would change the results. Refusals go through the status helper or a
 * direct call, since the tool helper expects a 200 with success true.
 */
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "server/tools/own_data_tools.h"
#include "fake_server.h"
#include "server_fixture.h"

#include <QDir>
#include <QFile>

using namespace qh;
using namespace qh::test;
using qh::server::OwnDataTools;

namespace {

Json ownDataReply(const platform::net::Response &response) { return parseJson(response.body); }

class OwnDataToolsTest : public ServerFixture {
protected:
    void SetUp() override {
        start();
        token = idTokenFor("ann");
        // av1 belongs to ann and avb to bob; the 403 cases below depend on this split.
        write("users/ann/avatars/av1", Json{{"name", "Ann's band"}});
        write("users/bob/avatars/avb", Json{{"name", "Bob"}});
    }
    void write(const QString &path, const Json &data) {
        platform::cloud::AdminAccess::core(cloud().db())
            .adminWrite({platform::cloud::detail::Mutation::set(path, platform::cloud::CloudMap::fromJson(data), false)});
    }
    // The tool's answer as the app's bridge reads it: the envelope's inner data.
    Json tool(const QString &prefix, const QString &name, const Json &arguments, const Json &extra = Json::object()) {
        // Fields in extra land beside "arguments", not inside it: avatar_id av1 with a limit of 1
        // is sent as {"avatar_id":"av1","arguments":{"limit":1}}.
        Json body = extra;
        body["arguments"] = arguments;
        const auto response = call("POST", prefix + name + "/execute", dumpJson(body), token);
        EXPECT_EQ(response.status, 200) << name.toStdString() << response.body.toStdString();
        Json reply = ownDataReply(response);
        EXPECT_EQ(reply["success"], true);
        return reply["result"]["data"];
    }
    int status(const QString &path, const Json &body) { return call("POST", path, dumpJson(body), token).status; }
    QString dataDirectory() const { return TempHome::current()->appData() + "/server"; }
    QString token;
};

const QString kOwnTools = QStringLiteral("/api/agent/tools/");
const QString kOwnWebsiteTools = QStringLiteral("/api/agent/server-tools/");

TEST_F(OwnDataToolsTest, RecentPostsAreTheAvatarsOwnNewestFirstAndBounded) {
    // Only p1 and p2 qualify. p3 is removed, p4 is on another avatar and p5 is bob's, so each of
    // these breaks one condition. All three are dated March, later than the others, and would come
    // first if let through.
    write("quarn_feed_posts/p1", Json{{"userId", "ann"}, {"avatarId", "av1"}, {"content", "First"}, {"type", "text"}, {"createdAt", "2026-01-01T10:00:00.000Z"}, {"likes", 3}, {"comments", 0}, {"commentCount", 2}});
    write("quarn_feed_posts/p2", Json{{"userId", "ann"}, {"avatarId", "av1"}, {"content", "Second"}, {"type", "video"}, {"createdAt", "2026-02-01T10:00:00.000Z"}, {"viewCount", 40}});
    write("quarn_feed_posts/p3", Json{{"userId", "ann"}, {"avatarId", "av1"}, {"content", "Gone"}, {"removed", true}, {"createdAt", "2026-03-01T10:00:00.000Z"}});
    write("quarn_feed_posts/p4", Json{{"userId", "ann"}, {"avatarId", "other"}, {"content", "Other avatar"}, {"createdAt", "2026-03-01T10:00:00.000Z"}});
    write("quarn_feed_posts/p5", Json{{"userId", "bob"}, {"avatarId", "av1"}, {"content", "Bob's"}, {"createdAt", "2026-03-01T10:00:00.000Z"}});

    const Json all = tool(kOwnTools, "get_recent_posts", Json::object(), Json{{"avatar_id", "av1"}});
    ASSERT_EQ(all["posts"].size(), 2u);
    EXPECT_EQ(all["posts"][0]["caption"], "Second");
    EXPECT_EQ(all["posts"][0]["views"], 40);
    EXPECT_EQ(all["posts"][1]["likes"], 3);
    EXPECT_EQ(all["posts"][1]["comments"], 2) << "a post made with \"comments\": 0 counts its comments under \"commentCount\"";
    // The limit cuts the two qualifying posts to one; the type filter below also leaves one, the
    // video p2.
    EXPECT_EQ(tool(kOwnTools, "get_recent_posts", Json{{"limit", 1}}, Json{{"avatar_id", "av1"}})["posts"].size(), 1u);
    EXPECT_EQ(tool(kOwnTools, "get_recent_posts", Json{{"content_type", "video"}}, Json{{"avatar_id", "av1"}})["posts"].size(), 1u);
    // An outside platform without an account gives an empty list and a note, still as a success,
    // because tool() checks that flag.
    const Json instagram = tool(kOwnTools, "get_recent_posts", Json{{"platform", "instagram"}}, Json{{"avatar_id", "av1"}});
    EXPECT_TRUE(instagram["posts"].empty());
    EXPECT_NE(instagram["note"].get<std::string>().find("No instagram account is connected"), std::string::npos);

    // Someone else's avatar, or none.
    EXPECT_EQ(status(kOwnTools + "get_recent_posts/execute", Json{{"avatar_id", "avb"}, {"arguments", Json::object()}}), 403);
    EXPECT_EQ(status(kOwnTools + "get_recent_posts/execute", Json{{"arguments", Json::object()}}), 400);
    EXPECT_EQ(call("POST", kOwnTools + "get_recent_posts/execute", "{}").status, 401);
}

// Builds one song record in the stored shape. has_lyrics follows from the first character of lrc,
// so a call without that argument gives a song without lyrics.
Json ownSong(const char *id, const char *title, const char *created, const char *lrc = "") {
    return Json{{"music_id", id}, {"title", title}, {"artist", "Ann"}, {"music_url", std::string("http://x/") + id + ".mp3"},
                {"status", "completed"}, {"duration", 30}, {"created_at", created}, {"avatar_id", "av1"},
                {"lyrics_lrc", lrc}, {"has_lyrics", *lrc != 0}};
}

TEST_F(OwnDataToolsTest, LibraryAndLyricsReadThePersonsOwnSongs) {
    // Four stamps but three sung lines: the empty one at 9.00 only marks where the line before it
    // ends.
    const char *lrc = "[00:00.00] Morning light\n[00:04.50] on the river\n[00:09.00]\n[00:12.25] we go home";
    write("users/ann/music/2026-01-01", Json{{"songs", {ownSong("s1", "River Song", "2026-01-01T09:00:00Z", lrc),
                                                        ownSong("s2", "Night Drive", "2026-01-02T09:00:00Z")}}});
    // Same title as s1 and a later date than both of ann's songs, so it would lead the
    // newest-first list if it leaked in.
    write("users/bob/music/2026-01-01", Json{{"songs", {ownSong("b1", "River Song", "2026-01-03T09:00:00Z")}}});
    write("users/ann/attachments/f1", Json{{"name", "river.png"}, {"url", "http://x/river.png"}, {"mime", "image/png"}, {"registered_at", 1}});

    const Json all = tool(kOwnWebsiteTools, "search_library", Json::object());
    ASSERT_EQ(all["total"], 3);
    EXPECT_EQ(all["items"][0]["musicId"], "s2");  // newest first
    // The word river is in both a song title and a picture name, so the type is what narrows this
    // to s1.
    const Json river = tool(kOwnWebsiteTools, "search_library", Json{{"query", "river"}, {"type", "music"}});
    ASSERT_EQ(river["items"].size(), 1u);
    EXPECT_EQ(river["items"][0]["musicId"], "s1");
    EXPECT_EQ(tool(kOwnWebsiteTools, "search_library", Json{{"type", "image"}})["items"][0]["title"], "river.png");
    const Json page = tool(kOwnWebsiteTools, "search_library", Json{{"limit", 1}});
    EXPECT_EQ(page["items"].size(), 1u);
    EXPECT_EQ(page["nextOffset"], 1);

    const Json lyrics = tool(kOwnWebsiteTools, "get_song_lyrics", Json{{"musicId", "s1"}});
    EXPECT_EQ(lyrics["found"], true);
    EXPECT_EQ(lyrics["audioUrl"], "http://x/s1.mp3");
    ASSERT_EQ(lyrics["lines"].size(), 3u);
    EXPECT_EQ(lyrics["lines"][1]["text"], "on the river");
    // The second line runs from its stamp, 4.5, to the empty stamp at 9.0. The last line has no
    // stamp after it and so ends with the song, at its duration of 30.
    EXPECT_DOUBLE_EQ(lyrics["lines"][1]["start"].get<double>(), 4.5);
    EXPECT_DOUBLE_EQ(lyrics["lines"][1]["end"].get<double>(), 9.0);
    EXPECT_DOUBLE_EQ(lyrics["lines"][2]["end"].get<double>(), 30.0);
    // The first two lines are over by second 9, so from second 10 only the last one remains.
    EXPECT_EQ(tool(kOwnWebsiteTools, "get_song_lyrics", Json{{"musicId", "s1"}, {"fromSec", 10}})["lines"].size(), 1u);
    // The whole title matches without regard to case and is taken as the song; part of a title,
    // further down, is not.
    EXPECT_EQ(tool(kOwnWebsiteTools, "get_song_lyrics", Json{{"query", "river song"}})["musicId"], "s1");
    // Bob's ownSong is not Ann's to read, and a loose title gives candidates.
    EXPECT_EQ(tool(kOwnWebsiteTools, "get_song_lyrics", Json{{"musicId", "b1"}})["found"], false);
    const Json loose = tool(kOwnWebsiteTools, "get_song_lyrics", Json{{"query", "river"}});
    EXPECT_EQ(loose["found"], false);
    EXPECT_EQ(loose["candidates"][0]["musicId"], "s1");
    EXPECT_EQ(status(kOwnWebsiteTools + "get_song_lyrics/execute", Json{{"arguments", Json::object()}}), 400);
}

TEST_F(OwnDataToolsTest, OutsideAccountToolsSayNothingIsConnected) {
    const Json list = tool(kOwnTools, "connectors", Json{{"action", "list"}});
    EXPECT_TRUE(list["connectors"].empty());
    EXPECT_NE(list["note"].get<std::string>().find("No accounts are connected on this computer"), std::string::npos);
    // this-> is needed because the local variable named call hides the fixture's method, even in
    // its own initializer. tool() does not fit here, as it expects success true.
    const Json call = ownDataReply(this->call("POST", kOwnTools + "connectors/execute",
                                         dumpJson(Json{{"arguments", {{"action", "call"}, {"app", "calendar"}}}}), token));
    EXPECT_EQ(call["success"], false);
    EXPECT_NE(call["error"].get<std::string>().find("not connected"), std::string::npos);

    EXPECT_EQ(tool(kOwnTools, "sync_social_analytics", Json::object(), Json{{"avatar_id", "av1"}})["synced"].size(), 0u);
    EXPECT_EQ(tool(kOwnTools, "ads_management", Json{{"action", "status"}}, Json{{"avatar_id", "av1"}})["connected"], false);
    const Json create = ownDataReply(this->call("POST", kOwnTools + "ads_management/execute",
                                           dumpJson(Json{{"avatar_id", "av1"}, {"arguments", {{"action", "create_campaign"}}}}), token));
    EXPECT_EQ(create["success"], false);
    EXPECT_NE(create["error"].get<std::string>().find("Nothing was created"), std::string::npos);
    // Ownership of the avatar is still checked though no account is connected: bob's avatar gives
    // 403, not the empty answer.
    for (const char *name : {"sync_social_analytics", "ads_management"})
        EXPECT_EQ(status(kOwnTools + name + "/execute", Json{{"avatar_id", "avb"}, {"arguments", {{"action", "status"}}}}), 403) << name;
}

TEST_F(OwnDataToolsTest, ModelToolsTellWhatTheConfiguredEndpointsList) {
    FakeServer models;
    models.on("GET", "/v1/models").replyJson(200, Json{{"object", "list"}, {"data", {{{"id", "llama3"}}, {{"id", "qwen2"}}}}});
    // Opening a file for writing does not create missing folders, so the directory is made first.
    QDir().mkpath(dataDirectory());
    QFile file(QDir(dataDirectory()).filePath("model.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(dumpJson(Json{{"base_url", toStd(models.baseUrl().toString() + "/v1")}, {"model", "llama3"}}));
    // Closing flushes the text to the file before the tool call. The server is already running by
    // now, so the test passes only if the settings are picked up after its start.
    file.close();

    const Json served = tool(kOwnWebsiteTools, "model_guide", Json{{"model", "qwen2"}});
    EXPECT_EQ(served["served"], true);
    EXPECT_EQ(served["makes"], "text");
    EXPECT_EQ(served["endpoints"][0]["lists"], Json::array({"llama3", "qwen2"}));
    const Json unknown = tool(kOwnWebsiteTools, "model_guide", Json{{"model", "grok-imagine/image-to-video"}});
    EXPECT_EQ(unknown["served"], false);
    EXPECT_NE(unknown["guide"].get<std::string>().find("No endpoint"), std::string::npos);

    const Json quote = tool(kOwnWebsiteTools, "video_model_quote", Json{{"durationSec", 15}});
    EXPECT_EQ(quote["available"], false);
    // The total is null, not 0: having no price is different from being free.
    EXPECT_TRUE(quote["total_credits"].is_null());
    EXPECT_NE(quote["say"].get<std::string>().find("No video model"), std::string::npos);
    EXPECT_EQ(status(kOwnWebsiteTools + "video_model_quote/execute", Json{{"arguments", Json::object()}}), 400);
}

} // namespace
