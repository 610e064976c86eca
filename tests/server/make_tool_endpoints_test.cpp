/*
 * Runs the avatar, story, idea, media and editor tools against a test server, with a fake model
 * provider and a cloud store that the tests write to directly. A typical test seeds documents,
 * calls a tool through its HTTP route as ada or bob, then checks the reply together with what was
 * stored or what the model was sent. Replies are unwrapped by the app's own code, so a change in
 * the envelope shows up here too. Tests that reach the model must call configureModel and register
 * a canned completion before the tool call.
 */
#include <QBuffer>
#include <QFile>
#include <QProcess>
#include "server/media/media_endpoints.h"
#include "temp_home.h"
#include <QImage>
#include "cloud_admin.h"
#include "model_proxy_fixture.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/db_core.h"
#include "server/server_context.h"
#include "server/tools/make_generation_tools.h"
#include "server/tools/make_tool_endpoints.h"
#include "services/agent/tools/web_client.h"
#include "services/agent/tools/website_tool_result.h"
#include "picture_bytes.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

// Starting state shared by the tests: ada owns two avatars and bob one, so bob_av1 serves as the
// avatar that exists but isn't ada's. Of the three, ada_av1 alone also has a shared document under
// avatars/, and its creative brief is there and not in ada's own copy.
class MakeToolsTest : public ModelEndpointFixture {
protected:
    void SetUp() override {
        ModelEndpointFixture::SetUp();
        bob = idTokenFor("bob");
        ada = idTokenFor("ada");
        admin().set("users/ada/avatars/ada_av1", {{"name", "Nova"}, {"description", "A night-sky painter."}});
        admin().set("avatars/ada_av1", {{"name", "Nova"}, {"userId", "ada"}, {"creative_brief", "Paints the sky."}});
        admin().set("users/ada/avatars/ada_av2", {{"name", "Rook"}});
        admin().set("users/bob/avatars/bob_av1", {{"name", "Bobby"}});
    }
    CloudAdmin admin() { return CloudAdmin(cloud().db()); }
    // A missing document reads as an empty map, so a check that a field is absent or false also
    // passes when the document itself doesn't exist.
    CloudMap doc(const QString &path) { return admin().read(path).value_or(CloudMap()); }
    // A tool call as the app's WebClient sends it, answered as the app unwraps it.
    Json tool(const QString &name, const Json &arguments, const QString &as, bool website = false, const QString &avatar = {}) {
        // The avatar travels beside the arguments, as the one chosen for the call. A test that
        // wants the model to name an avatar puts avatar_id inside the arguments instead.
        Json body{{"arguments", arguments}};
        if (!avatar.isEmpty()) body["avatar_id"] = avatar.toStdString();
        const QString path = (website ? "/api/agent/server-tools/" : "/api/agent/tools/") + name + "/execute";
        const auto answer = call("POST", path, dumpJson(body), as);
        EXPECT_EQ(answer.status, 200) << name.toStdString() << ": " << answer.body.toStdString();
        // Read exactly as the app reads it.
        const Json reply = parseJson(answer.body);
        // The two routes wrap their replies differently, so each needs its own unwrapping.
        Json out = website ? websiteToolResult(reply) : WebClient::unwrapServerToolEnvelope(reply);
        // A reply without "success" counts as a success, which lets tests read the key without
        // first checking that it is there.
        if (!out.contains("success")) out["success"] = true;
        return out;
    }
    // Returns what the latest model request was about. The second message's content is itself JSON
    // in a string, hence the second parse. At least one completion must have been requested
    // before, since last() needs a non-empty list.
    Json lastAsked() {
        const Json sent = provider.requestsTo("POST", "/v1/chat/completions").last().json();
        return parseJson(QByteArray::fromStdString(sent["messages"][1]["content"].get<std::string>()));
    }
    QString ada, bob;
};

