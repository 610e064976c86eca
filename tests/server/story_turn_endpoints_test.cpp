/*
 * Plays story turns against a scripted model provider and checks the event stream that goes back,
 * the documents kept under users/ada/Conversations, and the messages the model was sent. The
 * fixture gives bob one public and one private character while ada is the player, so her turns
 * depend on isPublic and on the avatar she names. The test of a kept beat builds up thread t1
 * request by request, so its checks depend on their order. The last two tests call the shortening
 * of the history and the reader of the model's answer directly.
 */
#include "cloud_admin.h"
#include "fake_stream.h"
#include "model_proxy_fixture.h"
#include "pending_call.h"
#include "prompt_contract.h"
#include "platform/cloud/db/cloud_json.h"
#include "server/story/story_turn_endpoints.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

class StoryTurnEndpointsTest : public ModelEndpointFixture {
protected:
    void SetUp() override {
        ModelEndpointFixture::SetUp();
        ada = idTokenFor("ada");
        admin().set("characters/nell", {{"name", "Nell"}, {"creator_id", "bob_av"}, {"isPublic", true}, {"ai_message", "You again."}});
        admin().set("characters/secret", {{"name", "Hid"}, {"creator_id", "bob_av"}, {"isPublic", false}});
    }
    CloudAdmin admin() { return CloudAdmin(cloud().db()); }
    CloudMap doc(const QString &path) { return admin().read(path).value_or(CloudMap()); }
    // Takes the lines that begin with "data: " (six characters, hence mid(6)) and parses the rest
    // of each as one JSON event; blank and other lines are passed over.
    static std::vector<Json> events(const QByteArray &body) {
        std::vector<Json> out;
        for (const QByteArray &line : body.split('\n'))
            if (line.startsWith("data: ")) out.push_back(parseJson(line.mid(6)));
        return out;
    }
    static QStringList types(const std::vector<Json> &events) {
        QStringList out;
        // An event without a type gives an empty string, so the list stays as long as the events.
        for (const Json &e : events) out << QString::fromStdString(e.value("type", std::string()));
        return out;
    }
    static QByteArray turnBody(const char *extra = "") {
        // The object is left open after avatar_id and closed at the end, so extra must be empty or
        // begin with a comma.
        return QByteArray(R"({"conversation_id":"t1","kind":"character","entity_id":"nell","avatar_id":"ada_av")") + extra + "}";
    }
    static const char *beatAnswer() {
        // Of the three choices two survive: "Heart Chakra" comes back as "heart", "root" stays,
        // and "violet" is dropped as no known energy.
        return R"({"beat": "The lamp *flickers*. \"Stay,\" Nell says.", "score": 0.8, "choices": [{"energy": "Heart Chakra", "text": "Stay"}, {"energy": "violet", "text": "No"}, {"energy": "root", "text": "Run"}]})";
    }
    QString ada;
};

} // namespace

TEST_F(StoryTurnEndpointsTest, WithoutAModelTheStreamIsOneErrorWithTheSetupText) {
    const auto r = call("POST", "/story/turn", turnBody(), ada);
    // The status is 200 even without a model; the failure arrives as an event inside the stream.
    ASSERT_EQ(r.status, 200);
    const auto evs = events(r.body);
    ASSERT_EQ(types(evs), QStringList{"error"});
    EXPECT_FALSE(evs[0]["message"].get<std::string>().empty());
    EXPECT_TRUE(admin().read("users/ada/Conversations/t1").has_value() == false) << "nothing is stored";
}

