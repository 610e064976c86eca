/*
 * Drives the agent chat controller through turns against a scripted server, checking what the
 * model is sent, what the thread and store hold, and which error is shown. A test usually scripts
 * the model's replies first, submits a message, then settles or waits before reading the live
 * turn, the current conversation and the recorded requests. Streams scripted with hold() keep a
 * turn open until the server is released, which gives a test time to type, hide the window or
 * inject an event. Retry and next-turn delays run on a manual clock, so they pass when a test
 * advances it. Some tests skip the network and call the controller's event and failure handlers
 * directly.
 */
#include <gtest/gtest.h>
#include "base/api/home_controller_port.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "features/agent_chat/controller/turn_rules.h"
#include "services/agent/loop/inference_client.h"
#include "services/ai/events/answer_engine_event.h"
#include "platform/json_fields.h"
#include "platform/prefs/prefs.h"
#include "product_server_stand_in.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/tool_call_event.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_edits.h"
#include "platform/cloud/db/document_snapshot.h"
#include "features/home/scripted_lifecycle.h"
#include "prompt_contract.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::ModelEvents;
using test::runTask;
using test::waitUntil;

namespace {

class ChatTurn : public test::SignedInCloudTest {
protected:
    test::ProductServerStandIn product{server};
    // Not owned: the controller holds the object, so this pointer is good for as long as chat
    // keeps its lifecycle source.
    test::ScriptedLifecycle *lifecycle = nullptr;
    std::shared_ptr<SearchAgentController> chat;

    void SetUp() override {
        // Signing in comes before the controller is built, so the controller starts with u1
        // already present.
        signIn(QStringLiteral("u1"));
        auto source = std::make_unique<test::ScriptedLifecycle>();
        // The raw pointer has to be taken before the move below, which leaves source empty.
        lifecycle = source.get();
        chat = std::make_shared<SearchAgentController>(std::move(source));
        // A fixed answer of false keeps the turns from depending on the network of the machine
        // that runs the tests.
        chat->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        platform::Registry::instance().put(chat);
        // Lets work started by the sign-in and the registration finish, so that it does not mix
        // with a test's own turn.
        settle();
    }
    // A test may end, or stop at a failed ASSERT, with a stream still held. Releasing here lets
    // that stream go before the fixture is taken down.
    void TearDown() override { server.release(); }

    // Gives one entry for each recorded model request, in order: the content of its last message.
    // The index is size minus one, so a request must carry at least one message.
    QStringList modelInputs() const {
        QStringList out;
        for (const auto &call : server.requestsTo("POST", test::ProductServerStandIn::InferencePath)) {
            const Json body = parseJson(call.body);
            const Json &messages = body["messages"];
            out << json::string(messages[messages.size() - 1], "content");
        }
        return out;
    }

    // Gives an empty list when no conversation is open. Texts are trimmed, so comparisons ignore
    // white space around a reply but not inside it.
    QStringList assistantTexts() const {
        QStringList out;
        if (chat->currentConversation())
            for (const AgentChatMessage &m : chat->currentConversation()->messages)
                if (m.role == "assistant") out << m.content.trimmed();
        return out;
    }
    // The model call has had its failed answer and waits the first second before trying again.
    bool waitsToTryAgain() {
        // Polls until the next timer is exactly 1,000,000 microseconds away, which is one second.
        // A timer with another delay, such as the 250 ms before a next turn, does not match, and
        // neither does an empty timer queue.
        return waitUntil([&] {
            const auto due = clock->nextDue();
            return due && due->micros() - platform::now().micros() == 1'000'000;
        });
    }