TEST_F(MakeToolsTest, AvatarsReadOnlyTheCallersOwn) {
    // The call is made as ada_av2, so the second avatar in the list must be the one marked
    // selected.
    const Json list = tool("avatars", {{"action", "list"}}, ada, true, "ada_av2");
    ASSERT_TRUE(list["success"].get<bool>()) << list.dump();
    ASSERT_EQ(list["count"], 2);
    EXPECT_EQ(list["avatars"][0]["name"], "Nova");
    EXPECT_FALSE(list["avatars"][0]["selected"].get<bool>());
    EXPECT_TRUE(list["avatars"][1]["selected"].get<bool>());

    // An avatar can be named as well as given by id, and case doesn't matter: "nova" finds Nova.
    const Json byName = tool("avatars", {{"action", "get"}, {"avatar_id", "nova"}}, ada, true);
    ASSERT_TRUE(byName["success"].get<bool>()) << byName.dump();
    EXPECT_EQ(byName["avatar"]["id"], "ada_av1");
    EXPECT_EQ(byName["avatar"]["creative_brief"], "Paints the sky.") << "the shared document's brief comes along";

    // Neither the arguments nor the call name an avatar below, so the choice has to come from this
    // document.
    admin().set("server_avatar_cache/ada", {{"avatarId", "ada_av1"}});
    const Json chosen = tool("avatars", {{"action", "get"}}, ada, true);
    EXPECT_EQ(chosen["avatar"]["id"], "ada_av1") << "the avatar chosen in the app, when the call names none";

    const Json foreign = tool("avatars", {{"action", "get"}, {"avatar_id", "bob_av1"}}, ada, true);
    EXPECT_FALSE(foreign["success"].get<bool>());
    EXPECT_NE(foreign["error"].get<std::string>().find("not one of your avatars"), std::string::npos);
}

TEST_F(MakeToolsTest, TheCreativeBriefIsAppendedReplacedAndUndone) {
    // Without a mode the text is appended, set off from the existing brief by a blank line.
    Json r = tool("customize_avatar", {{"action", "update_brief"}, {"text", "Speaks softly."}}, ada, false, "ada_av1");
    ASSERT_TRUE(r["success"].get<bool>()) << r.dump();
    EXPECT_EQ(doc("avatars/ada_av1").value("creative_brief").toString(), "Paints the sky.\n\nSpeaks softly.");
    r = tool("customize_avatar", {{"action", "update_brief"}, {"text", "Sings."}, {"mode", "replace"}}, ada, false, "ada_av1");
    // The appended text was checked in the shared document and the replacement is checked in ada's
    // own copy, so an update has to reach both.
    EXPECT_EQ(doc("users/ada/avatars/ada_av1").value("creative_brief").toString(), "Sings.");
    // Undo takes back one change: it restores the text from before the replacement, not the brief
    // the avatar started with.
    r = tool("customize_avatar", {{"action", "undo"}}, ada, false, "ada_av1");
    EXPECT_EQ(r["creative_brief"], "Paints the sky.\n\nSpeaks softly.");
    r = tool("customize_avatar", {{"action", "list"}}, ada, false, "ada_av1");
    EXPECT_EQ(r["creative_brief"], "Paints the sky.\n\nSpeaks softly.");

    const Json foreign = tool("customize_avatar", {{"action", "update_brief"}, {"text", "x"}, {"avatar_id", "bob_av1"}}, ada);
    EXPECT_FALSE(foreign["success"].get<bool>());
    // The refusal alone isn't enough; the other person's document must also be left without a
    // brief.
    EXPECT_FALSE(doc("users/bob/avatars/bob_av1").contains("creative_brief"));
    // Replace mode makes the 9000 characters the whole brief, so the refusal depends on this
    // text's length and not on what was there before.
    const Json tooLong = tool("customize_avatar", {{"action", "update_brief"}, {"text", std::string(9000, 'a')}, {"mode", "replace"}}, ada, false,
                              "ada_av1");
    EXPECT_FALSE(tooLong["success"].get<bool>());
}

