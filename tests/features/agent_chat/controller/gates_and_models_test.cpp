/*
 * Checks how the chat controller answers a waiting question or approval, and how it settles on the
 * model and reasoning effort for a turn. An answer takes one of two ways: a POST to the loop's
 * answer route, or the respondToRequest hook, which the Gates fixture replaces with a recorder.
 * The Models tests feed a model list through the settings' refresh and read the resulting choice
 * back. Failures are judged by the returned value together with the snackbar the user would see.
 */
#include <gtest/gtest.h>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "services/ai/events/flow_gate_event.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::runTask;
using C = SearchAgentController;

namespace {

class Gates : public test::SignedInCloudTest {
protected:
    std::shared_ptr<SearchAgentController> chat;
    struct Sent {
        QString eventId;
        bool approve = false;
        std::optional<QString> decision;
        std::optional<Json> answer;
    };
    // Calls that reached the hook, in order. Answers sent through a loop do not appear here; those
    // are found among the server's requests.
    QList<Sent> requests;
    // Read each time the hook runs, so a test can switch between delivered and undelivered halfway
    // through.
    bool delivers = true;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        chat = std::make_shared<SearchAgentController>();
        platform::Registry::instance().put(chat);
        // The coroutine takes its arguments by value and so works on its own copies, whatever
        // happens to the caller's.
        chat->respondToRequest = [this](QString id, bool approve, std::optional<QString> decision,
                                        std::optional<Json> answer) -> QCoro::Task<bool> {
            requests.append(Sent{id, approve, decision, answer});
            co_return delivers;
        };
    }
    static QString snackTitle() { return platform::Navigator::instance().snackbar().title(); }
    static QString snackText() { return platform::Navigator::instance().snackbar().text(); }
};

// With a loop id the answer is posted to that loop. Without a decision text the flag supplies the
// words: true sends "Approve", false sends "Request changes".
TEST_F(Gates, ACardRunQuestionIsAnsweredThroughTheLoop) {
    server.on("POST", "/api/v1/loops/{id}/answer").replyJson(200, Json{{"resumed", true}});
    EXPECT_EQ(runTask(chat->answerFlowGate("loop7", true, std::nullopt, "q1")), C::GateAnswer::Sent);
    const auto calls = server.requestsTo("POST", "/api/v1/loops/loop7/answer");
    ASSERT_EQ(calls.size(), 1);
    const Json body = parseJson(calls[0].body);
    EXPECT_EQ(body["text"], "Approve");
    EXPECT_EQ(body["question_id"], "q1");

    // Registering the route again changes its reply. A 200 with resumed false means the request
    // arrived but the question was no longer open, which is Closed and not Failed.
    server.on("POST", "/api/v1/loops/{id}/answer").replyJson(200, Json{{"resumed", false}});
    EXPECT_EQ(runTask(chat->answerFlowGate("loop7", false, std::nullopt, std::nullopt)), C::GateAnswer::Closed);
    EXPECT_EQ(snackTitle(), "Decision already settled");
    EXPECT_EQ(snackText(), "That question is no longer waiting — it was answered, or the task asked something newer.");
    EXPECT_EQ(parseJson(server.requestsTo("POST", "/api/v1/loops/loop7/answer").last().body)["text"], "Request changes");

    // An error status is the third outcome: the decision did not get through, and the toast says
    // so instead of calling it settled.
    server.on("POST", "/api/v1/loops/{id}/answer").replyJson(503, Json{{"detail", "down"}});
    EXPECT_EQ(runTask(chat->answerFlowGate("loop7", true, "Go", std::nullopt)), C::GateAnswer::Failed);
    EXPECT_EQ(snackTitle(), "Could not send decision");
    EXPECT_EQ(snackText(), "That did not reach the server. Check your connection and try again.");
}