TEST_F(StoryTurnEndpointsTest, ABeatIsWrittenStreamedAndKeptUnderTheThread) {
    configureModel();
    provider.on("POST", "/v1/chat/completions").reply(completion(beatAnswer()));
    const auto opening = call("POST", "/story/turn", turnBody(R"(,"settings":{"life":false,"intensity":"gentle","direction":"  Rain  "})"), ada);
    ASSERT_EQ(opening.status, 200);
    auto evs = events(opening.body);
    ASSERT_GE(evs.size(), 4u);
    EXPECT_EQ(types(evs).first(), "start");
    EXPECT_EQ(types(evs).last(), "done");
    // The beat may come in several text events; joined, they must give its prose without the JSON
    // around it.
    QString prose;
    for (const Json &e : evs)
        if (e["type"] == "text") prose += QString::fromStdString(e["content"].get<std::string>());
    EXPECT_EQ(prose, "The lamp *flickers*. \"Stay,\" Nell says.");
    const Json reply = evs.back()["reply"];
    EXPECT_EQ(reply["choices"], Json::parse(R"([{"energy":"heart","text":"Stay"},{"energy":"root","text":"Run"}])"));
    const QString replyId = QString::fromStdString(reply["id"].get<std::string>());
    const CloudMap kept = doc("users/ada/Conversations/t1/Messages/" + replyId);
    EXPECT_EQ(kept.value("role").toString(), "assistant");
    EXPECT_EQ(kept.value("timestamp").type(), platform::cloud::CloudValue::Type::Timestamp);
    const CloudMap thread = doc("users/ada/Conversations/t1");
    EXPECT_EQ(thread.value("type").toString(), "character");
    EXPECT_EQ(thread.value("characterId").toString(), "nell");
    // The blanks around the direction are cut before the settings are stored.
    EXPECT_EQ(platform::cloud::toJson(doc("users/ada/Conversations/t1/story/state"))["settings"],
              (Json{{"life", false}, {"intensity", "gentle"}, {"direction", "Rain"}}));
    const Json asked = provider.requestsTo("POST", "/v1/chat/completions").last().json();
    EXPECT_NE(asked["messages"][0]["content"].get<std::string>().find("Rain"), std::string::npos) << "the direction reaches the storyteller";
    EXPECT_EQ(doc("characters/nell").value("interaction_count").toInt(), 1) << "a new play of the story counts on its card";

    // A line from a move: stored under its id, linked to its beat, scored.
    const auto line = call("POST", "/story/turn", turnBody(R"(,"message":"Stay","message_id":"m1","chosen_energy":"heart")"), ada);
    evs = events(line.body);
    EXPECT_TRUE(types(evs).contains("move"));
    // The beat after it reads the story so far, then the line, once.
    const Json afterMove = provider.requestsTo("POST", "/v1/chat/completions").last().json();
    EXPECT_TRUE(meets(afterMove, {.kind = "story beat", .fromPerson = {"Stay"}, .earlier = {"The lamp *flickers*"}}));
    EXPECT_EQ(afterMove["messages"].back(), (Json{{"role", "user"}, {"content", "Stay"}}));
    // The line is both stored as m1 and sent to the model, so a count of three shows that the
    // history does not bring it in a second time.
    EXPECT_EQ(afterMove["messages"].size(), 3u) << "system, the opening beat, the line";
    const CloudMap stored = doc("users/ada/Conversations/t1/Messages/m1");
    EXPECT_EQ(stored.value("role").toString(), "user");
    EXPECT_EQ(stored.value("content").toString(), "Stay");
    const QString answerId = QString::fromStdString(evs.back()["reply"]["id"].get<std::string>());
    EXPECT_EQ(stored.value("reply_id").toString(), answerId);
    // The energy was sent with the line, while 0.8 is the score in the model's answer to it.
    EXPECT_EQ(platform::cloud::toJson(stored)["move"], (Json{{"energy", "heart"}, {"score", 0.8}}));

    // The same line sent again is recognised: its kept beat comes back, the model is not asked.
    const int asks = provider.requestsTo("POST", "/v1/chat/completions").size();
    const auto again = call("POST", "/story/turn", turnBody(R"(,"message":"Stay","message_id":"m1")"), ada);
    EXPECT_EQ(events(again.body).back()["reply"]["id"].get<std::string>(), answerId.toStdString());
    EXPECT_EQ(provider.requestsTo("POST", "/v1/chat/completions").size(), asks);
    EXPECT_EQ(doc("characters/nell").value("interaction_count").toInt(), 1) << "the beats of one play count once";
    ASSERT_EQ(call("POST", "/story/turn", R"({"conversation_id":"t2","kind":"character","entity_id":"nell","avatar_id":"ada_av"})", ada).status, 200);
    EXPECT_EQ(doc("characters/nell").value("interaction_count").toInt(), 2) << "another thread is another play";
}