TEST_F(MakeToolsTest, StoryToolsMakeEditAndPublishThroughTheStoryRoutes) {
    configureModel();
    // The canned completion stands for the character the model would write from the brief; the
    // tool's reply and the stored fields are checked against it.
    provider.on("POST", "/v1/chat/completions")
        .reply(completion(R"({"name": "Captain Vell", "ai_message": "Ahoy.", "description": "A sky pirate.", "traits": ["bold"]})"));
    const Json made = tool("story_create", {{"kind", "character"}, {"brief", "A sky pirate who collects lost maps and sings badly."}}, ada,
                           false, "ada_av1");
    ASSERT_TRUE(made["success"].get<bool>()) << made.dump();
    const QString id = QString::fromStdString(made["id"].get<std::string>());
    EXPECT_EQ(doc("characters/" + id).value("creator_id").toString(), "ada_av1") << "made as the chosen avatar";
    EXPECT_EQ(made["name"], "Captain Vell");

    const Json got = tool("stories", {{"action", "get"}, {"kind", "character"}, {"id", id.toStdString()}}, ada);
    ASSERT_TRUE(got["success"].get<bool>()) << got.dump();
    EXPECT_EQ(got["fields"]["description"], "A sky pirate.");
    // Ownership is stored in the document but isn't among the fields shown to the model.
    EXPECT_FALSE(got["fields"].contains("creator_id"));

    const Json edited = tool("story_update", {{"kind", "character"}, {"id", id.toStdString()}, {"fields", {{"tagline", "Maps or death"}}}}, ada);
    ASSERT_TRUE(edited["success"].get<bool>()) << edited.dump();
    EXPECT_EQ(doc("characters/" + id).value("tagline").toString(), "Maps or death");
    // creator_id decides who owns the story, so an edit naming it is refused outright and not
    // silently dropped.
    const Json kept = tool("story_update", {{"kind", "character"}, {"id", id.toStdString()}, {"fields", {{"creator_id", "bob"}}}}, ada);
    EXPECT_FALSE(kept["success"].get<bool>()) << "the server's own fields stay out of reach";

    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray png;
    // The buffer writes straight into png, which then serves both as the upload and as the bytes
    // expected back.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const Json pictured = tool("story_update", {{"kind", "character"}, {"id", id.toStdString()},
                                                {"picture_url", "data:image/png;base64," + png.toBase64().toStdString()}}, ada);
    ASSERT_TRUE(pictured["success"].get<bool>()) << pictured.dump();
    const QString stored = doc("characters/" + id).value("picture").toString();
    EXPECT_TRUE(stored.contains("story_pictures")) << "the person's picture is stored here first: " << stored.toStdString();
    // Fetching the stored address must give the same bytes, so the picture is kept as sent and not
    // encoded again.
    EXPECT_EQ(runTask(platform::net::get(QUrl(stored), std::chrono::seconds(10))).body, png);
    // The brief is acceptable here; the private address in picture_url makes the whole creation
    // fail.
    const Json local = tool("story_create", {{"kind", "character"}, {"brief", "A sky pirate who collects lost maps."},
                                             {"picture_url", "http://192.168.1.2/me.png"}}, ada);
    EXPECT_FALSE(local["success"].get<bool>()) << "an address on this computer's network is never fetched";

    const Json published = tool("story_publish", {{"kind", "character"}, {"id", id.toStdString()}, {"public", true}}, ada);
    ASSERT_TRUE(published["success"].get<bool>()) << published.dump();
    EXPECT_TRUE(doc("characters/" + id).value("isPublic").toBool());

    // The id is real and the arguments cover what the tools take, so what differs from ada's calls
    // is the caller. The tagline is read again afterwards to show that bob's update left no trace.
    for (const char *name : {"story_update", "story_publish", "story_redraw_picture"}) {
        const Json other = tool(name, {{"kind", "character"}, {"id", id.toStdString()}, {"public", false}, {"fields", {{"tagline", "x"}}}}, bob);
        EXPECT_FALSE(other["success"].get<bool>()) << name;
    }
    EXPECT_EQ(doc("characters/" + id).value("tagline").toString(), "Maps or death");
    EXPECT_FALSE(tool("story_create", {{"kind", "dragon"}, {"brief", "x"}}, ada)["success"].get<bool>());
}

