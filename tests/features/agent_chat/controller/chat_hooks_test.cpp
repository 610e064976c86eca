/*
 * Runs a chat controller against a scripted server and checks what happens around a turn:
 * dictation into the composer, usage entries, the reread of pending requests and the desktop
 * notification of a turn that ended unseen. Results are read from outside the controller: the
 * stored usage document, the navigator's snackbar, the requests the server recorded and what a
 * fake notification daemon was told. Work that a test can await goes through runTask; work that is
 * merely started is followed by waitUntil or settle, since its effects show up later. Dictation
 * lengths depend on a clock that the tests advance by hand.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include "clock_support.h"
#include "fake_notification_server.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/composer/search_agent_input_source.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/os/desktop_notifier.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "product_server_stand_in.h"
#include "services/notification/notification_service.h"
#include "services/speech/dictation_session.h"
#include "services/speech/scripted_speech_engine.h"
#include "services/activity/user_activity_service.h"
#include "features/home/scripted_lifecycle.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::ModelEvents;
using test::runTask;
using test::waitUntil;
using C = SearchAgentController;

namespace {

class ChatHooks : public test::SignedInCloudTest {
protected:
    // Built on the inherited server, which exists by then because base classes are constructed
    // before members.
    test::ProductServerStandIn product{server};
    // Borrowed: SetUp moves the object into the controller, so this pointer is usable only as long
    // as the controller keeps it.
    test::ScriptedLifecycle *lifecycle = nullptr;
    std::shared_ptr<SearchAgentController> chat;
    // SetUp does not install the engine. A dictation test passes it to setSpeechEngine itself and
    // keeps this handle to feed words, raise failures and read the call counters.
    std::shared_ptr<test::ScriptedSpeechEngine> engine = std::make_shared<test::ScriptedSpeechEngine>();

    // The user is signed in before the controller is built, so the controller starts out with u1
    // in place. The closing settle lets work that is already under way run before the test body
    // starts counting or comparing.
    void SetUp() override {
        signIn(QStringLiteral("u1"));
        auto source = std::make_unique<test::ScriptedLifecycle>();
        // The raw pointer has to be taken before the move below, which leaves source empty.
        lifecycle = source.get();
        chat = std::make_shared<SearchAgentController>(std::move(source));
        // Answers false at once, so the outcome of a test does not hang on the network of the
        // machine it runs on.
        chat->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        platform::Registry::instance().put(chat);
        settle();
    }
    // A test that stops early, between hold() and its own release, would otherwise leave a reply
    // held on the server.
    void TearDown() override { server.release(); }

    // The day's usage entries: action → the entry (the last of each action).
    QMap<QString, Json> usage() {
        // Reports may still be on their way when a test asks for them, so they get time to reach
        // the document first.
        settle();
        QMap<QString, Json> out;
        // Entries are kept in one document per user and day. If none was written the map stays
        // empty, so a check that an action is absent also holds when there is no document at all.
        const auto doc = admin.read(QStringLiteral("users/u1/usage/") + UserActivityService::dayKey());
        if (!doc) return out;
        const Json data = platform::cloud::toJson(*doc);
        if (const Json *list = json::array(json::member(data, "activities")))
            for (const Json &e : *list) out.insert(json::string(e, "action"), e);
        return out;
    }
    static QString snackTitle() { return platform::Navigator::instance().snackbar().title(); }
    static QString snackText() { return platform::Navigator::instance().snackbar().text(); }
};

// ---- Dictation ----

TEST_F(ChatHooks, WithoutARecogniserRecordingDoesNotStartAndTheToastSaysWhy) {
    // Availability and reason are set before the engine is handed over. The reason carries no full
    // stop of its own; the toast puts it after the colon and closes the sentence.
    engine->available = false;
    engine->reason = QStringLiteral("no microphone was found, or no sound server is running");
    chat->setSpeechEngine(engine);
    runTask(chat->toggleRecording());
    EXPECT_FALSE(chat->isRecording());
    EXPECT_FALSE(chat->dictationStartedAt());
    EXPECT_EQ(snackTitle(), "Recording Error");
    EXPECT_EQ(snackText(), "Could not start recording: Speech recognition is not available on this device: no microphone "
                           "was found, or no sound server is running.");
    EXPECT_EQ(platform::Navigator::instance().snackbar().current().kind, "error");
    EXPECT_FALSE(usage().contains("voice_recording_started"));
}

// The text has two spaces after "Book", and position 5 lies between them. Inserting "a table"
// there gives "Book a table for two" with no spaces added or removed.
TEST_F(ChatHooks, DictatedWordsLandAtTheComposersCursorAndTheRecordingIsReported) {
    chat->setSpeechEngine(engine);
    chat->composer()->setComposerText(QStringLiteral("Book  for two"));
    chat->composer()->setComposerCursor(5);
    runTask(chat->toggleRecording());
    ASSERT_TRUE(chat->isRecording());
    EXPECT_TRUE(usage().contains("voice_recording_started"));
    engine->hear(QStringLiteral("a table"), true);
    EXPECT_EQ(chat->composer()->composerText(), "Book a table for two");

    // Stopping waits on the same hand-driven clock, so the stop below runs under runWithClock,
    // which moves the time along; plain runTask is enough where nothing waits.
    advance(std::chrono::seconds(7));
    // The stop lets the last words arrive for up to 2.5 s.
    test::runWithClock(clock.clock, chat->toggleRecording());
    EXPECT_FALSE(chat->isRecording());
    EXPECT_EQ(engine->stopCalls, 1);
    const QMap<QString, Json> used = usage();
    ASSERT_TRUE(used.contains("voice_recording_used"));
    // 7 s of recording plus the full 2.5 s wait make 9.5 s, and the report holds whole seconds
    // with the fraction cut off: 9.
    EXPECT_EQ(used["voice_recording_used"]["duration_seconds"], 9);
}

// Covers the binding in both directions: cursor and mic presses go from the input source to the
// controller, while the recording state and the moved cursor come back.
TEST_F(ChatHooks, TheComposersMicAndCursorFollowTheDictation) {
    chat->setSpeechEngine(engine);
    SearchAgentInputSource composer;
    chat->bindComposerDictation(&composer);
    chat->composer()->setComposerText(QStringLiteral("Call  now"));
    composer.setCursorPosition(5);
    EXPECT_EQ(chat->composer()->composerCursor(), 5);

    // This toggle returns nothing to await, unlike the controller's own, so the test polls until
    // the state has come through.
    composer.toggleRecording();
    ASSERT_TRUE(waitUntil([&] { return composer.isRecording(); }));
    EXPECT_TRUE(chat->isRecording());
    engine->hear(QStringLiteral("mom"), true);
    EXPECT_EQ(chat->composer()->composerText(), "Call mom now");
    // The cursor ends up behind the inserted word: 5 plus the 3 letters of "mom".
    EXPECT_EQ(composer.cursorPosition(), 8);

    // Press first, then advance: the wait for the last words begins with the press, so time moved
    // earlier would not count towards it.
    composer.toggleRecording();
    advance(DictationSession::FinishWait);
    ASSERT_TRUE(waitUntil([&] { return !composer.isRecording(); }));
    EXPECT_FALSE(chat->isRecording());
}

// A failure ends the recording at once, without the wait of a normal stop. That is why isRecording
// is checked directly after fail() and the reported length is exactly the 3 s that were advanced.
TEST_F(ChatHooks, AMicrophoneFailureStopsRecordingWithAWarning) {
    chat->setSpeechEngine(engine);
    runTask(chat->toggleRecording());
    ASSERT_TRUE(chat->isRecording());
    advance(std::chrono::seconds(3));
    engine->fail(QStringLiteral("error_audio_error"));
    EXPECT_FALSE(chat->isRecording());
    EXPECT_EQ(snackTitle(), "Recording Stopped");
    EXPECT_EQ(snackText(), "Microphone access issue: error_audio_error");
    EXPECT_EQ(platform::Navigator::instance().snackbar().current().kind, "warning");
    EXPECT_EQ(usage()["voice_recording_used"]["duration_seconds"], 3);
}

// Sending goes through the engine's cancel and not through the stop with its wait for last words,
// so runTask finishes without anyone moving the clock.
TEST_F(ChatHooks, SendingDiscardsARunningDictationFirst) {
    chat->setSpeechEngine(engine);
    runTask(chat->toggleRecording());
    ASSERT_TRUE(chat->isRecording());
    // The reply is queued before the query goes out, so it is ready when the turn asks the model.
    product.modelReply(ModelEvents().text("Done").done());
    runTask(chat->submitQuery(QStringLiteral("send it")));
    EXPECT_FALSE(chat->isRecording());
    EXPECT_EQ(engine->cancelCalls, 1);
    EXPECT_FALSE(chat->dictation().isListening());
    // Words that were still coming are not typed into the emptied composer.
    engine->hear(QStringLiteral("late"), true);
    EXPECT_FALSE(chat->composer()->composerText().contains("late"));
}

// ---- Usage reports ----

TEST_F(ChatHooks, ATurnReportsTheThreadsStartItsCompletionAndItsEnd) {
    // Message counts in this test grow with the thread: 2 after the first turn (query and reply),
    // 3 when the second query is sent, 4 when the thread is ended.
    product.modelReply(ModelEvents().text("Hello").done());
    runTask(chat->submitQuery(QStringLiteral("hi there")));
    settle();
    ASSERT_TRUE(chat->currentConversation());
    // Converted to std::string because the ids are compared with Json values.
    const std::string thread = chat->currentConversationId().toStdString();
    QMap<QString, Json> used = usage();
    ASSERT_TRUE(used.contains("agent_chat_started"));
    EXPECT_EQ(used["agent_chat_started"]["conversation_id"], thread);
    EXPECT_EQ(used["agent_chat_started"]["agent_chat_document_id"], thread);
    // "hi there" has 8 characters. A start made by the user's query carries its length and no
    // message count; the completion carries the count and no length.
    EXPECT_EQ(used["agent_chat_started"]["query_length"], 8);
    EXPECT_FALSE(used["agent_chat_started"].contains("message_count"));
    ASSERT_TRUE(used.contains("agent_chat_completed"));
    EXPECT_EQ(used["agent_chat_completed"]["message_count"], 2);
    EXPECT_FALSE(used["agent_chat_completed"].contains("query_length"));

    product.modelReply(ModelEvents().text("Again").done());
    runTask(chat->submitQuery(QStringLiteral("more")));
    settle();
    used = usage();
    // A later query in the same thread is reported as a message sent, not as another start. Its
    // count of 3 includes the query itself but not yet the reply.
    EXPECT_EQ(used["agent_chat_message_sent"]["message_count"], 3);
    EXPECT_EQ(used["agent_chat_message_sent"]["query_length"], 4);

    // Leaving the thread is what reports its end, so the count covers both finished turns.
    chat->startNewConversation();
    EXPECT_EQ(usage()["agent_chat_ended"]["message_count"], 4);

    // A thread opened with the agent's words reports its start with them as the query.
    chat->seedConversationWithInitialMessages(QStringLiteral("Your reel is ready"), QString());
    used = usage();
    // usage() keeps the last entry of an action, so this start belongs to the seeded thread and
    // has replaced the one checked above.
    EXPECT_EQ(used["agent_chat_started"]["conversation_id"], chat->currentConversationId().toStdString());
    EXPECT_EQ(used["agent_chat_started"]["query_length"], 18);
    EXPECT_EQ(used["agent_chat_started"]["message_count"], 1);
}

TEST_F(ChatHooks, EveryFinishedTurnRereadsThePendingRequests) {
    const QString pending = QStringLiteral("/api/v1/notifications/action-required/u1");
    // One read happens without any turn. It has to be seen before the query is sent, or a late
    // first read could be taken for the one that follows the turn.
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("GET", pending).size() == 1; }));
    product.modelReply(ModelEvents().text("Hello").done());
    runTask(chat->submitQuery(QStringLiteral("hi")));
    EXPECT_TRUE(waitUntil([&] { return server.requestsTo("GET", pending).size() == 2; }));
}

// ---- The local notification of a turn that ended unseen ----

class TurnNotification : public ChatHooks {
protected:
    // The process id keeps test processes that share a session bus from claiming the same name,
    // and the desktop's real notification service stays out of it.
    const QString service = QStringLiteral("org.quarnhold.TestNotifications.p%1").arg(getpid());
    std::unique_ptr<test::FakeNotificationServer> bus;
    std::unique_ptr<platform::DesktopNotifier> notifier;

    // The daemon must own its name before the notifier is pointed at it. Without a session bus the
    // skip leaves SetUp early with notifier still null; TearDown runs all the same and copes with
    // that.
    void SetUp() override {
        ChatHooks::SetUp();
        bus = std::make_unique<test::FakeNotificationServer>(service);
        if (!bus->registerOnBus()) GTEST_SKIP() << "no session bus";
        notifier = std::make_unique<platform::DesktopNotifier>(service);
        NotificationService::instance().setLocalNotifier(notifier.get());
    }
    void TearDown() override {
        // The service is a singleton that outlives the fixture and was given a raw pointer, so it
        // must let go before notifier is destroyed.
        NotificationService::instance().setLocalNotifier(nullptr);
        ChatHooks::TearDown();
    }
};

// The order matters: the window is hidden while the turn is still streaming, and only then may the
// turn end. hold() keeps the stream open after its text until server.release().
TEST_F(TurnNotification, ATurnThatEndsWhileTheWindowIsHiddenIsAnnounced) {
    product.modelRoute().stream(ModelEvents().text("All three invoices are paid.").stream().hold());
    chat->submit(QStringLiteral("check invoices"));
    ASSERT_TRUE(waitUntil([&] { return chat->liveTurn()->isStreaming(); }));
    lifecycle->go(AppLifecycleSource::State::Hidden);
    server.release();
    ASSERT_TRUE(waitUntil([&] { return !bus->shown.isEmpty(); }));
    const auto &shown = bus->shown.first();
    EXPECT_EQ(shown.title, "Quarnhold");
    EXPECT_EQ(shown.body, "All three invoices are paid.");
    EXPECT_EQ(shown.app, "Quarnhold");
    EXPECT_TRUE(shown.actions.contains("default"));

    // Clicking it hands its payload to the notification routing.
    EXPECT_FALSE(NotificationService::instance().hasPendingNavigation());
    // The click travels as a D-Bus signal and needs the event loop, so its effect is waited for.
    // The check just before shows that the pending navigation comes from this click.
    bus->click(shown.id);
    ASSERT_TRUE(waitUntil([&] { return NotificationService::instance().hasPendingNavigation(); }));
}

// With the fake's numbering the first notification gets id 41. The second names 41 as the one it
// replaces and keeps that id, while the one for chat_2 names 0 and gets 42.
TEST_F(TurnNotification, ANewerNotificationOfTheSameThreadReplacesTheEarlierOne) {
    NotificationService::showTurnCompletedLocally("first", "chat_1", "Coach");
    ASSERT_TRUE(waitUntil([&] { return bus->shown.size() == 1; }));
    // The second one can name the first only once the server's id for it has come back.
    ASSERT_TRUE(waitUntil([&] { return notifier->serverIdOf(NotificationService::turnNotificationKey("chat_1")) != 0; }));
    NotificationService::showTurnCompletedLocally("second", "chat_1", "Coach");
    NotificationService::showTurnCompletedLocally("other thread", "chat_2", "Coach");
    ASSERT_TRUE(waitUntil([&] { return bus->shown.size() == 3; }));
    EXPECT_EQ(bus->shown[1].replaces, bus->shown[0].id);
    EXPECT_EQ(bus->shown[2].replaces, 0u);

    // A missing loop or route is left out of the payload, not written as null.
    EXPECT_EQ(NotificationService::turnCompletedPayload("chat_1", std::nullopt, std::nullopt),
              (Json{{"type", "agent_ping"}, {"source", "local"}, {"conversationId", "chat_1"}}));
    // Comparing the dumped text also pins the order of the keys, which the comparison of objects
    // above need not do.
    EXPECT_EQ(NotificationService::turnCompletedPayload("chat_1", QString("loop9"), QString("/loops")).dump(),
              R"({"type":"agent_ping","source":"local","conversationId":"chat_1","loop_id":"loop9","route":"/loops"})");
    EXPECT_EQ(NotificationService::turnNotificationKey("chat_1"), NotificationService::turnNotificationKey("chat_1"));
    EXPECT_NE(NotificationService::turnNotificationKey("chat_1"), NotificationService::turnNotificationKey("chat_2"));
}

} // namespace