TEST_F(StoryTurnEndpointsTest, OneBeatPerThreadAtATime) {
    configureModel();
    FakeStream held;
    // The content of a completion is text, so dump() turns the beat's own JSON into one escaped
    // string. hold() keeps the answer back until release().
    held.contentType("application/json").hold().raw(QByteArray(R"({"choices":[{"message":{"role":"assistant","content":)")
                                                       + QByteArray::fromStdString(Json(beatAnswer()).dump()) + "}}]}");
    provider.on("POST", "/v1/chat/completions").stream(held);
    platform::net::Headers headers{{"Authorization", "Bearer " + ada.toUtf8()}, {"Content-Type", "application/json"}};
    PendingCall first(platform::net::request("POST", url("/story/turn"), headers, turnBody(), std::chrono::seconds(20)));
    // Waits until the first turn has reached the model; otherwise the second call could arrive
    // first and take the thread itself.
    ASSERT_TRUE(waitUntil([&] { return provider.requestsTo("POST", "/v1/chat/completions").size() == 1; }));
    EXPECT_EQ(call("POST", "/story/turn", turnBody(), ada).status, 409);
    // Has to come before the wait for the first call, which cannot end while its answer is held.
    provider.release();
    ASSERT_TRUE(waitUntil([&] { return first.done(); }, std::chrono::seconds(20)));
    EXPECT_EQ(types(events(first.result().body)).last(), "done");
    provider.on("POST", "/v1/chat/completions").reply(completion(beatAnswer()));
    EXPECT_EQ(call("POST", "/story/turn", turnBody(), ada).status, 200) << "free again";
}

TEST_F(StoryTurnEndpointsTest, RefusalsAndSettings) {
    EXPECT_EQ(call("POST", "/story/turn", R"({"conversation_id":"t1","kind":"character","entity_id":"secret","avatar_id":"ada_av"})", ada).status, 403);
    // The id becomes one part of a document path, where a slash would add another level.
    EXPECT_EQ(call("POST", "/story/turn", R"({"conversation_id":"a/b","kind":"character","entity_id":"nell","avatar_id":"ada_av"})", ada).status, 400);
    EXPECT_EQ(call("POST", "/story/turn", R"({"conversation_id":"t1","kind":"villain","entity_id":"nell","avatar_id":"ada_av"})", ada).status, 400);
    EXPECT_EQ(call("POST", "/story/turn", R"({"conversation_id":"t1","kind":"character","entity_id":"nell","avatar_id":"bob_av"})", ada).status, 403);
    EXPECT_EQ(call("POST", "/story/turn", turnBody(R"(,"message":"Hi")"), ada).status, 400) << "a line needs its id";
    // nova has no "ada_" prefix and is accepted through the list under users/ada/avatars; orla
    // names bob as its userId and is not in that list.
    admin().set("users/ada/avatars/nova", {{"name", "Nova"}});
    admin().set("avatars/orla", {{"name", "Orla"}, {"userId", "bob"}});
    // No model is configured in this test, so the 200 says that the request passed the checks, not
    // that a beat was written.
    EXPECT_EQ(call("POST", "/story/turn", R"({"conversation_id":"t1","kind":"character","entity_id":"nell","avatar_id":"nova"})", ada).status, 200)
        << "an avatar listed under the person";
    EXPECT_EQ(call("POST", "/story/turn", R"({"conversation_id":"t1","kind":"character","entity_id":"nell","avatar_id":"orla"})", ada).status, 403);

    // Nothing has been played in t9 yet, and its settings are stored all the same. The unknown
    // intensity "Loud" becomes "honest".
    const auto saved = call("PUT", "/story/t9/settings", R"({"life":false,"intensity":"Loud","direction":"x"})", ada);
    ASSERT_EQ(saved.status, 200);
    EXPECT_EQ(parseJson(saved.body)["settings"], (Json{{"life", false}, {"intensity", "honest"}, {"direction", "x"}}));
    EXPECT_EQ(platform::cloud::toJson(doc("users/ada/Conversations/t9/story/state"))["settings"]["direction"], "x");
}

