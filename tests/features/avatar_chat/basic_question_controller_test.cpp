/*
 * Checks how a day's personal questions are made from journal entries and stored answers, then
 * kept so that the same day does not ask again. The fixture replaces the controller's journal,
 * preference and network functions with coroutines over its own fields, so a test sets the journal
 * and the answer, runs the prompt to its end and reads the flags, the questions and the recorded
 * prompts. The stored questions live in a preference store shared by the whole process, which is
 * why the key is removed before and after a test. One test leaves the network function alone and
 * talks to a fake server, and the last goes in through onInit.
 */
#include <gtest/gtest.h>

#include "features/avatar_chat/basic_question_controller.h"
#include "base/api/home_controller_port.h"
#include "base/config/env_config.h"
#include "fake_server.h"
#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"
#include "run_task.h"

using namespace qh;
using qh::test::runTask;

namespace {

// The day is padded to two digits, so 3 gives the date 2026-05-03T10:00:00.000Z and the id e3.
// Keep it between 1 and 31 to get a real date.
Json dayEntry(int day, const QString &text) {
    return Json{{"id", "e" + std::to_string(day)}, {"date", QStringLiteral("2026-05-%1T10:00:00.000Z").arg(day, 2, 10, QChar(u'0')).toStdString()},
                {"entry", text.toStdString()}};
}

// The question text sits under a numbered key, question0 to question6, so a reader has to find it
// by more than the bare name "question". Questions and answers are paired by index, so the two
// arrays must stay the same length as the loop.
Json questionnaire() {
    const char *questions[] = {"How old are you?", "What do you identify as?", "Tell AI a little bit about yourself. Who are you?",
                               "Do you have any specific goals in life?", "Pick any one energetic compulsion to work on.",
                               "What kind of vibe would you like the app to have?", "Which of these would you prefer?"};
    const char *answers[] = {"34", "woman", "A baker", "Run a marathon", "Doom scrolling", "Calm", "Poetry"};
    Json list = Json::array();
    for (int i = 0; i < 7; ++i) list.push_back(Json{{"question" + std::to_string(i), questions[i]}, {"selectedOption", answers[i]}, {"selectedOther", ""}});
    return list;
}

struct DailyQuestions : ::testing::Test {
    // Members are built in this order and destroyed in reverse, so the manual clock is in place
    // for the controller's whole life.
    platform::ScopedManualClock clock;
    BasicQuestionController controller;
    // The list to be read by the controller; a test fills it before running the prompt.
    QList<Json> journal;
    QStringList prompts;
    int requests = 0;
    platform::net::Response answer;

