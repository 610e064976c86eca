/*
 * Drives the music routes over HTTP and then checks what they left in the database and in storage.
 * Most tests follow one path: seed documents, call a route with a signed-in user's token, then
 * compare the status, the answer and the stored documents. The video and cover routes answer at
 * once with an `execution_id`, so their tests poll the matching `generation_processes` document
 * until the job ends. The caption and word helpers are called directly, without a server.
 * Ownership runs through all the route tests: the token, the `user_id` sent and the song's owner
 * have to agree.
 */
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "server/music/music_endpoints.h"
#include "server/music/music_video_maker.h"
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "server_fixture.h"
#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include "model_proxy_fixture.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "server/media/media_settings.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using platform::cloud::detail::Mutation;

// Signed in as ada throughout; songs of bob, cy and dee exist only as documents. `put` and `read`
// go to the database core directly, so a test can seed or inspect state without using the routes
// it is testing.
class MusicEndpointsTest : public ServerFixture {
protected:
    void SetUp() override {
        start();
        token = idTokenFor("ada");
    }
    platform::cloud::detail::DbCore &db() { return platform::cloud::AdminAccess::core(cloud().db()); }
    void put(const QString &path, const Json &data) { db().adminWrite({Mutation::set(path, CloudMap::fromJson(data), false)}); }
    // A missing document comes back as a null Json. Indexing that with a key gives null again, so
    // a comparison on an absent document fails instead of crashing the test.
    Json read(const QString &path) {
        const auto doc = db().adminRead(path);
        return doc ? doc->data.toJson() : Json();
    }
    void publish(const QString &id, const QString &creator, const Json &extra = Json::object()) {
        Json doc = {{"creatorId", creator.toStdString()}, {"title", id.toStdString()}, {"musicUrl", "https://s/" + id.toStdString()},
                    {"isPublished", true}};
        // Keys in `extra` replace the defaults above, so a test states only what differs, for
        // example `{"viewCount", 4}`; anything left out, such as the counts, is simply absent from
        // the document.
        doc.update(extra);
        put("music/" + id, doc);
    }
    QString token;
};

TEST_F(MusicEndpointsTest, TheIndexKeepsTheWordsOfOnesOwnSongsOnly) {
    publish("m1", "ada");
    const Json body = {{"user_id", "ada"}, {"music_id", "m1"}, {"music_title", "Rain on the Harbour"}, {"style", "Folk"},
                       {"mood", "calm"}, {"has_lyrics", true}};
    const auto indexed = call("POST", "/api/music/embedding/generate", dumpJson(body), token);
    ASSERT_EQ(indexed.status, 200) << indexed.body.toStdString();
    EXPECT_EQ(parseJson(indexed.body)["success"], true) << "publishing reads this as indexed";
    // The title "Rain on the Harbour" gives rain and harbour, with "on" and "the" dropped; then
    // come the style and the mood, in lower case. The comparison covers the order too.
    EXPECT_EQ(read("music_index/m1")["words"], (Json{"rain", "harbour", "folk", "calm"}));

    // The copied body still says `user_id` ada, which matches the token, so the refusal of b1 can
    // only come from the song belonging to bob. The next request turns this round: ada's own song,
    // but with bob's id in the body.
    publish("b1", "bob");
    Json bobs = body;
    bobs["music_id"] = "b1";
    EXPECT_EQ(call("POST", "/api/music/embedding/generate", dumpJson(bobs), token).status, 403) << "another person's catalogue song";
    EXPECT_EQ(call("POST", "/api/music/embedding/generate", R"({"user_id":"bob","music_id":"m1"})", token).status, 403);
    EXPECT_EQ(call("POST", "/api/music/embedding/generate", R"({"user_id":"ada"})", token).status, 400);

    // Written directly, because the route has just refused to index b1; the delete below then has
    // a real entry of bob's to refuse.
    put("music_index/b1", {{"user_id", "bob"}, {"words", {"x"}}});
    EXPECT_EQ(call("DELETE", "/api/music/embedding/b1", {}, token).status, 403);
    const auto forgotten = call("DELETE", "/api/music/embedding/m1", {}, token);
    ASSERT_EQ(forgotten.status, 200);
    EXPECT_EQ(parseJson(forgotten.body)["deleted_keys"], (Json{"embedding:music:m1"}));
    EXPECT_TRUE(read("music_index/m1").is_null());
    EXPECT_EQ(call("DELETE", "/api/music/embedding/m1").status, 401);
}