TEST_F(MakeToolsTest, PublishingAStoryThatNamesRealPeopleAsksFirst) {
    // The name is found by comparing two places: this unencrypted journal entry and the
    // character's description both mention Mara Quinn.
    admin().set("users/ada/journal_entries/2026-06-01",
                {{"entries", platform::cloud::CloudArray{CloudMap{{"entry", "Had lunch with Mara Quinn."}, {"encrypted", false}}}}});
    admin().set("characters/c1", {{"name", "Nell"}, {"description", "Mara Quinn is her sister."}, {"creator_id", "ada_av1"}, {"isPublic", false}});
    admin().set("users/ada/characters/c1", {{"name", "Nell"}, {"id", "c1"}});
    const Json asked = tool("story_publish", {{"kind", "character"}, {"id", "c1"}, {"public", true}}, ada);
    // Being asked is an outcome of its own: the reply carries the names, and the character must
    // still be private afterwards.
    EXPECT_TRUE(asked["needs_confirmation"].get<bool>()) << asked.dump();
    EXPECT_EQ(asked["people"], Json::array({"Mara Quinn"})) << "the model sees the names to ask about";
    EXPECT_FALSE(doc("characters/c1").value("isPublic").toBool());
    // The same call goes through once confirm_people is added. Nothing else has changed in
    // between, so the flag alone makes the difference.
    const Json confirmed = tool("story_publish", {{"kind", "character"}, {"id", "c1"}, {"public", true}, {"confirm_people", true}}, ada);
    EXPECT_EQ(confirmed["public"], true) << confirmed.dump();
    EXPECT_TRUE(doc("characters/c1").value("isPublic").toBool());
}

TEST_F(MakeToolsTest, StoriesListAndReadThePlayedThreads) {
    admin().set("scenarios/s1", {{"title", "Rain"}, {"creator_id", "ada"}, {"picture", "https://example.com/p.png"}});
    admin().set("users/ada/scenarios/s1", {{"title", "Rain"}, {"id", "s1"}});
    admin().set("users/ada/Conversations/t1", {{"type", "scenario"}, {"scenarioId", "s1"}, {"title", "Rain"}, {"lastUpdated", "2026-12-01T10:00:00Z"}});
    // c9 has no document of its own, yet the thread played with it must still be listed.
    admin().set("users/ada/Conversations/t2", {{"type", "character"}, {"characterId", "c9"}, {"lastUpdated", "2026-12-02T10:00:00Z"}});
    // This conversation has no type, which is what sets an ordinary chat apart from a played
    // story.
    admin().set("users/ada/Conversations/chat", {{"title", "An ordinary chat"}});
    // Even lines are the user's and odd ones the assistant's. The timestamps are one millisecond
    // apart, giving the messages a definite order.
    for (int i = 0; i < 5; ++i) {
        admin().set(QStringLiteral("users/ada/Conversations/t1/Messages/m%1").arg(i),
                    {{"role", i % 2 ? "assistant" : "user"}, {"content", QStringLiteral("line %1").arg(i)},
                     {"timestamp", platform::Timestamp::fromMillis(1'000'000 + i)}});
    }
    const Json list = tool("stories", {{"action", "list"}}, ada);
    ASSERT_EQ(list["count"], 2) << list.dump();
    EXPECT_EQ(list["threads"][0]["conversation_id"], "t2") << "newest first, ordinary chats left out";
    EXPECT_EQ(tool("stories", {{"action", "list"}, {"kind", "scenario"}}, ada)["count"], 1);

    const Json read = tool("stories", {{"action", "read"}, {"conversation_id", "t1"}, {"last_n", 2}}, ada);
    ASSERT_TRUE(read["success"].get<bool>()) << read.dump();
    ASSERT_EQ(read["messages"].size(), 2u);
    EXPECT_EQ(read["messages"][1]["text"], "line 4");
    // The thread has no picture; it comes from the scenario's shared document.
    EXPECT_EQ(read["cast"][0]["picture"], "https://example.com/p.png");
    // Conversations are looked up under the caller, so ada's thread id leads nowhere for bob.
    EXPECT_FALSE(tool("stories", {{"action", "read"}, {"conversation_id", "t1"}}, bob)["success"].get<bool>());
}

