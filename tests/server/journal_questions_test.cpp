/*
 * Checks the two ways the server gets journal questions from the model: questions about one
 * analysed entry, and the questions of the day. For an analysed entry the server builds the
 * prompt, then cleans and cuts the list that comes back. For the day's questions it passes the
 * app's prompt on and returns the model's text as it is. Both need a configured model, and the
 * provider's record of requests shows what was sent or that nothing was.
 */
#include "fake_server.h"
#include "model_proxy_fixture.h"
#include "server/feed/journal_questions_endpoints.h"

using namespace qh;
using namespace qh::test;

namespace {

class JournalQuestionsTest : public ModelEndpointFixture {
protected:
    // The person and avatar travel in a user-id header here, not in the body, so a test can claim
    // another scope while keeping ann's token.
    platform::net::Response ask(const Json &body, const QByteArray &scope = "ann_av1") {
        platform::net::Headers headers{platform::net::Header("Authorization", "Bearer " + token.toUtf8()),
                                       platform::net::Header("Content-Type", "application/json")};
        if (!scope.isEmpty()) headers.append(platform::net::Header("user-id", scope));
        return runTask(platform::net::request("POST", url("/api/journal-questions/generate-analysis-questions"), headers,
                                              dumpJson(body), std::chrono::seconds(10)));
    }
    // The count of 3 is smaller than the number of usable questions in the model's reply, which
    // lets the cut be seen.
    static Json request() {
        return {{"journal_entry", "I argued with my sister."}, {"analysis", "You felt unheard."}, {"count", 3},
                {"title", "Unheard"}, {"emotions", {"Anger"}}};
    }
};

TEST_F(JournalQuestionsTest, TheModelWritesTheQuestionsWhichAreCleanedAndCut) {
    configureModel();
    provider.on("POST", "/v1/chat/completions")
        .reply(completion(R"(```json
{"questions": [" Why do I go quiet? ", "Why do I go quiet?", 7, "", "What would being heard look like?", "How do I start?", "Fourth?"]}
```)"));
    const auto answer = ask(request());
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    // Cleaning has to come before cutting. The first three raw items are a question, its repeat
    // and the number 7, so cutting first would leave one question instead of three.
    EXPECT_EQ(parseJson(answer.body)["questions"],
              Json({"Why do I go quiet?", "What would being heard look like?", "How do I start?"}))
        << "trimmed, without repeats, texts only, three";
    const Json sent = provider.requestsTo("POST", "/v1/chat/completions").first().json();
    EXPECT_EQ(sent["model"], "fake-model");
    const Json about = parseJson(QByteArray::fromStdString(sent["messages"][1]["content"].get<std::string>()));
    EXPECT_EQ(about["journal_entry"], "I argued with my sister.");
    EXPECT_EQ(about["emotions"], Json({"Anger"}));
}

TEST_F(JournalQuestionsTest, RefusalsAreClear) {
    EXPECT_EQ(ask(request()).status, 503) << "no model set up";
    configureModel();
    // The reply is prose on each call, so the repeat fails as well and the request ends as a 502
    // after two calls.
    int asked = 0;
    provider.on("POST", "/v1/chat/completions").handle([&](const RecordedRequest &) {
        ++asked;
        return completion("Here are some thoughts.");
    });
    EXPECT_EQ(ask(request()).status, 502);
    EXPECT_EQ(asked, 2) << "an unreadable answer is asked once more";
    EXPECT_EQ(ask(request(), "bob_av1").status, 403);
    // A count with neither an entry nor an analysis gives the model nothing to ask about.
    EXPECT_EQ(ask(Json{{"count", 3}}).status, 400);
}

// The day's questions: the app's prompt goes to the person's model, its text comes back.
TEST_F(JournalQuestionsTest, TheDaysQuestionsAskTheConfiguredModel) {
    // Sends no user-id header, unlike ask(): the token alone tells the server whose request this
    // is.
    const auto daily = [&](const Json &body) {
        platform::net::Headers headers{platform::net::Header("Authorization", "Bearer " + token.toUtf8()),
                                       platform::net::Header("Content-Type", "application/json")};
        return runTask(platform::net::request("POST", url("/api/journal-questions/daily"), headers, dumpJson(body), std::chrono::seconds(10)));
    };
    EXPECT_EQ(daily({{"prompt", "Three questions, please."}}).status, 503) << "no model set up";
    configureModel();
    provider.on("POST", "/v1/chat/completions").reply(completion(R"({"Question 1": "Why?"})"));
    const auto answer = daily({{"prompt", "Three questions, please."}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    // The content is the model's text unparsed, so it is compared as a string even though it looks
    // like an object.
    EXPECT_EQ(parseJson(answer.body)["content"], R"({"Question 1": "Why?"})");
    const Json sent = provider.requestsTo("POST", "/v1/chat/completions").first().json();
    EXPECT_EQ(sent["model"], "fake-model");
    // The prompt is the whole conversation: one user message, with no system message added by the
    // server.
    EXPECT_EQ(sent["messages"], Json::array({{{"role", "user"}, {"content", "Three questions, please."}}}));

    EXPECT_EQ(daily({{"prompt", "  "}}).status, 400);
    // Each 'x' is one byte, so this prompt is exactly one byte over the limit and tests its edge.
    EXPECT_EQ(daily({{"prompt", std::string(server::JournalQuestionsEndpoints::MaxDailyPromptBytes + 1, 'x')}}).status, 413);
    EXPECT_EQ(provider.requestsTo("POST", "/v1/chat/completions").size(), 1u) << "refused prompts never reach the model";
}

} // namespace
