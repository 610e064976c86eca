/*
 * Drives the song endpoints end to end against a scripted model endpoint, then checks the song
 * writer's and take list's pure functions directly. An endpoint test sets up the model, scripts
 * the chat completion reply, posts a request with the fixture's token and gets an execution id
 * back at once. The song is made in the background, so the test polls a stored record before it
 * reads the song rows, the ledger entry, the notification or the chat card. The model must be
 * configured before a song is asked for, or the answer is 501. The same execution id links the
 * process record, the rows, the ledger entry and the card, and the requests recorded by the fake
 * provider show what the model was told.
 */
#include "fake_server.h"
#include "model_proxy_fixture.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/json_fields.h"
#include "platform/media/id3_tags.h"
#include "server/music/song_maker.h"
#include "server/music/song_takes.h"
#include "cloud_admin.h"
#include "server/music/song_writer.h"
#include "server/music/tune_renderer.h"

using namespace qh;
using namespace qh::test;
using qh::server::SongMaker;
using qh::server::SongRequest;
using qh::server::SongTakes;
using qh::server::SongWriter;

namespace {

const char *kTuneA = "X:1\nT:Rain\nM:4/4\nL:1/8\nQ:1/4=140\nK:G\nGABc d2 B2 | c2 A2 B2 G2 | GABc d2 g2 | f2 d2 e4 |\n";
// Four bars of three quarter beats at 150 a minute last 4.8 seconds, also above the 3 second
// floor. Metre, tempo and key differ from the first tune, so the two takes are different music.
const char *kTuneB = "X:1\nT:Rain\nM:3/4\nL:1/8\nQ:1/4=150\nK:D\nD2 F2 A2 | d4 c2 | B2 A2 F2 | E6 |\n";
// Has a header, a key and notes, so it is taken for a tune when the answer is read and fails
// later, when it is played. The slur is never closed and the brackets close a chord that was not
// opened.
const char *kBrokenTune = "X:1\nT:Bad\nM:4/4\nK:G\nG A B (c d e f ]] |\n";

} // namespace

class SongMakerTest : public ModelEndpointFixture {
protected:
    // The song is dumped to text and sent as the completion's message content, so the code under
    // test has to parse it out of the model's words as it would a real answer. Pass the tunes as a
    // braced list: one string in braces gives an array of one tune.
    static FakeReply song(const Json &tunes, const std::string &lyrics = "Rain on the window\nI stay inside") {
        const Json content = {{"title", "Window Rain"}, {"style", "folk"}, {"mood", "calm"}, {"lyrics", lyrics}, {"tunes", tunes}};
        return completion(QString::fromStdString(content.dump()));
    }
    void SetUp() override {
        ModelEndpointFixture::SetUp();
        // Takes are really rendered here, so without the renderer's tools the test is skipped
        // instead of failing. The skip returns from this function alone, so a derived SetUp has to
        // check for it before it goes on.
        if (!server::TuneRenderer::missing().isEmpty()) GTEST_SKIP() << "needs abcmidi, fluidsynth and fluid-soundfont-gm";
    }
    // The tool endpoint expects its input under an "arguments" key. The token belongs to "ann",
    // which is why the tests look under users/ann for the results.
    platform::net::Response ask(const Json &arguments) {
        return call("POST", SongMaker::ToolPath, dumpJson(Json{{"arguments", arguments}}), token);
    }
    platform::cloud::detail::DbCore &db() { return platform::cloud::AdminAccess::core(cloud().db()); }
    // Gives a null Json while the record does not exist, so the pollers can call it at any time.
    Json process(const QString &id) {
        const auto doc = db().adminRead("generation_processes/" + id);
        return doc ? doc->data.toJson() : Json();
    }
    // The song rows of one run, in bucket order.
    Json rowsOf(const QString &id) {
        // Songs are stored as arrays inside bucket documents, so the rows are flattened and
        // filtered by run. A run without rows gives an empty array. Tests take rows[0] and rows[1]
        // as the first and second take, so the stored order must be kept.
        Json rows = Json::array();
        for (const auto &doc : db().adminDump("users/ann/music")) {
            // Held in a local because the loop below keeps references into it.
            const Json data = doc->data.toJson();
            for (const Json &row : data["songs"])
                if (row.is_object() && json::string(row, "execution_id") == id) rows.push_back(row);
        }
        return rows;
    }
    // A failure ends the wait too, so a broken run shows up in the next status check with its
    // record at hand instead of using up the whole timeout.
    bool settled(const QString &id) {
        const QString status = json::string(process(id), "status");
        return status == "completed" || status == "failed";
    }
};