    static ChatMediaAttachment image(const QString &url) {
        ChatMediaAttachment a;
        a.type = QStringLiteral("image");
        a.url = url;
        return a;
    }
};

TEST_F(ChatTurn, AMessageRunsATurnThroughTheDesktopAgentAndItsReplyIsSaved) {
    // The reply comes in two pieces, and the space at the end of the first must survive: "Hello "
    // and "there" join to "Hello there".
    product.modelReply(ModelEvents().text("Hello ").text("there").done());
    runTask(chat->submitQuery(QStringLiteral("hi")));
    settle();

    ASSERT_TRUE(chat->currentConversation());
    const AgentChatConversation thread = *chat->currentConversation();
    EXPECT_TRUE(thread.id.startsWith("chat_"));
    ASSERT_EQ(thread.messages.size(), 2);
    EXPECT_EQ(thread.messages[0].role, "user");
    EXPECT_EQ(thread.messages[0].content, "hi");
    EXPECT_EQ(thread.messages[1].role, "assistant");
    EXPECT_EQ(thread.messages[1].content, "Hello there");
    EXPECT_EQ(chat->liveTurn()->responseText(), "Hello there");
    // Loading, streaming and stream-done are separate flags. A finished turn has to settle all
    // three, and also give up its request id, checked below.
    EXPECT_FALSE(chat->liveTurn()->isLoading());
    EXPECT_FALSE(chat->liveTurn()->isStreaming());
    EXPECT_TRUE(chat->liveTurn()->streamDone());
    EXPECT_TRUE(chat->errorMessage().isEmpty());
    EXPECT_FALSE(chat->activeRequestId());
    ASSERT_TRUE(chat->liveTurn()->currentResponse());
    EXPECT_EQ(chat->liveTurn()->currentResponse()->query, "hi");
    EXPECT_TRUE(modelInputs().last().contains("hi"));

    // The store holds the reply, and the in-flight marker is gone.
    const auto stored = runTask(AgentChatStorageService::loadConversation(thread.id));
    // Loading by id goes through the storage service, so this checks the saved copy and not the
    // conversation held in memory.
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->messages.size(), 2);
    EXPECT_EQ(stored->messages[1].content, "Hello there");
    EXPECT_TRUE(qh::thread_rules::readInFlightMarker("u1").empty());
}

// What the model receives for a typed turn: the person's words as the last message, the thread
// so far before them in order, and the model and effort picked in the chat's settings.
TEST_F(ChatTurn, ATurnsRequestCarriesThePersonsWordsTheThreadSoFarAndTheChosenModel) {
    // m1 is the default and lists no efforts, while m2 defaults to low. The test picks m2 and
    // high, so a request that fell back to either default would fail the checks at the end.
    server.on("GET", "/api/ai-agent/models")
        .replyJson(200, Json{{"models", Json::array({Json{{"id", "m1"}},
                                                     Json{{"id", "m2"}, {"reasoning_efforts", Json::array({"low", "high"})},
                                                          {"default_reasoning_effort", "low"}}})},
                             {"default", "m1"}});
    // The order is list, model, effort: m2 has to be known before it is picked, and high is an
    // effort listed under m2 and not under m1.
    runTask(chat->settings()->refreshAvailableModels());
    runTask(chat->settings()->selectAiModel(QStringLiteral("m2")));
    runTask(chat->settings()->selectReasoningEffort(QStringLiteral("high")));

    product.modelReply(ModelEvents().text("A bowline holds").done());
    // The first turn must have settled before the second is submitted. Text sent while a turn is
    // running would be queued as a steer and would not make a plain second turn.
    runTask(chat->submitQuery(QStringLiteral("Which knot holds in a swell")));
    settle();
    runTask(chat->submitQuery(QStringLiteral("And for a mooring line")));
    settle();

    const auto calls = server.requestsTo("POST", test::ProductServerStandIn::InferencePath);
    ASSERT_EQ(calls.size(), 2);
    // The second request is the one to inspect, as it is the first that has earlier turns to
    // carry.
    const Json second = parseJson(calls[1].body);
    EXPECT_TRUE(test::meets(second, {.kind = "a typed turn", .fromPerson = {"And for a mooring line"},
                                     .earlier = {"Which knot holds in a swell", "A bowline holds"}}));
    // The new words follow the thread's earlier turns, not come before them.
    const QStringList lines = test::promptMessages(second);
    // Gives the index of the first line holding the text, or -1. If the new message were missing,
    // -1 could not be greater than any index and the check would fail. The cast keeps both return
    // types the same, which a lambda with a deduced return type needs.
    const auto at = [&](const QString &text) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text)) return i;
        return qsizetype(-1);
    };
    EXPECT_GT(at(QStringLiteral("user: And for a mooring line")), at(QStringLiteral("A bowline holds"))) << lines.join(u'\n').toStdString();
    // Both requests are checked, so the chosen model and effort must last beyond the turn that
    // follows the choice.
    for (const auto &call : calls) {
        const Json body = parseJson(call.body);
        EXPECT_EQ(json::string(body, "model"), "m2");
        EXPECT_EQ(json::string(body, "reasoning_effort"), "high");
    }
}