TEST_F(MusicEndpointsTest, RecommendationsRankOthersSongsByPlaysLikesAndSharedWordsThenOnesOwn) {
    // Ada's avatar sings about the sea.
    put("users/ada/music/2026-12-01", {{"songs", {{{"music_id", "own"}, {"avatar_id", "av 1"}, {"title", "Sea Shanty"}, {"style", "folk"}}}}});
    publish("own", "ada");                                 // her own: after everyone else's
    publish("popular", "bob", {{"viewCount", 10}, {"likeCount", 1}});
    publish("sea", "cy", {{"viewCount", 2}, {"artist", "Cy"}, {"durationMs", 61000}});
    // Published and far ahead on views, yet missing from the expected order: `mediaPrivate` has to
    // keep a song out, not just rank it low.
    publish("private", "cy", {{"mediaPrivate", true}, {"viewCount", 500}});
    publish("quiet", "dee");
    // Shares "sea" and "folk" with the title and style of ada's own song. That has to outweigh
    // popular's 10 plays and 1 like, since sea itself has only 2 plays.
    put("music_index/sea", {{"user_id", "cy"}, {"words", {"sea", "folk", "waves"}}, {"has_lyrics", true}});

    // The avatar id is one path segment, encoded by the caller.
    const auto answer = call("GET", "/api/music/recommendations/av%201?limit=10&offset=0", {}, token);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const Json got = parseJson(answer.body);
    EXPECT_EQ(got["recommendation_type"], "similar_words");
    EXPECT_EQ(got["user_profile_used"], true);
    std::vector<std::string> order;
    for (const Json &m : got["music"]) order.push_back(m["music_id"]);
    EXPECT_EQ(order, (std::vector<std::string>{"sea", "popular", "quiet", "own"})) << "her own last, though its words match best";
    const Json &sea = got["music"][0];
    EXPECT_EQ(sea["artist"], "Cy");
    EXPECT_EQ(sea["duration_ms"], 61000);
    EXPECT_EQ(sea["has_lyrics"], true);
    EXPECT_FALSE(got["music"][1].contains("artist")) << "absent, not empty";

    // Paging applies to the ranked list: skipping one entry of sea, popular, quiet, own and taking
    // one must give popular.
    const Json paged = parseJson(call("GET", "/api/music/recommendations/av%201?limit=1&offset=1", {}, token).body);
    ASSERT_EQ(paged["music"].size(), 1u);
    EXPECT_EQ(paged["music"][0]["music_id"], "popular");
    // No song in ada's history carries this avatar id, so there are no words to compare and the
    // answer reports the plain popularity ranking.
    EXPECT_EQ(parseJson(call("GET", "/api/music/recommendations/nobody", {}, token).body)["recommendation_type"], "popular");
}

TEST_F(MusicEndpointsTest, AViewCountsOncePerListenerInAHalfHourAndNeverForTheCreator) {
    publish("b1", "bob", {{"viewCount", 4}});
    // Sends the same view each time. No time is advanced between the two calls, so the second
    // falls in the same half hour and the stored count must stay at 5.
    const auto view = [&] { return call("POST", "/api/v1/content/music/b1/view", R"({"userId":"ada"})", token); };
    Json first = parseJson(view().body);
    EXPECT_EQ(first["counted"], true);
    EXPECT_EQ(read("music/b1")["viewCount"], 5);
    EXPECT_EQ(parseJson(view().body)["counted"], false) << "the same listener again at once";
    EXPECT_EQ(read("music/b1")["viewCount"], 5);

    publish("m1", "ada");
    // The creator's own view is answered with `counted` false, unlike a view sent in another
    // user's name (403) or for an unknown song (404).
    EXPECT_EQ(parseJson(call("POST", "/api/v1/content/music/m1/view", R"({"userId":"ada"})", token).body)["counted"], false);
    EXPECT_EQ(call("POST", "/api/v1/content/music/b1/view", R"({"userId":"bob"})", token).status, 403);
    EXPECT_EQ(call("POST", "/api/v1/content/music/none/view", R"({"userId":"ada"})", token).status, 404);
}