    void SetUp() override {
        // Without this, questions stored by an earlier run under the same key could be served from
        // the cache and no request would be made.
        platform::prefs::Prefs::instance().remove(BasicQuestionController::dayKey());
        controller.readJournal = [this]() -> QCoro::Task<QList<Json>> {
            // The entries are handed out as a copy, so a second controller can read the same
            // journal later.
            QList<Json> entries = journal;
            co_return entries;
        };
        controller.readPrefs = []() -> QCoro::Task<Json> { co_return questionnaire(); };
        // The function captures the fixture, so a copy given to another controller still counts
        // into the same counter and list. It reads the answer at the time of the call, which lets
        // a test change the reply between runs.
        controller.post = [this](Json sent) -> QCoro::Task<platform::net::Response> {
            ++requests;
            prompts << QString::fromStdString(sent["prompt"].get<std::string>());
            co_return answer;
        };
        answer.status = 200;
        // Chatty text surrounds the JSON on purpose: the questions have to be cut out from between
        // the braces.
        answer.body = QByteArray::fromStdString(
            Json{{"content", "Sure! {\"Question 1\": \"Why bake at night?\", \"Question 2\": \"What calms you?\"} Hope it helps"}}.dump());
    }
    void TearDown() override { platform::prefs::Prefs::instance().remove(BasicQuestionController::dayKey()); }
};

TEST_F(DailyQuestions, AsksOnceADayWithTheTenNewestEntries) {
    // Entries are added oldest first, so finding day 12 at the front of the prompt proves that the
    // order was turned round. Of the twelve, days 12 to 3 go in and days 2 and 1 stay out.
    for (int d = 1; d <= 12; ++d) journal << dayEntry(d, QStringLiteral("day %1").arg(d));
    runTask(controller.generalQuestionPrompt());
    ASSERT_EQ(requests, 1);
    EXPECT_EQ(controller.questions, QStringList({"Why bake at night?", "What calms you?"})) << "only the braces are decoded";
    EXPECT_FALSE(controller.hasError);
    EXPECT_FALSE(controller.isGenerating);
    EXPECT_TRUE(prompts[0].contains("journal entries:day 12,day 11,")) << "newest first";
    EXPECT_TRUE(prompts[0].contains("day 3,")) ;
    EXPECT_FALSE(prompts[0].contains("day 2,")) << "only the ten newest";
    // Poetry is the answer to the seventh question of the questionnaire, and the age and the
    // identity further down answer the first two. Spaces and line breaks are compared too, so a
    // change to the prompt's layout fails here.
    EXPECT_TRUE(prompts[0].startsWith("    These are user preferences: \n    The user has this as their literature preference, cite knowledge from this field:\n    Poetry\n\n"));
    EXPECT_TRUE(prompts[0].contains("\n    The user is around 34 years old and identifies as a woman. \n"));
    EXPECT_TRUE(prompts[0].endsWith("\n    generate only 3 questions\n    "));

    // The day's questions come from the cache; no second request.
    BasicQuestionController again;
    // The second controller starts with no questions of its own and shares just the data functions
    // and the preference store with the first, so what it shows must have come from the store.
    again.readJournal = controller.readJournal;
    again.readPrefs = controller.readPrefs;
    again.post = controller.post;
    runTask(again.generalQuestionPrompt());
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(again.questions, controller.questions);
}

TEST_F(DailyQuestions, TooFewEntriesOrABadAnswerAskNothingOrFail) {
    // Four entries are one short of the minimum; the fifth one added below is enough for a
    // request.
    for (int d = 1; d <= 4; ++d) journal << dayEntry(d, "x");
    runTask(controller.generalQuestionPrompt());
    EXPECT_TRUE(controller.notEnoughEntries);
    EXPECT_EQ(requests, 0);

    journal << dayEntry(5, "y");
    struct Case {
        int status;
        // The rows stand for an error status, a text without braces, braces around something that
        // is not JSON, and a good status whose body has no content field.
        QByteArray body;
    } failures[] = {{503, R"({"detail":"No model is set up."})"}, {200, R"({"content":"no braces here"})"}, {200, R"({"content":"{not json}"})"},
                    {200, R"({"choices":[]})"}};
    for (const Case &c : failures) {
        // A fresh controller for each row keeps the flag of one failure from passing for the next.
        BasicQuestionController failing;
        failing.readJournal = controller.readJournal;
        failing.readPrefs = controller.readPrefs;
        failing.post = controller.post;
        answer.status = c.status;
        answer.body = c.body;
        runTask(failing.generalQuestionPrompt());
        EXPECT_TRUE(failing.hasError) << c.body.toStdString();
        EXPECT_TRUE(failing.questions.isEmpty());
        // This also guards the following rows: a stored list would let them skip the request.
        EXPECT_FALSE(platform::prefs::Prefs::instance().getStringList(BasicQuestionController::dayKey())) << "a failure caches nothing";
    }
}

// The questions are asked of the product server, which hands the prompt to the person's model.
TEST_F(DailyQuestions, TheQuestionsAreAskedThroughTheProductServer) {
    test::FakeServer server;
    // The server is declared before the override and so outlives it; the address stays redirected
    // until the test ends.
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    server.on("POST", BasicQuestionController::Path).replyJson(200, Json{{"content", R"({"Question 1": "What keeps you baking?"})"}});
    // Five is the smallest journal that leads to a request.
    for (int d = 1; d <= 5; ++d) journal << dayEntry(d, QStringLiteral("day %1").arg(d));
    // Its post function is deliberately not replaced, so the controller's own request code runs
    // against the fake server.
    BasicQuestionController asking;
    asking.readJournal = controller.readJournal;
    asking.readPrefs = controller.readPrefs;
    runTask(asking.generalQuestionPrompt());
    const auto sent = server.requestsTo("POST", BasicQuestionController::Path);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(QString::fromStdString(sent[0].json()["prompt"].get<std::string>()).contains("journal entries:day 5,"));
    EXPECT_FALSE(asking.hasError);
    EXPECT_EQ(asking.questions, QStringList{"What keeps you baking?"});
}

TEST(DailyQuestionRules, AnswersAreReadByQuestionAndSelectedKeys) {
    // For Q1 the values of the selected keys are joined to "a, b" and the empty one is dropped. A
    // question without a selection, an element that is no object and a selection without a
    // question each give an empty object, so the output keeps the length of the input.
    const Json prefs = Json::parse(R"([{"question":"Q1","selectedA":"a","selectedB":"b","selectedC":""},{"question":"Q2"},"odd",{"selectedA":"x"}])");
    const QList<Json> out = BasicQuestionController::formatAnswers(prefs);
    ASSERT_EQ(out.size(), 4);
    EXPECT_EQ(out[0], Json({{"Q1", "a, b"}}));
    EXPECT_EQ(out[1], Json::object());
    EXPECT_EQ(out[2], Json::object());
    EXPECT_EQ(out[3], Json::object());
    // The keys of the answer do not matter and neither does their number: one value under "only"
    // is one question.
    EXPECT_EQ(BasicQuestionController::questionsFrom("{\"only\": \"one\"}"), std::optional<QStringList>(QStringList{"one"}));
}

} // namespace

namespace {

// Counts the load requests and answers the rest of the interface with nothing, as a home hub
// without an avatar or user would.
struct CountingHome : HomeControllerPort {
    int loads = 0;
    bool hasCurrentAvatar() const override { return false; }
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override { co_return std::nullopt; }
    QString getCombinedUserId() const override { return {}; }
    QCoro::Task<bool> setCurrentAvatar(Json) override { co_return false; }
    void loadProfileAndEntries() override { ++loads; }
};

// Starting the questions has the home hub read the profile and entries they come from.
TEST_F(DailyQuestions, StartingAsksTheHomeHubToLoadItsProfileAndEntries) {
    // The test keeps its own shared pointer, so the counter can still be read after the registry
    // entry is removed.
    auto home = std::make_shared<CountingHome>();
    platform::Registry::instance().put<HomeControllerPort>(home);
    answer.status = 500;
    controller.onInit();
    // Nothing is awaited from onInit here, so the end of the run is taken from the flag.
    ASSERT_TRUE(test::waitUntil([&] { return !controller.isGenerating; }));
    // Removed for the second half of the test, and also because the registry is shared by the
    // process and later tests must not find this hub.
    platform::Registry::instance().remove<HomeControllerPort>();
    EXPECT_EQ(home->loads, 1);
    controller.onInit();
    ASSERT_TRUE(test::waitUntil([&] { return !controller.isGenerating; }));
    EXPECT_EQ(home->loads, 1) << "with no hub registered nothing is asked";
}

} // namespace