// A reply saved whole clears the thread's progress mirror, and the throttled progress write still
// waiting from its stream never puts it back.
TEST_F(ChatTurn, NoProgressWriteLandsAfterTheSavedReplyClearedTheMirror) {
    product.modelReply(ModelEvents().text("Hello ").text("there").done());
    runTask(chat->submitQuery(QStringLiteral("hi")));
    settle();
    ASSERT_TRUE(chat->currentConversation());
    const QString id = chat->currentConversation()->id;
    // Two messages mean the reply is already in the thread, so a progress write from here on would
    // be a late one.
    ASSERT_EQ(chat->currentConversation()->messages.size(), 2);
    // Moves the clock by the whole throttle interval, so a write still waiting would come due now,
    // and settle lets it run.
    advance(SearchAgentController::HeavyProgressInterval);
    settle();
    EXPECT_EQ(chat->progressWrites(), 0);
    const auto thread = runTask(ThreadEdits::conversationRef(id, "u1").get());
    // The document must exist for the next check to mean anything, since a missing one would have
    // no progress field either.
    ASSERT_TRUE(thread.exists());
    EXPECT_FALSE(thread.data().find(QStringLiteral("streamingProgress")));
}

// A refused key is the person's own endpoint speaking: the card's sentence says the key was
// refused, and the endpoint's reason and the failure's code travel with the error for the card to show.
TEST_F(ChatTurn, AnEndpointsRefusalKeepsItsReasonAndCodeBesideTheSentence) {
    const QString reason = QStringLiteral(
        "The model endpoint at 127.0.0.1:8080 refused the request (HTTP 401). Check the API key (QUARNHOLD_MODEL_API_KEY or the keychain).");
    // The event carries two wordings, the outer reason and the message inside the failure data.
    // The outer one is what streamError keeps, while the sentence on the card matches neither.
    product.modelReply(ModelEvents().error(reason, Json{{"code", "auth"}, {"retryable", false},
                                                        {"message", "The model endpoint refused the API key (HTTP 401)."}}));
    runTask(chat->submitQuery(QStringLiteral("hi")));
    settle();
    EXPECT_EQ(chat->errorMessage(), "The model endpoint refused the API key. Check the key, then try again.");
    const auto error = chat->liveTurn()->streamError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, reason);
    EXPECT_EQ(error->failureCode, QStringLiteral("auth"));
    // Combines the three values the card has: the sentence, the endpoint's reason and the code.
    // The reason comes back as the detail, and the retry label is worded for a refused key.
    const qh::turn_rules::FailureHelp help = qh::turn_rules::failureHelp(chat->errorMessage(), error->message, error->failureCode);
    EXPECT_EQ(help.detail, reason);
    EXPECT_EQ(help.retryLabel, "Try again after checking the key");
}

// Each caller hands over the status it knows: a 402 whose words say nothing of credits still
// reads as out of credits.
TEST_F(ChatTurn, AStatus402ReadsAsOutOfCreditsFromTheStreamAndFromTheSubmit) {
    // The stream is held so that a live turn exists when the error event is handed straight to the
    // handler below.
    product.modelRoute().stream(ModelEvents().text("Working").stream().hold());
    chat->submit(QStringLiteral("long job"));
    ASSERT_TRUE(waitUntil([&] { return chat->liveTurn()->isStreaming(); }));
    // No event name is passed, so the parser has to recognise an error from the type field. The
    // status must come through as a number, because the words "Request refused" do not mention
    // credits.
    const AnswerEngineEventPtr parsed =
        AnswerEngineEvent::fromSse(std::nullopt, Json{{"type", "error"}, {"message", "Request refused"}, {"status", 402}});
    ASSERT_TRUE(parsed->as<ErrorEvent>());
    EXPECT_EQ(parsed->as<ErrorEvent>()->httpStatus, 402);
    chat->_handleStreamEvent(parsed);
    EXPECT_EQ(chat->errorMessage(), "You are out of credits. Top up to keep going.");
    // The first turn's stream is let go and settled before the submit path is tried, so that its
    // ending does not overlap the second check.
    server.release();
    settle();

    // The same words and status take the other route, with 402 as the last argument, and must give
    // the same sentence.
    chat->_handleSubmitFailure("other", {}, "Request refused", false, false, 402);
    EXPECT_EQ(chat->errorMessage(), "You are out of credits. Top up to keep going.");
}