// Without a loop id the event id decides, and the answer goes through the hook. Typed text is
// trimmed and sent as the brief; text of spaces alone yields no answer object, so
// requests[1].answer is empty.
TEST_F(Gates, AServerRequestAnswerThatWasNotDeliveredIsAFailure) {
    EXPECT_TRUE(runTask(chat->respondToFlowGate(std::nullopt, true, "ev1", std::nullopt, "  make it short ")));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].eventId, "ev1");
    EXPECT_EQ(requests[0].answer, (Json{{"brief", "make it short"}}));
    EXPECT_TRUE(runTask(chat->respondToFlowGate(std::nullopt, false, "ev1", std::nullopt, "   ")));
    EXPECT_FALSE(requests[1].answer);
    EXPECT_FALSE(requests[1].approve);

    // The toast follows what the user was trying to do: a failed approval could not start, a
    // failed refusal could not cancel.
    delivers = false;
    EXPECT_FALSE(runTask(chat->respondToFlowGate(std::nullopt, true, "ev2", std::nullopt)));
    EXPECT_EQ(snackTitle(), "Could not start");
    EXPECT_FALSE(runTask(chat->respondToFlowGate(std::nullopt, false, "ev2", std::nullopt)));
    EXPECT_EQ(snackTitle(), "Could not cancel");
    // No event id: nothing to answer.
    delivers = true;
    EXPECT_EQ(runTask(chat->answerFlowGate(std::nullopt, true, std::nullopt, std::nullopt)), C::GateAnswer::Failed);
    // Two delivered and two undelivered calls make 4. The last answer had neither loop nor event
    // id, so it failed before reaching the hook.
    EXPECT_EQ(requests.size(), 4);
}

// Text sent while the thread's last message holds a pending gate becomes the answer to it instead
// of starting a turn.
TEST_F(Gates, TypedTextAnswersTheOpenQuestionOfTheThread) {
    server.on("POST", "/api/v1/loops/{id}/answer").replyJson(200, Json{{"resumed", true}});
    AgentChatConversation thread;
    thread.id = QStringLiteral("chat_8400000000001");
    thread.userId = QStringLiteral("u1");
    AgentChatMessage question = AgentChatConversation::createMessage("Which colour?", thread.id, std::nullopt, "assistant");
    // The gate's activity_id serves as the loop id in the route, here act9, and its question_id is
    // sent along in the body.
    question.streamingEvents = QList<Json>{Json{{"type", "flow_gate"},
                                                {"gate", Json{{"flow", "editor-review"}, {"activity_id", "act9"},
                                                              {"question_id", "q2"}, {"status", "pending"}}}}};
    thread.messages = {AgentChatConversation::createMessage("draw", thread.id, std::nullopt, "user"), question};
    chat->setCurrentConversation(thread);
    chat->composer()->setComposerText(QStringLiteral("make it blue"));

    runTask(chat->submitQuery(QStringLiteral("make it blue")));
    // value(0) gives a default-built request if none was recorded, where an index would run past
    // the end of the list.
    const Json body = parseJson(server.requestsTo("POST", "/api/v1/loops/act9/answer").value(0).body);
    EXPECT_EQ(body["text"], "make it blue");
    EXPECT_EQ(body["question_id"], "q2");
    // The answer is also written into the stored event, so the card in the thread shows as
    // approved with the typed words as the chosen option.
    const Json &gate = chat->currentConversation()->messages.last().streamingEvents->first()["gate"];
    EXPECT_EQ(gate["status"], "approved");
    EXPECT_EQ(gate["selected_option"], "make it blue");
    EXPECT_EQ(chat->composer()->composerText(), "");
    EXPECT_FALSE(chat->liveTurn()->isLoading());
    // No turn ran: the thread holds no new message.
    EXPECT_EQ(chat->currentConversation()->messages.size(), 2);
    // The gate was settled a moment ago and still counts as drawn: its status plays no part here.
    EXPECT_EQ(chat->activityGatesDrawn(), QSet<QString>{"act9"});
}

// The id is found as approval_id inside the gate, with spaces trimmed (" ap1 " becomes "ap1"), or
// as approvalId on the event itself. ap3 has the second form but sits on a status event, so it is
// left out.
TEST_F(Gates, ApprovalCardsStoredUnderEitherSpellingCountAsDrawn) {
    AgentChatConversation thread;
    thread.id = QStringLiteral("chat_8400000000002");
    AgentChatMessage m = AgentChatConversation::createMessage("ok", thread.id, std::nullopt, "assistant");
    m.streamingEvents = QList<Json>{Json{{"type", "flow_gate"}, {"gate", Json{{"approval_id", " ap1 "}}}},
                                    Json{{"type", "flow_gate"}, {"approvalId", "ap2"}},
                                    Json{{"type", "status"}, {"approvalId", "ap3"}}};
    thread.messages = {m};
    chat->setCurrentConversation(thread);
    EXPECT_EQ(chat->approvalCardsDrawn(), (QSet<QString>{"ap1", "ap2"}));
}