TEST_F(SongMakerTest, ASongIsAnsweredAtOnceThenFiledAsTwoPlayableTaggedTakes) {
    configureModel();
    // Asked without an avatar: the song is the person's current avatar's.
    test::CloudAdmin(cloud().db()).set("users/ann", platform::cloud::CloudMap::fromJson(Json{{"currentAvatar", {{"id", "av1"}, {"name", "Nova"}}}}));
    provider.on("POST", "/v1/chat/completions").reply(song({kTuneA, kTuneB}));
    const auto answer = ask({{"description", "a rainy afternoon"}, {"title", ""}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const Json body = parseJson(answer.body);
    const QString id = json::string(body, "execution_id");
    ASSERT_TRUE(id.startsWith("agent_music_")) << id.toStdString();

    // What follows is read once, with no more waiting. The test therefore relies on the rows, the
    // ledger entry and the notification being in place by the time the process gets its final
    // status.
    ASSERT_TRUE(waitUntil([&] { return settled(id); }, std::chrono::seconds(60)));
    const Json done = process(id);
    ASSERT_EQ(done["status"], "completed") << done.dump();
    // The tasks field holds JSON as text, so it needs a second parse.
    const Json tasks = parseJson(QByteArray::fromStdString(done["tasks"].get<std::string>()));
    ASSERT_EQ(tasks["music"]["outputs"].size(), 2u);
    // Track ids count from 1 while track_index counts from 0: the take with index 0 is "_track_1".
    EXPECT_EQ(tasks["music"]["outputs"][0]["id"], (id + "_track_1").toStdString());

    const Json rows = rowsOf(id);
    ASSERT_EQ(rows.size(), 2u) << "the generating rows became the takes, not extra rows";
    for (int i = 0; i < 2; ++i) {
        const Json &row = rows[i];
        EXPECT_EQ(row["status"], "completed");
        EXPECT_EQ(row["track_index"], i);
        // Both takes share the model's title, and the second gets a suffix to tell them apart in
        // the library.
        EXPECT_EQ(row["title"], i == 0 ? "Window Rain" : "Window Rain (Ver. 2)");
        EXPECT_EQ(row["creator_id"], "ann");
        EXPECT_EQ(row["avatar_id"], "av1");
        EXPECT_EQ(row["artist"], "Nova") << "the avatar's name, not the app's";
        EXPECT_GE(row["duration"].get<int>(), 3);
        // The row keeps timed lyrics, with the first line at zero. The file's own tag, checked
        // below, carries the same words without time stamps.
        EXPECT_TRUE(QString::fromStdString(row["lyrics_lrc"]).startsWith("[00:00.00]Rain on the window\n"));
        const auto mp3 = runTask(platform::net::request("GET", QUrl(json::string(row, "music_url")), {}, {}, std::chrono::seconds(10)));
        ASSERT_EQ(mp3.status, 200);
        EXPECT_TRUE(mp3.body.startsWith("ID3")) << "tagged MP3";
        // Looks at the first 4096 bytes only, so the title has to be in the tag at the front of
        // the file.
        EXPECT_TRUE(mp3.body.left(4096).contains("Window Rain"));
        // The lyrics ride in a USLT frame, where players (and the app's lyrics panel) look.
        const auto tag = platform::media::readId3v2(mp3.body);
        ASSERT_TRUE(tag);
        // Keeps the first lyrics frame found; once it is set, later frames are no longer read.
        std::optional<platform::media::Id3Lyrics> lyrics;
        for (const auto &frame : tag->frames)
            if (!lyrics) lyrics = platform::media::unsyncedLyricsOf(frame);
        ASSERT_TRUE(lyrics);
        EXPECT_EQ(lyrics->text, "Rain on the window\nI stay inside");
    }
    // The ledger keeps the song after the process record: both takes, the first one's facts.
    const auto ledger = db().adminRead("users/ann/generated_media/" + id);
    ASSERT_TRUE(ledger);
    const Json entry = ledger->data.toJson();
    EXPECT_EQ(entry["status"], "completed");
    EXPECT_EQ(entry["type"], "music");
    EXPECT_EQ(entry["url"], rows[0]["music_url"]);
    // The first take is the entry's main url and is not repeated among the variants, so two takes
    // give a list of one.
    EXPECT_EQ(entry["variant_urls"], Json::array({rows[1]["music_url"]}));
    EXPECT_EQ(entry["music_id"], (id + "_track_1").toStdString());
    EXPECT_EQ(entry["title"], "Window Rain");
    EXPECT_EQ(entry["suno_prompt"], "Rain on the window\nI stay inside");
    EXPECT_GE(entry["duration_seconds"].get<double>(), 3.0);

    // The person's words reached the model.
    const Json asked = provider.requestsTo("POST", "/v1/chat/completions").first().json();
    // The request's details go in the second message, index 1, which is where the other prompt
    // checks look as well.
    EXPECT_NE(asked["messages"][1]["content"].get<std::string>().find("a rainy afternoon"), std::string::npos);

    // The finished song tells the person, and the Notifications page lists it.
    const auto history = db().adminDump("users/ann/notification_history");
    ASSERT_EQ(history.size(), 1u);
    const Json note = history.front()->data.toJson();
    EXPECT_EQ(note["title"], "Your song is ready");
    EXPECT_EQ(note["type"], "music_ready");
    EXPECT_EQ(note["additional_data"]["musicId"], (id + "_track_1").toStdString());
    // Its one button plays the song: on the notification and on its row in the history.
    const Json envelope = Json::parse(note["additional_data"]["interactive"].get<std::string>());
    EXPECT_EQ(envelope["actions"], Json::parse(R"([{"id":"open_music","label":"Play it","type":"deeplink","route":"music"}])"));
}

// The scripted reply serves both tries, so the second tune is as broken as the first and the run
// has to give up. The same reason must then appear on the process record, the ledger entry and
// both rows.
TEST_F(SongMakerTest, ATuneThatFailsTwiceFailsTheRowsWithAReadableReason) {
    configureModel();
    provider.on("POST", "/v1/chat/completions").reply(song({kBrokenTune, kBrokenTune}));
    const auto answer = ask({{"description", "a broken song"}, {"instrumental", true}});
    ASSERT_EQ(answer.status, 200);
    const QString id = json::string(parseJson(answer.body), "execution_id");
    ASSERT_TRUE(waitUntil([&] { return settled(id); }, std::chrono::seconds(60)));
    const Json failed = process(id);
    EXPECT_EQ(failed["status"], "failed");
    const QString why = json::string(failed, "error_message");
    EXPECT_TRUE(why.startsWith("The song's tune could not be played after two tries: the tune is not valid ABC notation"))
        << why.toStdString();
    const auto ledger = db().adminRead("users/ann/generated_media/" + id);
    ASSERT_TRUE(ledger) << "a failed song is settled from the ledger too";
    EXPECT_EQ(ledger->data.toJson()["status"], "failed");
    EXPECT_EQ(json::string(ledger->data.toJson(), "error_message"), why);
    const auto calls = provider.requestsTo("POST", "/v1/chat/completions");
    ASSERT_EQ(calls.size(), 2) << "the tune is written again once";
    // The second prompt carries the failure, so the model is told what to correct and is not just
    // asked the same thing again.
    EXPECT_NE(calls[1].json()["messages"][1]["content"].get<std::string>().find("could not be played"), std::string::npos);
    const Json rows = rowsOf(id);
    ASSERT_EQ(rows.size(), 2u);
    for (const Json &row : rows) {
        EXPECT_EQ(row["status"], "failed");
        EXPECT_EQ(json::string(row, "error_message"), why);
    }
}

// An answer with no song in it is asked for again, naming what was wrong; an endpoint that
// fails fails the run with its reason.
TEST_F(SongMakerTest, AnUnreadableSongIsAskedForAgainAndAFailingEndpointFailsTheRun) {
    configureModel();
    int asked = 0;
    // The counter goes up before it is compared, so the first request gets prose with no song and
    // later ones get a valid song. It is captured by reference and must outlive the run, which the
    // wait below sees to.
    provider.on("POST", "/v1/chat/completions").handle([&](const RecordedRequest &) {
        return ++asked == 1 ? completion("Sure! Here is a song about rain.") : song({kTuneA, kTuneB});
    });
    const auto answer = ask({{"description", "rain"}, {"instrumental", true}});
    ASSERT_EQ(answer.status, 200);
    const QString id = json::string(parseJson(answer.body), "execution_id");
    ASSERT_TRUE(waitUntil([&] { return settled(id); }, std::chrono::seconds(60)));
    EXPECT_EQ(process(id)["status"], "completed");
    const auto calls = provider.requestsTo("POST", "/v1/chat/completions");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_NE(calls[0].json()["messages"], calls[1].json()["messages"]) << "the second ask names the problem";

    // Scripting the route again replaces the counting handler, so this second run meets an
    // endpoint that answers 500.
    provider.on("POST", "/v1/chat/completions").reply(FakeReply::json(500, R"({"error": {"message": "down"}})"));
    const auto again = ask({{"description", "rain"}, {"instrumental", true}});
    ASSERT_EQ(again.status, 200);
    const QString failedId = json::string(parseJson(again.body), "execution_id");
    ASSERT_TRUE(waitUntil([&] { return settled(failedId); }, std::chrono::seconds(60)));
    const Json failed = process(failedId);
    EXPECT_EQ(failed["status"], "failed");
    // The wording is left open; what matters is that the person gets some reason.
    EXPECT_FALSE(json::string(failed, "error_message").isEmpty());
}

TEST_F(SongMakerTest, RefusalsSayWhyAndWriteNothing) {
    // No model endpoint configured.
    auto answer = ask({{"description", "anything"}});
    EXPECT_EQ(answer.status, 501);
    EXPECT_TRUE(json::string(parseJson(answer.body), "detail").startsWith("Songs are written by your model endpoint"));
    configureModel();
    // A description of blanks counts as empty.
    EXPECT_EQ(ask({{"description", "  "}}).status, 400);
    // The song form names its person, who must be the caller.
    const Json other = {{"user_id", "bob"}, {"journal_data", {{"custom_context", "a song"}}}};
    // The token is ann's and the body names bob, so the caller is known but not allowed: 403. The
    // next call sends no token at all and gets 401.
    EXPECT_EQ(call("POST", SongMaker::JournalPath, dumpJson(other), token).status, 403);
    EXPECT_EQ(call("POST", SongMaker::ToolPath, dumpJson(Json{{"arguments", {{"description", "x"}}}})).status, 401);
    // The generating rows are written for accepted requests, so a refusal must come before that
    // step and leave the library empty.
    EXPECT_TRUE(db().adminDump("users/ann/music").empty());
}

TEST_F(SongMakerTest, TheSongFormAsksFromTheJournalAndItsChoices) {
    configureModel();
    // A single tune still has to give two takes.
    provider.on("POST", "/v1/chat/completions").reply(song({kTuneA}));
    // The braces decide the JSON shape: the extra pair around the journal entry makes a list
    // holding one object, where one pair fewer would make a plain object.
    const Json body = {{"user_id", "ann"},
                       {"journal_data",
                        {{"custom_context", "my first garden"},
                         {"music_style", "jazz"},
                         {"mood", "hopeful"},
                         {"title", "Green"},
                         {"instrumental", false},
                         {"avatar_data", {{"id", "av1"}, {"name", "Mira"}}},
                         {"journal_entries", {{{"content", "Planted tomatoes today."}}}}}}};
    const auto answer = call("POST", SongMaker::JournalPath, dumpJson(body), token);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QString id = json::string(parseJson(answer.body), "execution_id");
    EXPECT_TRUE(id.startsWith("journal_music_"));
    // Read without a wait, because the rows are stored before the answer goes out. These checks
    // belong ahead of the wait, which ends with the rows completed.
    Json rows = rowsOf(id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["status"], "generating");
    // The person's title is already known, so it shows while the song is still being made.
    EXPECT_EQ(rows[0]["title"], "Green");
    EXPECT_EQ(rows[0]["avatar_name"], "Mira");
    ASSERT_TRUE(waitUntil([&] { return settled(id); }, std::chrono::seconds(60)));
    rows = rowsOf(id);
    EXPECT_EQ(rows[0]["title"], "Green") << "their title wins over the model's";
    EXPECT_EQ(rows[1]["status"], "completed") << "one tune is played on a second instrument for the second take";
    EXPECT_EQ(rows[0]["artist"], "Mira");
    const std::string prompt = provider.requestsTo("POST", "/v1/chat/completions").first().json()["messages"][1]["content"];
    for (const char *part : {"my first garden", "jazz", "hopeful", "Planted tomatoes today."})
        EXPECT_NE(prompt.find(part), std::string::npos) << part;
}

// A song the agent made in chat "c1": its generation record and the stored message with its card.
class SongTakeTest : public SongMakerTest {
protected:
    // The prefix matters: new takes are accepted for agent songs, and an id starting with
    // "journal_music_" is refused with 400.
    const QString id = "agent_music_0123456789abcdef";
    const QString messagePath = "users/ann/conversations/c1/messages/m000001";
    void SetUp() override {
        SongMakerTest::SetUp();
        // A skip in the base SetUp returns to here, so without this check the seeding would run
        // for a test that is not going to.
        if (IsSkipped()) return;
        test::CloudAdmin admin(cloud().db());
        // The owner decides who may add a take. The metadata is JSON text, and its avatar name
        // becomes the artist of the new take.
        admin.set("generation_processes/" + id,
                  platform::cloud::CloudMap::fromJson(Json{{"userId", "ann"}, {"status", "completed"},
                                                            {"metadata", R"({"genre":"folk","avatar_name":"Nova"})"}}));
        // The lists run in parallel, one place per take: index 1 is b.mp3 with "_track_2". Both
        // takes come from one run, so its id is there twice. No styles or prompts are seeded,
        // which lets a test watch those lists being filled in.
        const Json context = {{"cardKind", "music"},
                              {"takes", {"https://x/a.mp3", "https://x/b.mp3"}},
                              {"takeIndex", 0},
                              {"takeCount", 2},
                              {"executionId", toStd(id)},
                              {"executionIds", {toStd(id), toStd(id)}},
                              {"musicIds", {toStd(id + "_track_1"), toStd(id + "_track_2")}},
                              {"brief", "a rainy afternoon"}};
        // The card is the second block, behind the text, and cardContext reads it by that index.
        const Json blocks = {{{"type", "text"}, {"text", "Here is your song."}},
                             {{"type", "media"}, {"mediaType", "music"}, {"url", "https://x/a.mp3"}, {"title", "Window Rain"}, {"context", context}}};
        admin.set(messagePath, platform::cloud::CloudMap::fromJson(Json{{"role", "assistant"}, {"blocks", blocks}}));
        admin.set("users/ann/generated_media/" + id,
                  platform::cloud::CloudMap::fromJson(Json{{"status", "completed"}, {"type", "music"}, {"url", "https://x/a.mp3"},
                                                            {"variant_urls", {"https://x/b.mp3"}}}));
    }
    platform::net::Response askTake(const Json &body) { return call("POST", SongTakes::Path, dumpJson(body), token); }
    // Reads the message afresh on each call, so it can be polled while a take is being made.
    Json cardContext() {
        const auto doc = db().adminRead(messagePath);
        return doc ? doc->data.toJson()["blocks"][1]["context"] : Json();
    }
};

TEST_F(SongTakeTest, ANewTakeLandsOnTheStoredCardAndInTheLibrary) {
    configureModel();
    provider.on("POST", "/v1/chat/completions").reply(song({kTuneB}));
    const auto answer = askTake({{"executionId", toStd(id)}, {"conversationId", "c1"}, {"style", "jazz"}, {"lyrics", "Sun after rain"}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    // Waits on the card and not on settled, because the seeded process is already completed and
    // would end the wait at once. The rows and ledger are read right after, so they must be stored
    // by the time the card shows three takes.
    ASSERT_TRUE(waitUntil([&] { return cardContext()["takes"].size() == 3; }, std::chrono::seconds(60)));

    const Json ctx = cardContext();
    EXPECT_EQ(ctx["takes"][0], "https://x/a.mp3") << "the earlier takes stay, in order";
    EXPECT_EQ(ctx["takeCount"], 3);
    // The card moves to the new take: with three takes, the last index is 2.
    EXPECT_EQ(ctx["takeIndex"], 2);
    EXPECT_EQ(ctx["executionIds"].size(), 3u);
    EXPECT_EQ(ctx["musicIds"][2], toStd(id + "_track_3"));
    // The earlier takes had no style, so their places are filled with null and the new style stays
    // at the index of its take.
    EXPECT_EQ(ctx["styles"], Json::array({nullptr, nullptr, "jazz"}));
    EXPECT_EQ(ctx["prompts"][2], "Sun after rain") << "their words for the take";
    EXPECT_EQ(ctx["brief"], "a rainy afternoon");
    EXPECT_EQ(db().adminRead(messagePath)->data.toJson()["blocks"][0]["text"], "Here is your song.");

    const QUrl newTake(QString::fromStdString(ctx["takes"][2].get<std::string>()));
    const auto mp3 = runTask(platform::net::request("GET", newTake, {}, {}, std::chrono::seconds(10)));
    ASSERT_EQ(mp3.status, 200);
    EXPECT_TRUE(mp3.body.startsWith("ID3"));

    const Json rows = rowsOf(id);
    // The seeded song has no library rows, so the one found here is the new take's.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["music_id"], toStd(id + "_track_3"));
    EXPECT_EQ(rows[0]["track_index"], 2);
    EXPECT_EQ(rows[0]["artist"], "Nova");
    EXPECT_EQ(rows[0]["music_url"], ctx["takes"][2]);
    const Json ledger = db().adminRead("users/ann/generated_media/" + id)->data.toJson();
    EXPECT_EQ(ledger["variant_urls"], Json::array({"https://x/b.mp3", ctx["takes"][2]})) << "the ledger lists every take";
    EXPECT_EQ(ledger["url"], "https://x/a.mp3");

    // The brief is not in the request. It comes from the stored card and is joined with the new
    // style and lyrics.
    const std::string prompt = provider.requestsTo("POST", "/v1/chat/completions").first().json()["messages"][1]["content"];
    for (const char *part : {"a rainy afternoon", "jazz", "Sun after rain"}) EXPECT_NE(prompt.find(part), std::string::npos) << part;
}

TEST_F(SongTakeTest, RefusesOtherPeoplesSongsAndCardsThatAreNotThere) {
    configureModel();
    struct Case {
        const char *name;
        Json body;
        int status;
    };
    // A malformed request gives 400, which covers a wrong kind of id, a path inside the id or a
    // missing chat. A well-formed one whose song or card cannot be found gives 404.
    const Case cases[] = {
        {"not an agent song", {{"executionId", "journal_music_1"}, {"conversationId", "c1"}}, 400},
        {"a path in the id", {{"executionId", "agent_music_1/../x"}, {"conversationId", "c1"}}, 400},
        {"no chat", {{"executionId", toStd(id)}}, 400},
        {"a chat without the card", {{"executionId", toStd(id)}, {"conversationId", "c2"}}, 404},
        {"no such song", {{"executionId", "agent_music_ffff"}, {"conversationId", "c1"}}, 404},
    };
    for (const Case &c : cases) EXPECT_EQ(askTake(c.body).status, c.status) << c.name;
    // Hands the seeded song to bob. Ann then gets the same 404 as for a song that does not exist,
    // so the answer does not tell her it is someone else's.
    test::CloudAdmin(cloud().db()).set("generation_processes/" + id, platform::cloud::CloudMap::fromJson(Json{{"userId", "bob"}}));
    EXPECT_EQ(askTake({{"executionId", toStd(id)}, {"conversationId", "c1"}}).status, 404) << "another person's song";
    EXPECT_EQ(call("POST", SongTakes::Path, dumpJson(Json{{"executionId", toStd(id)}, {"conversationId", "c1"}})).status, 401);
    // None of the refusals may cost a model call or change the card.
    EXPECT_TRUE(provider.requestsTo("POST", "/v1/chat/completions").isEmpty());
    EXPECT_EQ(cardContext()["takes"].size(), 2u);
}

TEST(SongTakes, ATakeKeepsThePerTakeListsInLineWithTheTakes) {
    // The length is rounded to whole seconds, 41.6 to 42. The two empty strings stand for a take
    // with no prompt and no style.
    SongTakes::Take take{"agent_music_1", "https://x/c.mp3", 41.6, "", "", "Third"};
    // A settled song without lengths, a stray longer list from an older writer, and covers.
    const Json before = {{"cardKind", "music"}, {"takes", {"a", "b"}}, {"prompts", {"p1", "p2", "p3"}}, {"covers", {"c1"}}};
    // Two takes exist, so each list is first brought to two places and then gets the new value.
    // Missing durations become null, null, 42; three prompts are cut to p1, p2 before the empty
    // one is added; the single cover is padded to c1, null and then null for the new take. A list
    // that is absent stays absent when the take has nothing for it, as with styles.
    const std::optional<Json> after = SongTakes::withTake(before, take);
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["takes"], Json::array({"a", "b", "https://x/c.mp3"}));
    EXPECT_EQ((*after)["durations"], Json::array({nullptr, nullptr, 42}));
    EXPECT_EQ((*after)["prompts"], Json::array({"p1", "p2", ""}));
    EXPECT_FALSE(after->contains("styles")) << "no style given and none before";
    EXPECT_EQ((*after)["titles"], Json::array({nullptr, nullptr, "Third"})) << "the other takes keep the card's title";
    EXPECT_EQ((*after)["covers"], Json::array({"c1", nullptr, nullptr}));
    EXPECT_EQ((*after)["musicIds"][2], "agent_music_1_track_3");
    // A context that is not an object gives no result.
    EXPECT_FALSE(SongTakes::withTake(Json::array(), take));

    const Json card = {{"type", "media"}, {"context", {{"cardKind", "music"}, {"executionIds", {"agent_music_1"}}}}};
    EXPECT_TRUE(SongTakes::isCardOf(card, "agent_music_1"));
    EXPECT_FALSE(SongTakes::isCardOf(card, "agent_music_2"));
    // Has the same execution id but another card kind, so matching the id alone is not enough.
    Json picture = card;
    picture["context"]["cardKind"] = "image-gen";
    EXPECT_FALSE(SongTakes::isCardOf(picture, "agent_music_1"));
}

TEST(SongWriter, ReadsTheModelsSongAndItsTunes) {
    const SongRequest plain;
    struct Case {
        const char *name;
        Json answer;
        int tunes;  // 0: no draft
    };
    // A single tune counts as two because it is used for both takes. The doubled backslash leaves
    // a literal backslash and n in the tune after the JSON is parsed, as when a model escapes its
    // new lines twice. A missing title is accepted, but a header with no notes is not a tune.
    const Case cases[] = {
        {"two tunes", {{"title", "A"}, {"tunes", {kTuneA, kTuneB}}}, 2},
        {"one tune is played twice", {{"title", "A"}, {"tune", kTuneA}}, 2},
        {"escaped new lines", {{"tunes", {"X:1\\nT:x\\nK:C\\nCDEF GABc|"}}}, 2},
        {"code fences", {{"tunes", {"```abc\nX:1\nK:C\nCDEF|\n```"}}}, 2},
        {"no notes after the key", {{"tunes", {"X:1\nT:x\nK:C\n"}}}, 0},
        {"not ABC", {{"tunes", {"la la la"}}}, 0},
        {"no tunes", {{"title", "A"}}, 0},
    };
    for (const Case &c : cases) {
        const auto draft = SongWriter::read(QString::fromStdString(c.answer.dump()), plain);
        EXPECT_EQ(draft ? draft->tunes.size() : 0, c.tunes) << c.name;
        // The start must be the index line followed by a real new line, which shows that fences
        // were removed and escaped new lines turned into real ones.
        if (draft)
            for (const QString &t : draft->tunes) EXPECT_TRUE(t.startsWith("X:1\n")) << c.name << t.toStdString();
    }
    QString problem;
    EXPECT_FALSE(SongWriter::read("I cannot write songs.", plain, &problem));
    EXPECT_EQ(problem, "the model's answer held no song");

    SongRequest instrumental;
    instrumental.instrumental = true;
    instrumental.title = "Theirs";
    // The request wins over the answer: its title replaces the model's, and the instrumental flag
    // drops lyrics the model wrote anyway.
    const auto draft = SongWriter::read(QString::fromStdString(Json{{"title", "Mine"}, {"lyrics", "la"}, {"tunes", {kTuneA}}}.dump()), instrumental);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->title, "Theirs");
    EXPECT_TRUE(draft->lyrics.isEmpty()) << "an instrumental keeps no words";
}

TEST(SongWriter, TimesTheLinesAcrossTheTakeAndSetsTheInstrument) {
    // The time is shared evenly among the lines that have words: 130 seconds over four lines is
    // 32.5 each, giving 0, 32.5, 65 and 97.5. The blank line takes no share; counting it would
    // make the step 26 seconds.
    EXPECT_EQ(SongWriter::lrcOf("one\n\ntwo\nthree\nfour", 130), "[00:00.00]one\n[00:32.50]two\n[01:05.00]three\n[01:37.50]four\n");
    // With no words there are no lines to divide the time by, and the result is empty.
    EXPECT_EQ(SongWriter::lrcOf("  \n", 30), "");
    // The instrument depends on the take's index and the style. Its line goes directly after the
    // key line, ahead of the first notes, so the whole tune is played with it.
    const QString tune = SongWriter::withInstrument(kTuneA, 1, "Folk ballad");
    EXPECT_TRUE(tune.contains("K:G\n%%MIDI program 73\n")) << tune.toStdString();
    EXPECT_TRUE(SongWriter::withInstrument(kTuneA, 0, "").contains("K:G\n%%MIDI program 0\n"));
}