// The home screen as the chat sees it: only the combined id of the acting avatar is read.
class ActingAs final : public HomeControllerPort {
public:
    // An empty id stands for a home screen with nobody behind it, and hasCurrentAvatar then
    // answers false.
    explicit ActingAs(QString combined) : _combined(std::move(combined)) {}
    bool hasCurrentAvatar() const override { return !_combined.isEmpty(); }
    // Answers with no avatar even when an id is set, so a thread's owner has to come from
    // getCombinedUserId.
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override { co_return std::nullopt; }
    QString getCombinedUserId() const override { return _combined; }
    QCoro::Task<bool> setCurrentAvatar(Json) override { co_return false; }

private:
    QString _combined;
};

TEST_F(ChatTurn, ANewThreadBelongsToTheAvatarThePersonActsAs) {
    // Registered under the port type, in place before the submit, since the owner is settled when
    // the new thread is made.
    platform::Registry::instance().put<HomeControllerPort>(std::make_shared<ActingAs>(QStringLiteral("u1_av1")));
    product.modelReply(ModelEvents().text("Hi").done());
    runTask(chat->submitQuery(QStringLiteral("hello")));
    settle();
    ASSERT_TRUE(chat->currentConversation());
    EXPECT_EQ(chat->currentConversation()->userId, "u1_av1");

    // A home screen with nobody behind it gives no owner: nothing starts.
    chat->startNewConversation();
    // The first home screen is taken out before the empty one goes in, and the new conversation
    // above makes the next submit look for an owner again.
    platform::Registry::instance().remove<HomeControllerPort>({}, true);
    platform::Registry::instance().put<HomeControllerPort>(std::make_shared<ActingAs>(QString()));
    runTask(chat->submitQuery(QStringLiteral("again")));
    settle();
    EXPECT_FALSE(chat->currentConversation());
    ASSERT_TRUE(chat->liveTurn()->streamError());
    EXPECT_EQ(chat->liveTurn()->streamError()->message, "Please sign in to start a conversation.");
    EXPECT_FALSE(chat->liveTurn()->isLoading());
    // The registry is one shared instance, so this entry is removed here and does not outlive the
    // test.
    platform::Registry::instance().remove<HomeControllerPort>({}, true);
}

TEST_F(ChatTurn, TextTypedDuringATurnSteersItAndAnAttachmentWaitsForTheNextTurn) {
    // The two replies are used in order: the first is held open for the turn being steered, the
    // second answers the turn that follows.
    product.modelRoute()
        .stream(ModelEvents().text("Working on it").stream().hold())
        .stream(ModelEvents().text("Next answer").done().stream());
    chat->submit(QStringLiteral("start"));
    ASSERT_TRUE(waitUntil([&] { return chat->liveTurn()->isStreaming(); }));
    ASSERT_TRUE(chat->currentConversation());
    // The marker says this thread's turn is in flight.
    EXPECT_TRUE(qh::thread_rules::readInFlightMarker("u1").contains(chat->currentConversationId().toStdString()));

    // Text alone becomes a pending steer. The next message has an image, so it goes to
    // heldMessages and leaves the steer where it is.
    runTask(chat->submitQuery(QStringLiteral("also check the logs")));
    EXPECT_EQ(chat->pendingSteers(), QStringList{"also check the logs"});
    runTask(chat->submitQuery(QStringLiteral("see this"), {image("https://img.example/a.png")}));
    ASSERT_EQ(chat->heldMessages().size(), 1);
    // A held message is tied to its thread by the id that conversationIdFor derives, so the
    // expected value goes through the same function.
    EXPECT_EQ(chat->heldMessages()[0].conversationId, ThreadDocuments::conversationIdFor(chat->currentConversationId()));
    EXPECT_FALSE(chat->heldMessages()[0].nextTurn);

    server.release();
    // The clock has not moved yet, so the next turn cannot have started and this sees the gap
    // between the two turns.
    ASSERT_TRUE(waitUntil([&] { return !chat->liveTurn()->isLoading(); }));
    // The queues went into one next turn, sent 250 ms after the first ended.
    EXPECT_TRUE(chat->heldMessages().isEmpty());
    advance(SearchAgentController::NextTurnAttemptDelay);
    // Four messages are two pairs of question and answer. The loading check is needed as well,
    // because the fourth may still be filling.
    ASSERT_TRUE(waitUntil([&] { return chat->currentConversation()->messages.size() >= 4 && !chat->liveTurn()->isLoading(); }));
    const auto &messages = chat->currentConversation()->messages;
    // The last pair is question then answer, so the question is at size minus two. Its text ends
    // with the held words, and it carries their image.
    const AgentChatMessage &next = messages[messages.size() - 2];
    EXPECT_EQ(next.role, "user");
    EXPECT_TRUE(next.content.endsWith("see this"));
    ASSERT_TRUE(next.mediaAttachments);
    EXPECT_EQ(next.mediaAttachments->first().url, "https://img.example/a.png");
    EXPECT_EQ(messages.last().content, "Next answer");
}