class Models : public test::SignedInCloudTest {
protected:
    std::shared_ptr<SearchAgentController> chat;
    void SetUp() override {
        signIn(QStringLiteral("u1"));
        chat = std::make_shared<SearchAgentController>();
        platform::Registry::instance().put(chat);
        settle();
    }
    // Sets the server's reply and runs the refresh to its end, so the settings can be read
    // straight after the call.
    void serveModels(const Json &models, const QString &def) {
        server.on("GET", "/api/ai-agent/models").replyJson(200, Json{{"models", models}, {"default", def.toStdString()}});
        runTask(chat->settings()->refreshAvailableModels());
    }
};

// The server's default becomes the selection while the user's preference key stays absent, which
// keeps a default apart from a choice the user made.
TEST_F(Models, TheServerDefaultFillsAnEmptyChoiceWithoutStoringIt) {
    serveModels(Json::array({Json{{"id", "m1"}, {"label", "Model One"},
                                  {"reasoning_efforts", Json::array({" max", "High", "weird"})},
                                  {"default_reasoning_effort", "high"}},
                             "not a map", Json{{"id", "m2"}}}),
                "m1");
    // The plain string in the list is skipped, and an entry with nothing but an id is accepted, so
    // 2 of the 3 remain.
    EXPECT_EQ(chat->settings()->availableModels().size(), 2);
    EXPECT_EQ(chat->settings()->selectedAiModel(), "m1");
    EXPECT_EQ(chat->settings()->selectedModelLabel(), "Model One");
    EXPECT_FALSE(platform::prefs::Prefs::instance().containsKey("selectedAiModel_u1"));
    // " max" is trimmed, "High" is lowercased and the unknown "weird" is dropped. The result does
    // not follow the server's order: high comes before max.
    EXPECT_EQ(chat->settings()->reasoningEffortOptions(), (QStringList{"high", "max"}));
    EXPECT_EQ(chat->settings()->reasoningEffortDefault(), "high");

    // An empty list keeps the earlier one.
    serveModels(Json::array(), "");
    EXPECT_EQ(chat->settings()->availableModels().size(), 2);
}

TEST_F(Models, EffortsAreSentOnlyWhenOfferedAndNotTheDefault) {
    serveModels(Json::array({Json{{"id", "m1"}, {"reasoning_efforts", Json::array({"low", "high", "max"})},
                                  {"default_reasoning_effort", "high"}},
                             Json{{"id", "m2"}, {"reasoning_efforts", Json::array({"low"})}}}),
                "m1");
    // Picking the model's default leaves the selection empty, while the shown effort falls back to
    // that default.
    runTask(chat->settings()->selectReasoningEffort(QStringLiteral("high")));
    EXPECT_EQ(chat->settings()->selectedReasoningEffort(), std::nullopt);  // the default counts as none
    EXPECT_EQ(chat->settings()->shownReasoningEffort(), "high");
    runTask(chat->settings()->selectReasoningEffort(QStringLiteral("max")));
    EXPECT_EQ(chat->settings()->selectedReasoningEffort(), "max");
    EXPECT_EQ(chat->settings()->shownReasoningEffort(), "max");

    // Efforts are remembered per model: m2 starts with none, and going back to m1 brings "max"
    // back. Unlike a server default, this model choice is stored under the user's key.
    runTask(chat->settings()->selectAiModel(QStringLiteral("m2")));
    EXPECT_EQ(platform::prefs::Prefs::instance().getString("selectedAiModel_u1"), "m2");
    EXPECT_EQ(chat->settings()->selectedReasoningEffort(), std::nullopt);  // m2 has its own choice: none
    runTask(chat->settings()->selectAiModel(QStringLiteral("m1")));
    EXPECT_EQ(chat->settings()->selectedReasoningEffort(), "max");

    // The override holds for one take: the first call returns "cheap" and uses it up, the second
    // returns the model passed in.
    chat->setNextTurnModel(QStringLiteral("cheap"));
    EXPECT_EQ(chat->_takeModel("m1"), "cheap");
    EXPECT_EQ(chat->_takeModel("m1"), "m1");
    // A controller just built, before any model list was refreshed, names its choice "Auto".
    EXPECT_EQ(SearchAgentController().settings()->selectedModelLabel(), "Auto");
}

} // namespace
