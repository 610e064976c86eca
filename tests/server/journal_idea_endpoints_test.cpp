/*
 * Tests the four endpoints that turn journal entries into ideas: themes for a character or a
 * scene, and a description for the theme picked. Each request carries the entries themselves, and
 * the fake provider's reply and its record of what it was sent are both checked. The tests cover
 * how the model's loose output is tidied, how many entries are passed on, and which requests are
 * refused before the model is called.
 */
#include "fake_server.h"
#include "model_proxy_fixture.h"

using namespace qh;
using namespace qh::test;

namespace {

// The user message sent to the model is itself JSON text, so what the model saw can be checked
// field by field through lastAsked() instead of by searching a prompt.
class JournalIdeaEndpointsTest : public ModelEndpointFixture {
protected:
    platform::net::Response post(const QString &path, const Json &body) {
        const platform::net::Headers headers{platform::net::Header("Authorization", "Bearer " + token.toUtf8()),
                                             platform::net::Header("Content-Type", "application/json")};
        return runTask(platform::net::request("POST", url(path), headers, dumpJson(body), std::chrono::seconds(10)));
    }
    static Json entries(int count) {
        // The day is i % 9 + 1, which keeps it to one digit after the "0" and the date valid.
        // Entry 9 is therefore back on the first of the month.
        Json list = Json::array();
        for (int i = 0; i < count; ++i)
            list.push_back({{"date", "2026-12-0" + std::to_string(i % 9 + 1) + "T09:00:00"}, {"entry", "Entry " + std::to_string(i)}, {"title", "T"}});
        return list;
    }
    // Brings twelve entries but asks for ten, so the limit has something to cut. Keys in extra
    // replace those set here, which is how a test swaps the user or empties the entries.
    static Json request(const Json &extra = Json::object()) {
        Json body{{"user_id", "ann_av1"}, {"journal_entries", entries(12)}, {"entry_count", 10}, {"user_preferences", "Age: 31"}};
        body.update(extra);
        return body;
    }
    // What the model was asked, as the JSON the user message carries.
    Json lastAsked() {
        const Json sent = provider.requestsTo("POST", "/v1/chat/completions").last().json();
        return parseJson(QByteArray::fromStdString(sent["messages"][1]["content"].get<std::string>()));
    }
};

TEST_F(JournalIdeaEndpointsTest, ThemesComeFromTheModelNamedTrimmedAndOnce) {
    configureModel();
    provider.on("POST", "/v1/chat/completions")
        .reply(completion(R"(Sure! ```json
{"topics": [{"name": " The night shift ", "description": "Long hours."}, {"name": "the night shift"}, "Rivals", {"description": "no name"}, 4]}
```)"));
    // The padded name is trimmed, its lowercase repeat dropped, and the bare text "Rivals" becomes
    // a topic with an empty description. The object without a name and the number 4 are left out.
    for (const QString path : {QStringLiteral("/character/generate_topics"), QStringLiteral("/scenario/generate_topics")}) {
        const auto answer = post(path, request());
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        EXPECT_EQ(parseJson(answer.body)["topics"],
                  Json::parse(R"([{"name":"The night shift","description":"Long hours."},{"name":"Rivals","description":""}])"))
            << path.toStdString();
    }
    // The loop ended on the scenario path, so the last request is that one, and its system message
    // is the one that speaks of a scene.
    const Json asked = lastAsked();
    EXPECT_EQ(asked["journal_entries"].size(), 10u) << "at most ten entries reach the model";
    EXPECT_EQ(asked["about_the_person"], "Age: 31");
    EXPECT_FALSE(asked.contains("selected_topic"));
    const Json sent = provider.requestsTo("POST", "/v1/chat/completions").last().json();
    EXPECT_NE(sent["messages"][0]["content"].get<std::string>().find("new scene"), std::string::npos);
}

TEST_F(JournalIdeaEndpointsTest, TheDescriptionIsWrittenForTheChosenTheme) {
    configureModel();
    provider.on("POST", "/v1/chat/completions").reply(completion(R"({"description": "  A night nurse who hums.  "})"));
    const auto answer = post("/character/generate_description", request({{"selected_topic", "The night shift"}}));
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(parseJson(answer.body)["description"], "A night nurse who hums.");
    EXPECT_EQ(lastAsked()["selected_topic"], "The night shift");
}

TEST_F(JournalIdeaEndpointsTest, RefusalsAreClear) {
    EXPECT_EQ(post("/character/generate_topics", request()).status, 503) << "no model set up";
    const auto noModel = post("/scenario/generate_description", request({{"selected_topic", "x"}}));
    EXPECT_EQ(noModel.status, 503);
    EXPECT_FALSE(parseJson(noModel.body)["detail"].get<std::string>().empty());

    configureModel();
    // Counts the calls to the model over the rest of the test. It reaches 2 with the first request
    // and must stay there through the refusals that follow.
    int asked = 0;
    provider.on("POST", "/v1/chat/completions").handle([&](const RecordedRequest &) {
        ++asked;
        return completion(R"({"topics": []})");
    });
    EXPECT_EQ(post("/character/generate_topics", request()).status, 502);
    EXPECT_EQ(asked, 2) << "an empty answer is asked once more";
    EXPECT_EQ(post("/character/generate_topics", request({{"user_id", "bob_av1"}})).status, 403);
    EXPECT_EQ(post("/character/generate_topics", request({{"user_id", "annie"}})).status, 403) << "a prefix of the uid is not the uid";
    EXPECT_EQ(post("/character/generate_topics", request({{"journal_entries", Json::array()}})).status, 400);
    EXPECT_EQ(post("/character/generate_description", request()).status, 400) << "no theme chosen";
    EXPECT_EQ(asked, 2) << "refused requests never reach the model";
}

} // namespace