// A message typed while the model call waits to try again after a failure (the endpoint's
// 500, passed on as 502) does not cut that call: the turn shows what its retry brings, its
// reply or its error, and the message is read after it.
TEST_F(ChatTurn, AMessageTypedWhileTheModelCallRetriesLeavesThatTurnItsReplyOrItsError) {
    // Three requests are scripted: the failure, its retry, and the one that reads the typed
    // message.
    product.modelRoute()
        .reply(502, R"({"detail":"The model endpoint failed (500)."})")
        .stream(ModelEvents().text("Here is the plan").done().stream())
        .stream(ModelEvents().text("And the logs are clean").done().stream());
    chat->submit(QStringLiteral("make a plan"));
    // Typing has to wait until the retry timer is set. Earlier, the message could land before the
    // failure and test another case.
    ASSERT_TRUE(waitsToTryAgain());
    runTask(chat->submitQuery(QStringLiteral("also check the logs")));
    EXPECT_EQ(chat->pendingSteers(), QStringList{"also check the logs"});
    advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return assistantTexts().contains("And the logs are clean") && !chat->liveTurn()->isLoading(); }))
        << assistantTexts().join('|').toStdString();
    // The retry's answer stands for the first words, and the typed ones are read after it.
    EXPECT_EQ(assistantTexts(), (QStringList{"Here is the plan", "And the logs are clean"}));
    // The failed call, its retry and one more make three. A fourth would mean the typed message
    // had caused an extra call.
    EXPECT_EQ(server.requestsTo("POST", test::ProductServerStandIn::InferencePath).size(), 3);
}

TEST_F(ChatTurn, AMessageTypedWhileTheModelCallRetriesInVainLeavesThatTurnItsError) {
    // Every attempt allowed to the first turn fails, and the stream added after the loop is left
    // for the next turn.
    test::FakeRoute &route = product.modelRoute();
    for (int i = 0; i < InferenceClient::MaxAttempts; ++i) route.reply(502, R"({"detail":"The model endpoint failed (500)."})");
    route.stream(ModelEvents().text("The logs are clean").done().stream());
    chat->submit(QStringLiteral("make a plan"));
    ASSERT_TRUE(waitsToTryAgain());
    runTask(chat->submitQuery(QStringLiteral("also check the logs")));
    // Each wait between attempts, and the one before the next turn, passes on the manual clock.
    ASSERT_TRUE(waitUntil([&] {
        // The clock moves on each poll because the timers form a chain: a retry's wait starts
        // after the attempt before it has failed, so a single advance could not cover them all.
        advance(std::chrono::milliseconds(250));
        return assistantTexts().contains("The logs are clean") && !chat->liveTurn()->isLoading();
    })) << assistantTexts().join('|').toStdString();
    const auto calls = server.requestsTo("POST", test::ProductServerStandIn::InferencePath);
    ASSERT_EQ(calls.size(), InferenceClient::MaxAttempts + 1) << "every attempt but the last was the first turn's";
    // With N attempts, index N-1 is the failed turn's last try and index N is the next turn. The
    // typed words must be missing from the first and present in the second.
    EXPECT_FALSE(calls[InferenceClient::MaxAttempts - 1].body.contains("also check the logs"));
    EXPECT_TRUE(calls.last().body.contains("also check the logs")) << "the typed message went as the next turn";
    // The failed turn keeps its error above the next one.
    EXPECT_EQ(assistantTexts(),
              (QStringList{"The server is temporarily unavailable. Please try again in a few minutes.", "The logs are clean"}));
}