TEST_F(MakeToolsTest, ContentIdeasBecomeSuggestedCardsOfTheAvatar) {
    configureModel();
    // The journal document is named by today's date, so its entries count as recent whenever the
    // test runs. The second entry is marked encrypted and must not reach the model.
    admin().set("users/ada/journal_entries/" + QDate::currentDate().toString(Qt::ISODate),
                {{"entries", platform::cloud::CloudValue::fromJson(Json::parse(
                                 R"([{"entry":"Watched the comet from the roof."},{"entry":"secret","encrypted":true}])"))}});
    admin().set("users/ada/directives/d1", {{"text", "Never show faces."}, {"strength", "always"}, {"avatar_id", "ada_av1"}});
    // This rule belongs to ada's other avatar and would show up as a second directive if they
    // weren't filtered by avatar.
    admin().set("users/ada/directives/d2", {{"text", "Rook's rule."}, {"avatar_id", "ada_av2"}});
    // Three ideas come back, but the first two titles differ only in case, so two are kept.
    // "poster" isn't a known format and is changed without dropping the idea.
    provider.on("POST", "/v1/chat/completions")
        .reply(completion(R"({"ideas": [{"title": "Comet timelapse", "hook": "Look up.", "format": "video", "why": "The roof night."},
                                        {"title": "comet timelapse"}, {"title": "Star map", "format": "poster"}]})"));
    // A count of 9 is lowered to 5 and not refused, as the request sent to the model shows below.
    const Json r = tool("content_ideas", {{"count", 9}, {"topic", "the night sky"}}, ada, false, "ada_av1");
    ASSERT_TRUE(r["success"].get<bool>()) << r.dump();
    ASSERT_EQ(r["count"], 2) << "repeated titles count once";
    EXPECT_EQ(r["ideas"][1]["format"], "post") << "an unknown format reads as a post";

    const Json asked = lastAsked();
    EXPECT_EQ(asked["count"], 5) << "at most five";
    EXPECT_EQ(asked["topic"], "the night sky");
    EXPECT_EQ(asked["avatar"]["creative_brief"], "Paints the sky.");
    ASSERT_EQ(asked["journal"].size(), 1u) << "sealed entries stay out";
    ASSERT_EQ(asked["directives"].size(), 1u) << "only this avatar's standing instructions";
    EXPECT_EQ(asked["directives"][0]["rule"], "Never show faces.");

    int suggested = 0;
    // Reads the stored cards directly, since the reply alone wouldn't show that the ideas were
    // saved. Each must belong to the avatar the call was made as.
    for (const auto &stored : server->context().adminDb().adminDump("users/ada/loops")) {
        const Json card = stored->data.toJson();
        EXPECT_EQ(card["state"], "proposed");
        EXPECT_EQ(card["avatar_id"], "ada_av1");
        ++suggested;
    }
    EXPECT_EQ(suggested, 2);
    EXPECT_FALSE(tool("content_ideas", {{"avatar_id", "bob_av1"}}, ada)["success"].get<bool>());
}

TEST_F(MakeToolsTest, InspectMediaNeedsAVisionModelAndSendsOnlyPictures) {
    const QByteArray png = qh::test::pngBytes(2, 2);
    const std::string picture = "data:image/png;base64," + png.toBase64().toStdString();

    // An ordinary model is configured but no vision model. The tool must not fall back to it, and
    // its error names the variable to set.
    configureModel();
    const Json none = tool("inspect_media", {{"urls", {picture}}}, ada, true);
    EXPECT_FALSE(none["success"].get<bool>());
    EXPECT_NE(none["error"].get<std::string>().find(server::MakeGenerationTools::VisionModelVariable), std::string::npos);

    env.set(server::MakeGenerationTools::VisionModelVariable, "fake-vision");
    provider.on("POST", "/v1/chat/completions").reply(completion(R"({"description": "A red square.", "answer": "Red."})"));
    // One address of the three is a picture. The other two are counted as unreadable and don't
    // make the call fail.
    const Json seen = tool("inspect_media", {{"urls", {picture, "data:text/plain;base64,aGk=", "http://127.0.0.1:1/x.png"}},
                                             {"question", "What colour?"}},
                           ada, true);
    ASSERT_TRUE(seen["success"].get<bool>()) << seen.dump();
    EXPECT_EQ(seen["description"], "A red square.");
    EXPECT_EQ(seen["answer"], "Red.");
    EXPECT_EQ(seen["looked_at"], 1);
    EXPECT_EQ(seen["unreadable"].size(), 2u) << "text and an address on this computer are not sent";
    const Json sent = provider.requestsTo("POST", "/v1/chat/completions").last().json();
    EXPECT_EQ(sent["model"], "fake-vision");
    const Json parts = sent["messages"][1]["content"];
    // The user message has two parts: the text first, then the single picture, passed on as the
    // same data address it came in.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1]["image_url"]["url"], picture);

    // The count is taken before the two refused calls and compared after them: four addresses are
    // too many, and the lone private one leaves nothing to look at.
    const int before = provider.requestsTo("POST", "/v1/chat/completions").size();
    EXPECT_FALSE(tool("inspect_media", {{"urls", {"a", "b", "c", "d"}}}, ada, true)["success"].get<bool>());
    EXPECT_FALSE(tool("inspect_media", {{"urls", {"http://10.0.0.1/a.png"}}}, ada, true)["success"].get<bool>());
    EXPECT_EQ(provider.requestsTo("POST", "/v1/chat/completions").size(), before) << "nothing readable never reaches the model";
}