TEST_F(StoryTurnEndpointsTest, ALongStoryKeepsItsOpeningAndASummaryOfTheMiddle) {
    configureModel();
    provider.on("POST", "/v1/chat/completions").reply(completion(beatAnswer()));
    // Thirty beats: the opening, then a line and a beat each.
    const auto at = [](int i) { return platform::Timestamp::fromMicros(1'700'000'000'000'000 + i * 1'000'000LL); };
    admin().set("users/ada/Conversations/t1/Messages/b0",
                {{"role", "assistant"}, {"content", "The lighthouse at Carrow is dark when you arrive."}, {"timestamp", at(0)}});
    for (int n = 1; n < 30; ++n) {
        admin().set(QStringLiteral("users/ada/Conversations/t1/Messages/l%1").arg(n),
                    {{"role", "user"}, {"content", QStringLiteral("Line %1 of mine").arg(n)}, {"timestamp", at(2 * n - 1)}});
        admin().set(QStringLiteral("users/ada/Conversations/t1/Messages/b%1").arg(n),
                    {{"role", "assistant"}, {"content", QStringLiteral("Beat %1 of the tale").arg(n)}, {"timestamp", at(2 * n)}});
    }
    // With the 59 stored messages this line makes 60, too many to be sent whole, so the middle has
    // to be summed up.
    ASSERT_EQ(call("POST", "/story/turn", turnBody(R"(,"message":"I light the lamp","message_id":"m99")"), ada).status, 200);
    const Json asked = provider.requestsTo("POST", "/v1/chat/completions").last().json();
    const Json &messages = asked["messages"];
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[1]["content"], "The lighthouse at Carrow is dark when you arrive.") << "the opening goes first, whole";
    // messages[0] is the system text, so the story starts at index 1: the opening, the summary,
    // then the recent messages unshortened.
    const QString summary = QString::fromStdString(messages[2]["content"].get<std::string>());
    EXPECT_TRUE(summary.startsWith("EARLIER IN THIS CONVERSATION")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Line 1 of mine") && summary.contains("Beat 1 of the tale")) << "the middle is summed up, from its start";
    EXPECT_EQ(messages[3]["role"], "assistant") << "the whole part starts on a beat";
    EXPECT_EQ(messages.back(), (Json{{"role", "user"}, {"content", "I light the lamp"}}));
    EXPECT_EQ(messages[messages.size() - 2]["content"], "Beat 29 of the tale");
    EXPECT_LE(messages.size(), size_t(server::StoryTurnEndpoints::HistoryMessages) + 1) << "system and the history";
    EXPECT_TRUE(meets(asked, {.kind = "story beat", .fromPerson = {"I light the lamp"}, .earlier = {"The lighthouse at Carrow", "Line 1 of mine", "Beat 28"}}));
}

TEST(StoryReplay, AShortStoryGoesWholeAndTheSummaryKeepsTheNewestWhenLong) {
    Json shortStory = Json::array({Json{{"role", "assistant"}, {"content", "Opening"}}, Json{{"role", "user"}, {"content", "Hi"}}});
    EXPECT_EQ(server::StoryTurnEndpoints::replayed(shortStory), shortStory);

    Json longStory = Json::array({Json{{"role", "assistant"}, {"content", "Opening"}}});
    // Repeated 30 times each, the lines alone come to about 50,000 characters, so a summary of at
    // most 6,500 cannot hold them and something must give way.
    for (int n = 1; n < 200; ++n) {
        longStory.push_back(Json{{"role", "user"}, {"content", QStringLiteral("line %1 ").arg(n).repeated(30).toStdString()}});
        longStory.push_back(Json{{"role", "assistant"}, {"content", QStringLiteral("beat %1").arg(n).toStdString()}});
    }
    const Json out = server::StoryTurnEndpoints::replayed(longStory);
    EXPECT_EQ(out.size(), size_t(server::StoryTurnEndpoints::HistoryMessages) - 1) << "one kept message gave way so the part starts on a beat";
    // The summary is at index 1 here, not 2 as in a request, because replayed() returns the story
    // without a system message.
    const QString summary = QString::fromStdString(out[1]["content"].get<std::string>());
    EXPECT_LE(summary.size(), 6500);
    EXPECT_TRUE(summary.contains("older messages left out here"));
    EXPECT_FALSE(summary.contains("line 1 ")) << "the oldest of the middle give way";
    EXPECT_TRUE(summary.contains("beat 188")) << "the newest of the middle stay";
}

TEST(StoryBeatAnswer, ReadsTheModelsObjectOrItsPlainText) {
    // The code fence is stripped, " Hi " is trimmed, and the score 3 is brought down to the upper
    // bound 1.0.
    const auto beat = server::StoryTurnEndpoints::readBeat("```json\n{\"beat\":\" Hi \",\"score\":3,\"choices\":[{\"energy\":\"crown\",\"text\":\"Go\"}]}\n```");
    EXPECT_EQ(beat.text, "Hi");
    EXPECT_DOUBLE_EQ(beat.score, 1.0);
    ASSERT_EQ(beat.choices.size(), 1);
    EXPECT_EQ(beat.choices[0].first, "crown");
    // An answer that is not JSON is taken whole as the beat's text instead of being refused.
    EXPECT_EQ(server::StoryTurnEndpoints::readBeat("Just prose.").text, "Just prose.");
}