TEST_F(ChatTurn, LosingFocusIsNotLeavingButHidingTheWindowDetachesTheTurn) {
    // Active and inactive both map to Resumed, so moving to another window leaves a turn attached.
    // Hidden and suspended map to separate states.
    EXPECT_EQ(QtAppLifecycleSource::fromQt(Qt::ApplicationInactive), AppLifecycleSource::State::Resumed);
    EXPECT_EQ(QtAppLifecycleSource::fromQt(Qt::ApplicationActive), AppLifecycleSource::State::Resumed);
    EXPECT_EQ(QtAppLifecycleSource::fromQt(Qt::ApplicationHidden), AppLifecycleSource::State::Hidden);
    EXPECT_EQ(QtAppLifecycleSource::fromQt(Qt::ApplicationSuspended), AppLifecycleSource::State::Paused);

    // The stream stays held, so the turn is still running when the window is hidden.
    product.modelRoute().stream(ModelEvents().text("Still going").stream().hold());
    chat->submit(QStringLiteral("long job"));
    ASSERT_TRUE(waitUntil([&] { return chat->liveTurn()->isStreaming(); }));
    lifecycle->go(AppLifecycleSource::State::Hidden);
    EXPECT_TRUE(chat->detachedToBackground());
    // While away, a turn error shows nothing.
    chat->_handleStreamEvent(std::make_shared<ErrorEvent>(QStringLiteral("Connection refused"), false));
    EXPECT_TRUE(chat->errorMessage().isEmpty());
    // The error still ends the stream, though its message is kept from the person.
    EXPECT_TRUE(chat->liveTurn()->streamDone());
}

TEST_F(ChatTurn, ASignInOfAnotherPersonRemovesOnlyTheLeaversInFlightMarker) {
    auto &prefs = platform::prefs::Prefs::instance();
    const QString marker = QStringLiteral(R"({"chat_1":{"conversationId":"chat_1","query":"q","startedAt":"x"}})");
    // Both people get the same marker text, so the key alone says whose it is, and removing by
    // content would take both.
    prefs.setString(qh::thread_rules::inFlightPrefsKey("u1"), marker);
    prefs.setString(qh::thread_rules::inFlightPrefsKey("u2"), marker);
    signIn(QStringLiteral("u2"));
    // Lets the work set off by the change of person finish before the keys are read.
    settle();
    EXPECT_FALSE(prefs.containsKey(qh::thread_rules::inFlightPrefsKey("u1")));
    // The new person's turns are still there to resume.
    EXPECT_TRUE(qh::thread_rules::readInFlightMarker("u2").contains("chat_1"));
}