TEST_F(MakeToolsTest, AVideoIsSeenAsAFewOfItsFrames) {
    const QString clip = TempHome::current()->appData() + "/clip.mp4";
    QProcess ffmpeg;
    // Makes six seconds of test pattern, 64 by 64 at ten frames a second. The test needs ffmpeg on
    // the PATH and fails here, with ffmpeg's own error output, when the conversion doesn't
    // succeed.
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10", "-t", "6", "-pix_fmt", "yuv420p", clip});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Stored under ada's uploads, so the address returned is one the server can recognise as her
    // own file.
    const QString address = runTask(server::MediaEndpoints::store(server->context(), "users/ada/uploads/clip.mp4", file.readAll(), "video/mp4"));

    configureModel();
    env.set(server::MakeGenerationTools::VisionModelVariable, "fake-vision");
    provider.on("POST", "/v1/chat/completions").reply(completion(R"({"description": "A test pattern."})"));
    const Json seen = tool("inspect_media", {{"urls", {address.toStdString()}}}, ada, true);
    ASSERT_TRUE(seen["success"].get<bool>()) << seen.dump();
    EXPECT_EQ(seen["videos_seen_as_frames"], 1);
    const Json parts = provider.requestsTo("POST", "/v1/chat/completions").last().json()["messages"][1]["content"];
    int frames = 0;
    for (const Json &part : parts)
        if (part["type"] == "image_url") {
            // rfind with position 0 matches only at the start, so this checks that each frame is
            // sent as an inline JPEG.
            EXPECT_EQ(part["image_url"]["url"].get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u);
            ++frames;
        }
    EXPECT_EQ(frames, 2) << "the moments within the six seconds";

    // The same address fails for bob: he doesn't own the file, and fetching it as an ordinary
    // address is refused because it points at this computer.
    const Json other = tool("inspect_media", {{"urls", {address.toStdString()}}}, bob, true);
    EXPECT_FALSE(other["success"].get<bool>()) << "another person's stored file is fetched like any address, and this one is on this computer";
}

TEST_F(MakeToolsTest, ACollectionsChildrenAreFoundWithoutReadingBelowThem) {
    // In plain character order '-' and '.' come before '/', so things/a-b/inner/y and things/a.c
    // sort between things/a and things/a/inner/x. The child "a" must still be listed once.
    admin().set("things/a", {{"n", 1}});
    admin().set("things/a/inner/x", {{"n", 2}});
    admin().set("things/a-b/inner/y", {{"n", 3}});  // a child with no document of its own
    admin().set("things/a.c", {{"n", 4}});
    admin().set("things/b", {{"n", 5}});
    // Shares the leading letters of "things" but is another collection, so "z" must not appear
    // among the children.
    admin().set("thingsmore/z", {{"n", 6}});
    auto &db = server->context().adminDb();
    EXPECT_EQ(server::MakeToolEndpoints::childIds(db, "things"), (QStringList{"a", "a-b", "a.c", "b"}));
    // The limit counts children and not stored documents: the first two are "a" and "a-b", though
    // "a-b" exists only through what lies below it.
    EXPECT_EQ(server::MakeToolEndpoints::childIds(db, "things", 2), (QStringList{"a", "a-b"}));
    EXPECT_EQ(server::MakeToolEndpoints::childrenOf(db, "things").size(), 3u) << "only those with a document";
    // A document with nothing below it gives an empty list, not an error.
    EXPECT_TRUE(server::MakeToolEndpoints::childIds(db, "things/b/inner").isEmpty());
}

TEST_F(MakeToolsTest, EditorsSayNoneIsOpenHere) {
    const Json r = tool("editors", {{"action", "list"}}, ada, true);
    // Having no editor open is a normal answer to a list, while an action that needs one has to
    // fail.
    EXPECT_TRUE(r["success"].get<bool>());
    EXPECT_EQ(r["count"], 0);
    EXPECT_FALSE(tool("editors", {{"action", "reload"}}, ada, true)["success"].get<bool>());
}

} // namespace