// A song's clip becomes a video here: answered at once, rendered by ffmpeg, then stored and
// named in the job's process document.
TEST_F(MusicEndpointsTest, AMusicVideoOfOnesOwnSongIsRenderedAndFiledUnderItsJob) {
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) GTEST_SKIP() << "needs ffmpeg";
    QTemporaryDir dir;
    const QString mp3 = dir.filePath("tone.mp3");
    // Four seconds of tone, long enough to contain the clip from 1000 to 3000 ms asked for below.
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
                                           "-q:a", "5", mp3}),
              0);
    QFile tone(mp3);
    ASSERT_TRUE(tone.open(QIODevice::ReadOnly));
    const QByteArray audio = tone.readAll();
    // Stores the same audio at the given path and returns its download URL. The two URLs below
    // therefore differ in whose folder they point into, not in content.
    const auto upload = [&](const QString &path) {
        const auto ref = cloud().storage().ref(path);
        runTask(ref.putData(audio, platform::cloud::SettableMetadata{"audio/mpeg", std::nullopt, {}})->result());
        return runTask(ref.getDownloadURL());
    };
    const QString mine = upload("users/ada/music/m1.mp3");
    const QString theirs = upload("users/bob/music/m2.mp3");
    const auto ask = [&](const Json &body) { return call("POST", "/video/generate-music-video", dumpJson(body), token); };
    const Json lyrics = {{"lines", {{{"timestamp_ms", 500}, {"text", "Rain on the window"}}, {{"timestamp_ms", 2500}, {"text", "I stay in"}}}}};
    // The id here is ada's with a suffix. It must be accepted, and the job must still be filed
    // under plain "ada", as checked after the answer.
    Json body = {{"user_id", "ada_av1"}, {"music_url", mine.toStdString()}, {"music_title", "Rain"}, {"lyrics_data", lyrics},
                 {"trim_start_ms", 1000}, {"trim_end_ms", 3000}};

    const struct {
        const char *key;
        Json value;
        int status;
    } refused[] = {{"user_id", "bob", 403}, {"music_url", theirs.toStdString(), 400}, {"trim_end_ms", 1000, 400}};
    // Each case spoils one key of a fresh copy of the valid body, so the status belongs to that
    // key alone. A `trim_end_ms` of 1000 equals the start and would leave an empty clip.
    for (const auto &c : refused) {
        Json wrong = body;
        wrong[c.key] = c.value;
        const auto answer = ask(wrong);
        EXPECT_EQ(answer.status, c.status) << c.key;
        EXPECT_FALSE(json::string(parseJson(answer.body)["detail"], "message").isEmpty()) << c.key;
    }

    const auto answer = ask(body);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QString id = json::string(parseJson(answer.body), "execution_id");
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(read("generation_processes/" + id)["userId"], "ada");
    // Waits for the status to leave "processing" rather than to reach "completed", so a failed
    // render ends the wait early and the next assertion prints the whole document.
    ASSERT_TRUE(waitUntil([&] { return read("generation_processes/" + id)["status"] != "processing"; }, std::chrono::seconds(90)));
    const Json done = read("generation_processes/" + id);
    ASSERT_EQ(done["status"], "completed") << done.dump();
    const QString video = json::string(done, "video_url");
    const auto stored = cloud().storage().refFromURL(video);
    EXPECT_TRUE(stored.fullPath().startsWith("users/ada/generated/")) << stored.fullPath().toStdString();
    QFile file(cloud().storage().objectFile(stored.bucket(), stored.fullPath()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An MP4 file opens with a four-byte box size followed by the type "ftyp", hence the skip of
    // four bytes.
    EXPECT_EQ(file.read(8).mid(4), "ftyp") << "an MP4 file";
    EXPECT_FALSE(json::string(done, "thumbnail_url").isEmpty());
}

TEST(MusicVideoCaptions, TheLinesSungInTheClipAreTimedFromItsStart) {
    const Json lyrics = {{"lines",
                          {{{"timestamp_ms", 0}, {"text", "Before"}},
                           {{"timestamp_ms", 9000}, {"text", "  Rain  on\nthe window "}},
                           {{"timestamp_ms", 12000}, {"text", "Stay"}},
                           {{"timestamp_ms", 40000}, {"text", "After"}}}}};
    // The clip covers 10000 to 20000 ms. The line at 9000 is clamped to 0 and ends when the next
    // starts, 12000 - 10000 = 2000. "Stay" starts at 2000 and, with the next line far off at
    // 40000, stops at 2000 + 6000 = 8000. "Before" is over by then and "After" starts too late, so
    // neither appears, and numbering begins at 1 with the first line kept.
    EXPECT_EQ(server::MusicVideoMaker::captions(lyrics, 10000, 20000),
              "1\n00:00:00,000 --> 00:00:02,000\nRain on the window\n\n"
              "2\n00:00:02,000 --> 00:00:08,000\nStay\n\n")
        << "a line already sung runs on into the clip; a far next line cuts a caption at six seconds";
    // Lyrics without timed lines, or none at all, give an empty text rather than an error.
    EXPECT_EQ(server::MusicVideoMaker::captions(Json{{"plain_text", "words"}}, 0, 10000), "");
    EXPECT_EQ(server::MusicVideoMaker::captions(Json(nullptr), 0, 10000), "");
}

TEST(MusicWords, KeepTheWordsThatSaySomething) {
    // Case is folded before duplicates are removed, so "Rain" and "RAIN" leave one entry, while
    // the accent in "café" is kept.
    EXPECT_EQ(server::MusicEndpoints::wordsOf("The Rain, the RAIN — and Café 2 a"), (QStringList{"rain", "café"}));
    // These compare scores only with each other, so the weights may change as long as the order
    // holds.
    EXPECT_GT(server::MusicEndpoints::score(0, 0, 2, 4), server::MusicEndpoints::score(0, 0, 1, 4));
    EXPECT_GT(server::MusicEndpoints::score(0, 1, 0, 0), server::MusicEndpoints::score(1, 0, 0, 0)) << "a like weighs more than a play";
}

// A new cover for a song: drawn by the configured image endpoint, followed in the job's process
// document; without an endpoint the answer names the setting.
class MusicCoverEndpointTest : public ModelEndpointFixture {
protected:
    platform::net::Response ask(const Json &body) { return call("POST", "/api/music/generate-cover", dumpJson(body), token); }
    platform::cloud::CloudMap process(const QString &id) { return runTask(cloud().db().doc("generation_processes/" + id).get()).data(); }
    // A plain blue square, sent as base64 the way the image endpoint answers. PNG is lossless, so
    // the exact colour can be looked for in the stored cover.
    static FakeReply picture() {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return FakeReply::jsonValue(200, {{"created", 1}, {"data", {{{"b64_json", png.toBase64().toStdString()}}}}});
    }
};

TEST_F(MusicCoverEndpointTest, ACoverIsDrawnForOnesOwnSongOrTheAnswerNamesTheSetting) {
    const Json body = {{"prompt", "Album cover for \"Rain\", style: folk, mood: calm"}, {"music_id", "m1"}, {"user_id", "ann"},
                       {"track_title", "Rain"}, {"context_images", {"https://x/a.png"}}};
    // Has to run before the model and the image variable are set below; afterwards the 501 answer
    // could no longer be seen.
    const auto unset = ask(body);
    EXPECT_EQ(unset.status, 501);
    EXPECT_TRUE(json::string(parseJson(unset.body), "detail").contains("QUARNHOLD_IMAGE_MODEL")) << unset.body.toStdString();

    configureModel();
    env.set(server::MediaSettings::ImageModelVariable, "fake-image");
    Json other = body;
    other["user_id"] = "bob";
    EXPECT_EQ(ask(other).status, 403);
    Json pathLike = body;
    // A slash would turn the id into two segments of a document path.
    pathLike["music_id"] = "a/b";
    EXPECT_EQ(ask(pathLike).status, 400);
    // None of the requests so far, neither the unconfigured one nor the refused ones, may have
    // reached the image endpoint.
    EXPECT_EQ(provider.requests().size(), 0);

    provider.on("POST", "/v1/images/generations").reply(picture());
    const auto started = ask(body);
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    const QString id = json::string(parseJson(started.body), "execution_id");
    // The id is used as a single segment of the process document's path, so it may hold only
    // characters that need no escaping there.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]+$").match(id).hasMatch()) << id.toStdString();
    ASSERT_TRUE(waitUntil([&] { return process(id).value("status").toString() == "completed"; }));
    EXPECT_EQ(process(id).value("music_id").toString(), "m1");
    const QString url = process(id).value("image_url").toString();
    // Follows the URL in the process document and decodes what it serves, which shows that the
    // drawn picture itself was stored.
    EXPECT_EQ(QImage::fromData(runTask(platform::net::get(QUrl(url))).body).pixelColor(2, 2), QColor(Qt::blue));
    EXPECT_TRUE(QString::fromStdString(provider.requests().last().json()["prompt"]).contains("Rain"));
}