TEST_F(ChatTurn, AFailedSubmissionRestoresTheComposerAndKeepsTheThreadsOwnFields) {
    // Agent, surface, kind and title are all set to values that can be checked afterwards, so a
    // thread rebuilt from its messages alone would lose them visibly.
    AgentChatConversation thread;
    thread.id = QStringLiteral("chat_8299999999999");
    thread.title = QStringLiteral("Plans");
    thread.userId = QStringLiteral("u1");
    thread.agentId = QStringLiteral("coach");
    thread.surface = QStringLiteral("desk");
    thread.chatKind = QStringLiteral("agent");
    thread.messages = {AgentChatConversation::createMessage("earlier", thread.id, std::nullopt, "user"),
                       AgentChatConversation::createMessage("reply", thread.id, std::nullopt, "assistant"),
                       AgentChatConversation::createMessage("try this", thread.id, std::nullopt, "user")};
    chat->setCurrentConversation(thread);

    // The failed words match the thread's last user message. That message is taken out, so three
    // become two, and its text and image go back to the composer.
    chat->_handleSubmitFailure("try this", {image("https://img.example/b.png")}, "SocketException: Connection refused",
                               false, false);
    const AgentChatConversation &shown = *chat->currentConversation();
    EXPECT_EQ(shown.messages.size(), 2);
    EXPECT_EQ(shown.agentId, "coach");
    EXPECT_EQ(shown.surface, "desk");
    EXPECT_EQ(shown.chatKind, "agent");
    EXPECT_EQ(shown.title, "Plans");
    EXPECT_EQ(chat->composer()->composerText(), "try this");
    ASSERT_EQ(chat->composer()->pendingImageAttachments().size(), 1);
    EXPECT_EQ(chat->errorMessage(), "Unable to reach the server. Check your connection and try again.");
    EXPECT_EQ(chat->lastFailedQuery(), "try this");
    ASSERT_TRUE(chat->liveTurn()->streamError());
    // A lost connection can be tried again, so the error is not fatal.
    EXPECT_FALSE(chat->liveTurn()->streamError()->isFatal);

    // A rate limit has its own line and leaves the error text alone.
    chat->_handleSubmitFailure("other", {}, "HTTP 429", false, true);
    EXPECT_EQ(chat->liveTurn()->streamError()->message, "Rate limits reached, please upgrade to continue chat.");
}

TEST_F(ChatTurn, AReplacedReplyKeepsItsAttachmentsToolCallsAndSender) {
    AgentChatConversation thread;
    thread.id = QStringLiteral("chat_8299999999998");
    thread.userId = QStringLiteral("u1");
    // The reply starts with an image, a sender and, below, a tool call. These are the parts that a
    // replacement of its text could drop.
    AgentChatMessage reply = AgentChatConversation::createMessage("first draft", thread.id, std::nullopt, "assistant",
                                                                  QList<ChatMediaAttachment>{image("https://img.example/c.png")},
                                                                  QStringLiteral("coach"));
    ChatToolCall call;
    call.name = QStringLiteral("generate_image");
    reply.toolCalls = QList<ChatToolCall>{call};
    thread.messages = {AgentChatConversation::createMessage("draw", thread.id, std::nullopt, "user"), reply};
    chat->setCurrentConversation(thread);

    // The event brings just text, so everything else on the saved message has to come from the
    // reply already in the thread.
    auto full = std::make_shared<FullResponseEvent>();
    full->text = QStringLiteral("final words");
    chat->_handleStreamEvent(full);
    // Called after the event, because it writes the live turn's text into the thread. The same id
    // below shows that the reply was replaced and not added a second time.
    chat->_ensureAssistantMessage();

    const AgentChatMessage &saved = chat->currentConversation()->messages.last();
    EXPECT_EQ(saved.id, reply.id);
    EXPECT_EQ(saved.content, "final words");
    ASSERT_TRUE(saved.mediaAttachments);
    EXPECT_EQ(saved.mediaAttachments->first().url, "https://img.example/c.png");
    ASSERT_TRUE(saved.toolCalls);
    EXPECT_EQ(saved.toolCalls->first().name, "generate_image");
    EXPECT_EQ(saved.senderId, "coach");
    // The reply was built without streaming events, so these were added when the turn's result was
    // written.
    ASSERT_TRUE(saved.streamingEvents);
}

} // namespace

namespace {

TEST_F(ChatTurn, SigningOutClearsTheStartScreensCachedQuestions) {
    auto &prefs = platform::prefs::Prefs::instance();
    // The key holds the person's id, so the cached questions belong to u1 and must go when u1
    // signs out.
    prefs.setString("agent_openers_u1_primary", R"({"questions":["a"],"fingerprint":"f"})");
    // Checked before the sign-out, because the openers are read through this pointer afterwards.
    ASSERT_NE(chat->openers(), nullptr);
    signOut();
    EXPECT_FALSE(prefs.containsKey("agent_openers_u1_primary"));
    EXPECT_TRUE(chat->openers()->suggestedQuestions().isEmpty());
}

} // namespace
