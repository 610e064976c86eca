#include <gtest/gtest.h>

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include "features/agent_chat/page/desktop_agent_chat.h"
#include "features/agent_chat/page/desktop_agent_threads.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/turn/sheets/media_regenerate_sheet.h"
#include "features/agent_chat/turn/steps/thread_server_cards_view.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/prefs/prefs.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/agent/runs/agent_profile.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/turn_stopped.h"
#include "platform/registry/navigator.h"
#include "pointer_input.h"
#include "product_server_stand_in.h"
#include "drawing_watch.h"
#include "qml_harness.h"
#include "services/chat/thread_documents.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::ModelEvents;
using test::runTask;
using test::waitUntil;

namespace {

// The card's own "Try again": the hidden card of an unanswered message holds one too.
QQuickItem *retryIn(QQuickItem *card) {
    // Breadth-first over the visual children, starting with the card itself, so the match nearest
    // to the card wins. Items outside the card are never looked at. A card without a button gives
    // nullptr.
    std::vector<QQuickItem *> queue{card};
    // Counts by index because the body appends to the vector it walks: push_back may move the
    // storage, which would leave a range-for's iterators dangling. The size is read again on each
    // round, so appended children are visited too.
    for (size_t i = 0; i < queue.size(); ++i) {
        if (queue[i]->objectName() == QLatin1String("failure_retry")) return queue[i];
        for (QQuickItem *child : queue[i]->childItems()) queue.push_back(child);
    }
    return nullptr;
}

// Common ground of these tests: a signed-in user, the scripted product server and the one
// controller. The builders below make threads in memory, so a test can set a state directly
// instead of running turns to get there.
class AgentChatScreen : public test::SignedInCloudTest {
protected:
    // Built on the server that comes from the base class, which is constructed before this member.
    test::ProductServerStandIn product{server};
    std::shared_ptr<SearchAgentController> controller;

    // The order matters: the user is signed in before the controller is made, and the controller
    // is in the registry before a test builds a chat or loads the page. The first test checks that
    // a chat made afterwards holds this very controller.
    void SetUp() override {
        signIn(QStringLiteral("u1"));
        controller = std::make_shared<SearchAgentController>();
        // The probe answers false at once, so the course of a turn does not depend on the network
        // of the machine that runs the tests.
        controller->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        platform::Registry::instance().put(controller);
        settle();
    }
    // Some tests end with a stream still held, the stop test for one. Releasing here lets go of it
    // before the fixture is taken down.
    void TearDown() override { server.release(); }

    // The page, with the model's "Hello there" held after its first word.
    QObject *pageWithHeldReply(test::QmlHarness &h) {
        // The hold sits between the two text events, so a turn shows "Hello " and then waits for
        // server.release() before "there" and the end arrive.
        ModelEvents events;
        events.text("Hello ").editStream().hold();
        events.text("there").done();
        // Scripted before the page loads, though nothing is sent here: the caller submits the
        // message. A page that fails to load gives a null root, which callers check first.
        product.modelReply(events);
        return h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    }

    // Each message gets the same timestamp, so the order of a thread built from these is the order
    // of the list. Without the last argument the message has no metadata at all, which differs
    // from an empty object.
    static AgentChatMessage message(const QString &id, const QString &role, const QString &content,
                                    std::optional<Json> metadata = std::nullopt) {
        AgentChatMessage m;
        m.id = id;
        m.role = role;
        m.content = content;
        m.timestamp = platform::Timestamp::fromMicros(1'700'000'000'000'000);
        m.metadata = std::move(metadata);
        return m;
    }
    // The thread carries neither a user id nor a surface. Tests that depend on one of them set it
    // on the returned value before handing the thread to the controller.
    static AgentChatConversation threadOf(QList<AgentChatMessage> messages) {
        AgentChatConversation t;
        t.id = QStringLiteral("chat_1");
        t.title = QStringLiteral("Trip");
        t.messages = std::move(messages);
        return t;
    }
    // Streamed words reach the screen after the chunk flush delay of the controller's clock.
    template <class Pred>
    bool streamedUntil(Pred pred) {
        // The clock moves by one flush delay per poll and only while no streamed text is out. With
        // a reply held after "Hello ", the first flush fills the text, and later polls just
        // evaluate the condition with the clock standing still.
        return waitUntil([&] {
            // Only until the words are out: a clock run on further would trip the stream's idle watchdog.
            if (controller->liveTurn()->streamingText().isEmpty()) advance(SearchAgentController::ChunkFlushDelay);
            return pred();
        });
    }
    // Flattens the rows to "kind:content", for example "person:hi" or "agent:two", so one
    // comparison covers order, speaker and words.
    static QStringList rowKeys(const DesktopAgentChat &chat) {
        QStringList keys;
        const auto &rows = chat.thread()->rowList();
        for (int i = 0; i < rows.count(); ++i) keys << rows.at(i).kind + ":" + rows.at(i).content;
        return keys;
    }
};

// Takes a single chat object through the four areas in turn: start, opening, live, thread. It is
// built once, so each answer has to follow the controller rather than what held at construction.
TEST_F(AgentChatScreen, TheMainAreaFollowsTheOpeningTheEmptyChatAndTheOpenThread) {
    DesktopAgentChat chat;
    EXPECT_EQ(chat.controller(), controller.get());
    EXPECT_EQ(chat.mainArea(), "start");
    EXPECT_TRUE(chat.showAgentStrip());

    // There is no settle() between the change and the checks, so the chat must answer from the
    // controller's present state without a pass of the event loop.
    controller->markOpening(QStringLiteral("chat_9"), QStringLiteral("Old plans"));
    EXPECT_EQ(chat.mainArea(), "opening");
    EXPECT_EQ(chat.openingTitle(), "Old plans");
    EXPECT_FALSE(chat.showAgentStrip());
    // Cleared before a thread is set, so that the areas checked next depend on the thread alone.
    controller->_clearOpening();

    // An open thread with no messages yet still shows the live area.
    controller->setCurrentConversation(threadOf({}));
    EXPECT_EQ(chat.mainArea(), "live");
    controller->setCurrentConversation(threadOf({message("m1", "user", "hi")}));
    EXPECT_EQ(chat.mainArea(), "thread");
    EXPECT_FALSE(chat.showAgentStrip());
}

TEST_F(AgentChatScreen, TheAgentStripOverAnEmptyChatTalksToThePickedAgent) {
    auto profile = [](const char *id, const char *name) {
        AgentProfile p;
        p.id = id;
        p.name = name;
        p.kind = "personal";
        return p;
    };
    // The registry is one instance for the whole process. It is filled before the page loads, so
    // the strip has its two agents from the first frame.
    AgentRegistry &agents = AgentRegistry::instance();
    agents.setPrimaryProfile(profile("primary", "Nova"));
    agents.setProfiles({profile("primary", "Nova"), profile("p2", "Scout")});
    test::QmlHarness h;
    ASSERT_TRUE(h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}})) << h.errors().join('\n').toStdString();
    auto *strip = h.find<QQuickItem>("agentStrip");
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->isVisible());
    test::clickItem(h.find<QQuickItem>("agentItem0"));  // opens the strip to every agent
    ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("agentItem1") != nullptr; }));
    test::clickItem(h.find<QQuickItem>("agentItem1"));
    // The active agent is an optional, so its presence is asserted before it is read on the next
    // line.
    ASSERT_TRUE(agents.active().has_value());
    EXPECT_EQ(agents.active()->id, "p2");

    // The strip found earlier is still the one examined: giving the chat a message hides the item,
    // and the kept pointer is read again for its visibility.
    controller->setCurrentConversation(threadOf({message("m1", "user", "hi")}));
    EXPECT_FALSE(strip->isVisible()) << "a thread with messages has no strip";
    // Undoes the pick and the list, because the registry outlives this test and the next one would
    // otherwise start with "p2" selected.
    agents.clearSelected();
    agents.setProfiles({});
}

TEST_F(AgentChatScreen, AThreadAlreadyOpenShowsItsLastTurnRebuiltAndTheQueryOfThePerson) {
    // Two complete turns, set before any chat exists. The last turn is "second" and "two", so a
    // result built from the first turn would show in the checks.
    controller->setCurrentConversation(threadOf({message("m1", "user", "first"), message("m2", "assistant", "one"),
                                                 message("m3", "user", "second"), message("m4", "assistant", "two")}));
    // Nothing has been rebuilt yet. This makes the response found below the work of constructing
    // the chat, not of setting the conversation.
    ASSERT_FALSE(controller->liveTurn()->currentResponse());
    DesktopAgentChat chat;
    EXPECT_EQ(controller->liveTurn()->currentQuery(), "second");
    ASSERT_TRUE(controller->liveTurn()->currentResponse());
    // One row for each of the four stored messages: the rebuilt turn must not add a second copy of
    // its answer.
    EXPECT_EQ(chat.thread()->rowList().count(), 4);
    EXPECT_EQ(rowKeys(chat).last(), "agent:two");
}

TEST_F(AgentChatScreen, StoredMessagesBecomeRowsWithTheirAuthorStopAndAttachments) {
    // The three messages each bring one thing a row can carry: an author given as a string, an
    // attachment, and a stop reason next to an author of the wrong type.
    AgentChatMessage sent = message("p1", "user", "look");
    ChatMediaAttachment picture;
    picture.type = QStringLiteral("image");
    picture.url = QStringLiteral("https://img.example/a.png");
    picture.thumbnailUrl = QStringLiteral("https://img.example/a_t.png");
    sent.mediaAttachments = QList<ChatMediaAttachment>{picture};
    const QList<ChatRowMessage> rows = DesktopAgentChat::rowMessages(
        {message("b1", "user", "brief", Json{{"author", "system:run_brief"}}), sent,
         message("a1", "assistant", "half", Json{{"stopReason", "user_stopped"}, {"author", 3}})});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].author, "system:run_brief");
    // The size is asserted before the index is used, since reading the first element of an empty
    // list would end the test run instead of failing one test.
    ASSERT_EQ(rows[1].attachments.size(), 1);
    EXPECT_EQ(rows[1].attachments[0].toMap().value("thumbnail_url").toString(), "https://img.example/a_t.png");
    EXPECT_EQ(rows[2].stopReason, "user_stopped");
    EXPECT_EQ(rows[2].author, "");  // a number is no author
    // A round trip through the composer's map keeps what the controller sends.
    const ChatMediaAttachment back = DesktopAgentChat::attachmentFrom(DesktopAgentChat::attachmentMap(picture));
    EXPECT_EQ(back.type, "image");
    EXPECT_EQ(back.url, picture.url);
    EXPECT_EQ(back.thumbnailUrl, picture.thumbnailUrl);
}

TEST_F(AgentChatScreen, TheComposerSendsThroughTheControllerAndTheAnswerIsDrawnOnce) {
    // Two streams are scripted for one test. The first stops after "Hello " until the release; the
    // second is ready for a further model call, such as one that carries the message typed during
    // the turn.
    product.modelRoute().stream(ModelEvents().text("Hello ").stream().hold()).stream(ModelEvents().text("again").done().stream());
    DesktopAgentChat chat;
    chat.input()->setText(QStringLiteral("hi"));
    EXPECT_EQ(controller->composer()->composerText(), "hi");
    chat.input()->submitQuery(QStringLiteral("hi"), {});
    // The expected text keeps its trailing space, because the live text is compared exactly as
    // streamed.
    ASSERT_TRUE(streamedUntil([&] { return controller->liveTurn()->isStreaming() && controller->liveTurn()->liveText() == "Hello "; }));
    EXPECT_EQ(chat.mainArea(), "thread");
    EXPECT_TRUE(chat.turnLive());
    EXPECT_TRUE(chat.input()->canStopTurn());
    EXPECT_TRUE(controller->liveTurn()->busy());
    // While the answer is running, the thread's rows hold only the person's message. The partial
    // answer belongs to the tail, so an agent row here would mean that it is drawn twice.
    EXPECT_EQ(rowKeys(chat), QStringList{"person:hi"});
    EXPECT_TRUE(controller->composer()->composerText().isEmpty());

    // Typed while the turn runs: a steer, shown in the tail until it is read.
    chat.input()->submitQuery(QStringLiteral("and the weather"), {});
    // The second submit is made during the turn, so it becomes a queued steer instead of starting
    // another turn.
    ASSERT_TRUE(waitUntil([&] { return chat.queuedSteers() == QStringList{"and the weather"}; }));

    server.release();
    // Both flags are awaited, since a turn may be loading without streaming. Either one alone
    // could be false while the turn is still going.
    ASSERT_TRUE(waitUntil([&] { return !controller->liveTurn()->isLoading() && !controller->liveTurn()->isStreaming(); }));
    settle();
    EXPECT_FALSE(chat.turnLive());  // the stored answer is the one drawn
    EXPECT_FALSE(chat.input()->canStopTurn());
    // A lower bound, because the steer may add rows of its own after these. What is fixed is that
    // the person's message comes first and an agent row follows it.
    ASSERT_GE(chat.thread()->rowList().count(), 2);
    EXPECT_EQ(rowKeys(chat)[0], "person:hi");
    // The first six characters are "agent:", so only the kind of the row is compared and the
    // wording of the answer is left open.
    EXPECT_EQ(rowKeys(chat)[1].left(6), "agent:");
}

TEST_F(AgentChatScreen, TheComposersMicAsksTheControllerToDictate) {
    DesktopAgentChat chat;
    chat.input()->toggleRecording();
    // The error title on the app-wide snackbar is the evidence that the composer's call reached
    // the recording code. After that failure the composer and the controller must agree that
    // nothing is being recorded.
    ASSERT_TRUE(waitUntil([] { return platform::Navigator::instance().snackbar().title() == "Recording Error"; }));
    EXPECT_FALSE(chat.input()->isRecording());
    EXPECT_FALSE(controller->isRecording());
}

TEST_F(AgentChatScreen, StopFromTheComposerEndsTheTurn) {
    // This stream is held and the test never releases it, so the turn can end only through the
    // stop below. If the stop did nothing, the second wait would run out.
    product.modelRoute().stream(ModelEvents().text("Long answer").stream().hold());
    DesktopAgentChat chat;
    chat.input()->submitQuery(QStringLiteral("tell me everything"), {});
    // Waits for the stream to begin before stopping, so it is a running turn that is stopped and
    // not one still on its way.
    ASSERT_TRUE(waitUntil([&] { return controller->liveTurn()->isStreaming(); }));
    chat.input()->stopActiveAgentTask();
    ASSERT_TRUE(waitUntil([&] { return !controller->liveTurn()->isLoading() && !controller->liveTurn()->isStreaming(); }));
    EXPECT_FALSE(chat.turnLive());
    EXPECT_FALSE(chat.input()->canStopTurn());
}

TEST_F(AgentChatScreen, OpeningAThreadFromTheSidebarLoadsIt) {
    // A whole turn is run first so that the thread to be opened is one the controller stored
    // itself, with an id of the controller's own making.
    product.modelReply(ModelEvents().text("Stored answer").done());
    runTask(controller->submitQuery(QStringLiteral("remember this")));
    settle();
    const QString id = controller->currentConversationId();
    ASSERT_FALSE(id.isEmpty());
    // Leaves the thread, so the chat built next begins at the start area and the later change to
    // "thread" can come only from openThread.
    controller->startNewConversation();
    settle();

    DesktopAgentChat chat;
    EXPECT_EQ(chat.mainArea(), "start");
    chat.openThread(id, QStringLiteral("Remember"));
    // Opening loads the thread asynchronously, so the area is polled rather than read straight
    // after the call.
    ASSERT_TRUE(waitUntil([&] { return chat.mainArea() == "thread"; }));
    // The outer parentheses keep the comma inside the braces from being read as a separator
    // between macro arguments.
    EXPECT_EQ(rowKeys(chat), (QStringList{"person:remember this", "agent:Stored answer"}));
    // A blank id is a new chat.
    chat.openThread(QStringLiteral("  "));
    settle();
    EXPECT_EQ(chat.mainArea(), "start");
}

// The sidebar marks the thread that is open: a new thread once its first turn made it, none
// on a new chat, and a thread opened again (named then by its conversation's id).
TEST_F(AgentChatScreen, TheSidebarMarksTheOpenThread) {
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    // The page creates its own sidebar and chat objects. They are fetched from its tree, so the
    // test watches the instances the page itself works with.
    auto *threads = root->findChild<DesktopAgentThreads *>();
    auto *chat = root->findChild<DesktopAgentChat *>();
    ASSERT_TRUE(threads && chat);
    // Collects the conversation ids of all selected rows, not just the first, so two marks at once
    // would fail the comparisons as surely as none.
    const auto marked = [&] {
        QStringList out;
        auto *rows = threads->threadsModel();
        for (int i = 0; i < rows->count(); ++i)
            if (rows->get(i).value("isSelected").toBool()) out << ThreadDocuments::conversationIdFor(rows->keyAt(i));
        return out;
    };
    product.modelReply(ModelEvents().text("Stored answer").done());
    runTask(controller->submitQuery(QStringLiteral("remember this")));
    settle();
    const QString id = controller->currentConversationId();
    ASSERT_FALSE(id.isEmpty());
    // The sidebar fills after the turn has been saved, so the list is awaited before its marks are
    // read.
    ASSERT_TRUE(waitUntil([&] { return !threads->empty(); }));
    // Both sides go through conversationIdFor, so a row key and the controller's id compare equal
    // even where they name the same thread in different forms.
    EXPECT_EQ(marked(), QStringList{ThreadDocuments::conversationIdFor(id)});
    controller->startNewConversation();
    settle();
    EXPECT_EQ(marked(), QStringList());
    // Opened through the page's own chat, by the id remembered from before the new chat was
    // started.
    chat->openThread(id, QStringLiteral("Remember"));
    ASSERT_TRUE(waitUntil([&] { return chat->mainArea() == "thread"; }));
    settle();
    EXPECT_EQ(marked(), QStringList{ThreadDocuments::conversationIdFor(id)});
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// Some item inside `item` shows exactly this text.
bool drawsText(QQuickItem *item, const QString &text) {
    // A null item counts as not drawing the text, so the result of a lookup can be passed in
    // directly while the item does not exist yet.
    if (!item) return false;
    // The comparison is exact and ignores visibility. Callers that care whether the item can be
    // seen check that themselves, or use countDrawn further down, which skips hidden items and
    // trims.
    if (item->property("text").toString() == text) return true;
    const auto children = item->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem *c) { return drawsText(c, text); });
}

// The whole page offscreen: type, send, watch the answer stream into the tail and settle as
// the thread's agent row.
TEST_F(AgentChatScreen, ThePageStreamsATypedMessagesAnswer) {
    test::QmlHarness h;
    QObject *root = pageWithHeldReply(h);
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    settle();
    ASSERT_NE(h.find<QQuickItem>("chat_main_start"), nullptr);

    auto *field = h.find<QQuickItem>("composer_field");
    ASSERT_NE(field, nullptr);
    // The words are set as a property rather than typed key by key. The click on the send button
    // is the part that goes through real pointer input.
    field->setProperty("text", QStringLiteral("hi"));
    auto *send = h.find<QQuickItem>("composer_send");
    ASSERT_NE(send, nullptr);
    // One frame lets the button take on its state for the new text before it is clicked.
    ASSERT_TRUE(h.waitForFrames(1));
    test::clickItem(send);

    // Looked up afresh on every poll, since the running text does not exist until the turn has
    // begun. The property is trimmed because the stream so far is "Hello " with a space, while
    // drawsText asks for exactly "Hello" in that item or something inside it.
    ASSERT_TRUE(streamedUntil([&] {
        auto *running = h.find<QQuickItem>("running_text");
        return running && running->isVisible() && running->property("text").toString().trimmed() == "Hello"
               && drawsText(running, QStringLiteral("Hello"));
    })) << h.errors().join('\n').toStdString();
    EXPECT_NE(h.find<QQuickItem>("chat_main_thread"), nullptr);
    EXPECT_TRUE(h.find<QQuickItem>("composer_stop")->isVisible());
    // At this moment the person's row is in place, the composer is empty again and the stop button
    // can be seen, all before the answer has ended.
    EXPECT_EQ(h.find<QObject>("person_text")->property("text").toString(), "hi");
    EXPECT_TRUE(h.find<QObject>("composer_field")->property("text").toString().isEmpty());
    h.savePng("agent_chat_streaming.png");

    server.release();
    // The name ends in the row's index: the person's message is row 0, so the saved answer is row
    // 1.
    ASSERT_TRUE(waitUntil([&] { return drawsText(h.find<QQuickItem>("row_agent_1"), QStringLiteral("Hello there")); }));
    settle();
    // The running text has to be gone altogether, not merely hidden, once the saved row shows the
    // same words.
    EXPECT_EQ(h.find<QQuickItem>("running_text"), nullptr);
    EXPECT_FALSE(h.find<QQuickItem>("composer_stop")->isVisible());
    h.savePng("agent_chat_done.png");
}

// The ended turn's running drawing goes before the saved answer's row comes: a long reply drawn
// twice at once leaves the first drawing's holes in the heap.
TEST_F(AgentChatScreen, TheSavedAnswersRowComesOnceTheRunningTurnIsGone) {
    test::QmlHarness h;
    QObject *root = pageWithHeldReply(h);
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *chat = root->findChild<DesktopAgentChat *>();
    ASSERT_NE(chat, nullptr);
    settle();
    // Started without waiting, because the reply is held: runTask would wait for a turn that
    // cannot end until the release further down.
    platform::fireAndForget(controller->submitQuery(QStringLiteral("hi")), QStringLiteral("[test] turn"));
    ASSERT_TRUE(streamedUntil([&] { return h.find<QQuickItem>("running_text") != nullptr; }));
    // A QPointer turns null when its object is destroyed, so the handler below can tell at the
    // moment of each insertion whether the running turn still exists.
    const QPointer<QQuickItem> running = h.find<QQuickItem>("running_turn");
    ASSERT_FALSE(running.isNull());

    int agentRows = 0, whileRunningDrawn = 0;
    // Listens to the row model itself, since polling could miss the instant at which both drawings
    // exist. The range from first to last is inclusive, and rows of other kinds are passed over.
    QObject::connect(chat->thread()->rows(), &QAbstractItemModel::rowsInserted, chat, [&](const QModelIndex &, int first, int last) {
        for (int i = first; i <= last; ++i)
            if (chat->thread()->rowList().at(i).kind == QLatin1String("agent")) {
                ++agentRows;
                if (!running.isNull()) ++whileRunningDrawn;
            }
    });
    server.release();
    ASSERT_TRUE(waitUntil([&] { return drawsText(h.find<QQuickItem>("row_agent_1"), QStringLiteral("Hello there")); }));
    // Keeps the next check from passing for want of evidence: with no agent row inserted, the
    // count of overlaps would be zero as well.
    EXPECT_EQ(agentRows, 1);
    EXPECT_EQ(whileRunningDrawn, 0) << "the answer's row came while the running turn was still drawn";
}

// The open thread tells the chat whether its end is held, and a background run writing into it
// that waits on a question draws that question at the top of the tail.
TEST_F(AgentChatScreen, TheOpenThreadHoldsItsEndAndShowsQuestionsOfRunsWritingIntoIt) {
    product.modelReply(ModelEvents().text("Started the job").done());
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    settle();
    // Runs a turn to its end first, so that the thread has an id to which the background run can
    // be tied.
    runTask(controller->submitQuery(QStringLiteral("run the weekly job")));
    settle();
    const QString thread = controller->currentConversationId();
    ASSERT_FALSE(thread.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("chat_thread") && h.find<QQuickItem>("chat_thread")->isVisible(); }));
    EXPECT_TRUE(controller->threadHeldAtEnd());

    // Written directly to the cloud store as data from outside the page. The conversation id links
    // it to the open thread, and the run's "needs_input" with kind "question" is what calls for a
    // question; the document's own id, lp_1, returns in the name of the drawn item.
    admin.set(QStringLiteral("users/u1/loops/lp_1"),
              platform::cloud::CloudMap::fromJson(
                  {{"text", "Weekly job"},
                   {"conversation_id", thread.toStdString()},
                   {"run", {{"status", "needs_input"}, {"needs_kind", "question"}, {"needs", "Which day suits you?"},
                            {"question_id", "q1"}}}}));
    ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("job_question_lp_1") != nullptr; }))
        << h.errors().join('\n').toStdString();
    EXPECT_TRUE(drawsText(h.find<QQuickItem>("job_question_lp_1"), QStringLiteral("Which day suits you?")));
}

// A typed answer to a task's open question that does not get through stays in the composer.
TEST_F(AgentChatScreen, ATypedAnswerToAQuestionThatFailsStaysInTheComposer) {
    // A pending gate recorded on the last assistant message makes the next text an answer to it.
    // Its activity_id is the part that appears in the request path: /api/v1/loops/loop7/answer.
    const Json gate = {{"type", "flow_gate"},
                       {"gate", {{"status", "pending"}, {"flow", "editor-review"}, {"activity_id", "loop7"}, {"question_id", "q1"}}}};
    AgentChatMessage asked = message("m2", "assistant", "Which day suits you?");
    asked.streamingEvents = QList<Json>{gate};
    controller->setCurrentConversation(threadOf({message("m1", "user", "plan the week"), asked}));
    DesktopAgentChat chat;
    server.on("POST", "/api/v1/loops/{id}/answer").replyJson(503, Json{{"detail", "down"}});
    // The text is put in the composer as well as submitted. The test is about what is left in the
    // composer afterwards, so it must hold the words beforehand.
    chat.input()->setText(QStringLiteral("Tuesday"));
    chat.input()->submitQuery(QStringLiteral("Tuesday"), {});
    // The request alone is not enough to wait for: it is recorded before its 503 has been dealt
    // with. The text is examined only once loading has ended too.
    ASSERT_TRUE(waitUntil([&] { settle(); return !server.requestsTo("POST", "/api/v1/loops/loop7/answer").isEmpty() &&
                                                  !controller->liveTurn()->isLoading(); }));
    EXPECT_EQ(controller->composer()->composerText(), "Tuesday");

    // The same route now succeeds, so the second attempt differs from the first in the server's
    // reply alone.
    server.on("POST", "/api/v1/loops/{id}/answer").replyJson(200, Json{{"resumed", true}});
    chat.input()->submitQuery(QStringLiteral("Tuesday"), {});
    // Expects two requests because the failed one stays in the record. Waiting for "not empty"
    // would pass at once on the first.
    ASSERT_TRUE(waitUntil([&] { settle(); return server.requestsTo("POST", "/api/v1/loops/loop7/answer").size() == 2 &&
                                                  !controller->liveTurn()->isLoading(); }));
    EXPECT_EQ(controller->composer()->composerText(), "");
}

// The banner of a run elsewhere names where it runs, also when the run carries no device name,
// and the page under it says what that run is doing.
TEST_F(AgentChatScreen, TheBannerOfARunElsewhereSaysWhereItRunsAndWhenItIsStopping) {
    DesktopAgentChat chat;
    AgentChatConversation thread = threadOf({});
    // The runs watched below live in the collection of user u1, so the thread is given that owner
    // before it becomes the current one.
    thread.userId = QStringLiteral("u1");
    controller->setCurrentConversation(thread);
    // The watch starts after the thread is set, since it is this thread's runs that have to be
    // seen.
    controller->_watchRunStatus();
    test::QmlHarness h;
    ASSERT_TRUE(h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}})) << h.errors().join('\n').toStdString();
    const auto runs = AgentRunStatus::collection("u1");
    // The writes merge into what is stored. The last one relies on this: it sends only the phase
    // for run_mac, and the conversation, state and heartbeat written earlier remain.
    const auto write = [&](const char *id, platform::cloud::CloudMap fields) {
        runTask(runs.doc(id).set(std::move(fields), platform::cloud::SetOptions{true}));
    };
    // Both times come from the test's clock, so the run's heartbeat is fresh by the same clock
    // that the code under test uses. The device field is left out altogether when the name is
    // empty, rather than stored as an empty string.
    const auto liveRun = [&](const QString &surface, const QString &device) {
        platform::cloud::CloudMap fields{{"conversationId", thread.id}, {"surface", surface}, {"state", QStringLiteral("running")},
                                         {"startedAt", clock->now()}, {"heartbeatAt", clock->now()}};
        if (!device.isEmpty()) fields.insert(QStringLiteral("device"), device);
        return fields;
    };
    // A run on the server with no device: the banner still has to name a place, so it falls back
    // on a fixed name.
    write("run_srv", liveRun(QStringLiteral("server"), {}));
    ASSERT_TRUE(waitUntil([&] { settle(); return controller->remoteTurnLive(); }));
    EXPECT_EQ(chat.remoteBanner(), "Working on Quarnhold");

    // The first run is removed and seen to be gone before the second is written. Otherwise
    // remoteTurnLive() would already be true and the next wait would prove nothing.
    runTask(runs.doc("run_srv").remove());
    ASSERT_TRUE(waitUntil([&] { settle(); return !controller->remoteTurnLive(); }));
    platform::cloud::CloudMap titled = liveRun(QStringLiteral("desktop"), QStringLiteral("Studio Mac"));
    titled.insert(QStringLiteral("title"), QStringLiteral("Reading the harbour logs"));
    write("run_mac", titled);
    ASSERT_TRUE(waitUntil([&] { settle(); return controller->remoteTurnLive(); }));
    EXPECT_EQ(chat.remoteBanner(), "Working on Studio Mac");
    // Declared outside the wait so that the failure message can print the title last seen, or say
    // that there was no such row.
    QQuickItem *title = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        settle();
        title = h.find<QQuickItem>("remote_turn_title");
        return title && title->property("text").toString() == QLatin1String("Reading the harbour logs");
    })) << (title ? title->property("text").toString().toStdString() : std::string("no title row"));

    // Only the phase changes. The banner then shows just the stopping word, without the device
    // that it named a moment before.
    write("run_mac", {{"phase", QStringLiteral("stopping")}});
    ASSERT_TRUE(waitUntil([&] { settle(); return controller->remoteTurnStopping(); }));
    EXPECT_EQ(chat.remoteBanner(), TurnStopped::stoppingWord());
}

// A standing-permission card the person has pending for the open thread reaches the thread's
// server cards with the chat's records.
TEST_F(AgentChatScreen, TheOpenThreadsPermissionCardsReachItsServerCards) {
    product.modelReply(ModelEvents().text("I can keep doing that").done());
    runTask(controller->submitQuery(QStringLiteral("post my drafts every day")));
    settle();
    const QString thread = controller->currentConversationId();
    ASSERT_FALSE(thread.isEmpty());
    // The conversationId inside widgetConfig ties the card to the open thread. The creation time
    // is in milliseconds, hence the division of the microsecond value by 1000.
    const Json card{{"eventId", "sp_0123abcd"},
                    {"title", "Let the agent post your drafts?"},
                    {"status", "pending"},
                    {"createdAt", platform::now().micros() / 1000},
                    {"widgetConfig", {{"approval_kind", "standing_permission"}, {"conversationId", thread.toStdString()}}}};
    // The reply is in place before the load is started, as the controller asks the server for the
    // pending cards just once here.
    server.on("GET", QStringLiteral("/api/v1/notifications/action-required/u1")).replyJson(200, Json{{"events", Json::array({card})}});
    runTask(controller->loadPendingActionRequired());
    settle();

    // Built after the cards were loaded, so the records must come from what the controller already
    // holds and not from a later change signal.
    DesktopAgentChat chat;
    const QVariantList records = chat.permissionRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].toMap().value("id").toString(), "sp_0123abcd");

    ThreadServerCardsView cards;
    // Made in C++, the view has no QML engine to call its start and completion hooks. They are
    // called by hand in the engine's order, with the properties set in between.
    cards.classBegin();
    cards.setThreadId(thread);
    cards.setRecordsList(records);
    cards.componentComplete();
    ASSERT_TRUE(waitUntil([&] { return cards.count() == 1; }));
}

// A thread saved with a tool step and opened again: the step reads as the command it ran, once,
// not as "Thought process" with the command twice.
TEST_F(AgentChatScreen, AReopenedThreadShowsItsToolStepOnce) {
    // Builds one event of a tool step. Both events made from it share the step_id "tool_1", so
    // they are two states of one step and have to fold into a single entry.
    const auto step = [](const char *status, const char *summary, const char *details) {
        return Json{{"type", "thinking_step"},
                    {"step", {{"step", 1}, {"step_id", "tool_1"}, {"tool", "bash"}, {"summary", summary},
                              {"details", details}, {"status", status}}}};
    };
    AgentChatConversation t = threadOf({message("chat_1_msg_1", "user", "what is here?"),
                                        message("chat_1_msg_2", "assistant", "One file.")});
    // The thread is given an id of its own, and the message ids are rebuilt from it so that they
    // keep the form of thread id, "_msg_" and number.
    t.id = QStringLiteral("chat_1700000000000");
    t.messages[0].id = t.id + "_msg_1";
    t.messages[1].id = t.id + "_msg_2";
    // The completed event repeats the command at the head of its details and adds the exit code
    // and output. Shown without folding, the command would appear twice.
    t.messages[1].streamingEvents = QList<Json>{step("running", "Shell \u00b7 ls", "  ls"),
                                               step("completed", "Shell \u00b7 ls", "  ls\n\nexit 0\n  a.txt")};
    ASSERT_TRUE(runTask(AgentChatStorageService::saveConversation(t)).ok);
    // Without this the load below could be served from the cache, and the trip through storage
    // would go untested.
    AgentChatStorageService::clearCache();

    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    runTask(controller->loadConversation(t.id));
    settle();
    QQuickItem *header = nullptr;
    // The lookup is assigned inside the condition on purpose, so the pointer is ready for use as
    // soon as the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (header = h.find<QQuickItem>("activity_row_text")) != nullptr; }))
        << h.errors().join('\n').toStdString();
    // What the live turn said of it: one step, counted as a tool.
    EXPECT_EQ(header->property("text").toString(), "Used 1 tool");
}

// An editor thread's turns open with the agent's face badged with its surface.
TEST_F(AgentChatScreen, AnEditorThreadsTurnsWearTheirSurfaceBadge) {
    AgentChatConversation t = threadOf({message("chat_1_msg_1", "user", "cut the intro"),
                                        message("chat_1_msg_2", "assistant", "Cut.")});
    // The surface is set on the thread, not on its messages, so the badge on a turn's face has to
    // be taken from the thread it belongs to.
    t.surface = QStringLiteral("video");
    controller->setCurrentConversation(t);
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    settle();
    QObject *face = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (face = h.find("turn_face")) != nullptr; })) << h.errors().join('\n').toStdString();
    // The surface and the badge are checked separately, because a face could know its surface and
    // still not show it.
    EXPECT_EQ(face->property("surface").toString(), "video");
    EXPECT_TRUE(face->property("badged").toBool());
}

TEST_F(AgentChatScreen, TextSentDuringATurnWaitsInTheTailAsAQueuedBubble) {
    // The only stream is held and never released here, so the running step cannot finish and the
    // text sent meanwhile stays queued for all the checks.
    product.modelRoute().stream(ModelEvents().text("Working").stream().hold());
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    settle();
    // Returns without waiting for the turn, as it must: the held reply would keep a waiting call
    // from coming back.
    controller->submit(QStringLiteral("start"));
    ASSERT_TRUE(streamedUntil([&] { return h.find<QQuickItem>("running_text") != nullptr && controller->liveTurn()->isStreaming(); }));

    h.find<QQuickItem>("composer_field")->setProperty("text", QStringLiteral("shorter please"));
    ASSERT_TRUE(h.waitForFrames(1));
    // During a turn the text goes out through a button of its own, not the composer_send used when
    // the chat is idle.
    test::clickItem(h.find<QQuickItem>("send_during_turn"));
    ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("tail_steer_0") != nullptr; }));
    EXPECT_TRUE(drawsText(h.find<QQuickItem>("tail_steer_0"), QStringLiteral("shorter please")));
    EXPECT_TRUE(drawsText(h.find<QQuickItem>("tail_steer_0"), QStringLiteral("Queued — read after the current step")));
    // The text must not also appear as a held bubble at the same index: a message is shown in the
    // tail as one or the other.
    EXPECT_EQ(h.find<QQuickItem>("tail_held_0"), nullptr);
}

// The page's toasts reach the overlay above every page, each in its own kind.
TEST_F(AgentChatScreen, ToastsOfTheChatShowInTheAppsOverlay) {
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    settle();
    auto *chat = root->findChild<DesktopAgentChat *>();
    ASSERT_NE(chat, nullptr);
    platform::MessageHost &overlay = platform::Navigator::instance().snackbar();
    // Each case pairs a signal of the chat with a text and the kind the overlay must give it. A
    // further toast signal of the same signature needs just one more row.
    const struct {
        void (DesktopAgentChat::*signal)(const QString &);
        const char *text;
        const char *kind;
    } cases[] = {{&DesktopAgentChat::errorToast, "Couldn't rename that chat. Try again.", "error"},
                 {&DesktopAgentChat::infoToast, "Chat renamed", "info"}};
    for (const auto &c : cases) {
        // emit expands to nothing, so this is a plain call through the member pointer. The signal
        // is raised directly, which tests the path from chat to overlay without provoking a real
        // error.
        emit(chat->*c.signal)(QString::fromUtf8(c.text));
        settle();
        ASSERT_TRUE(overlay.showing()) << c.text;
        // Both cases share the one overlay, so on the second round this also shows that the new
        // message has taken the place of the first.
        EXPECT_EQ(overlay.text(), c.text);
        EXPECT_EQ(overlay.kind(), c.kind);
    }
}

TEST_F(AgentChatScreen, AFailedTurnShowsItsCardInTheTailAndTryAgainSendsItOnce) {
    AgentChatConversation thread = threadOf({message("m1", "user", "sort these")});
    thread.userId = QStringLiteral("u1");
    controller->setCurrentConversation(thread);
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    settle();
    // No toast for an error the thread shows inline.
    QStringList toasts;
    // Connected before the failure is raised, or a toast emitted during the call would be missed
    // and the emptiness below would mean nothing.
    QObject::connect(root->findChild<DesktopAgentChat *>(), &DesktopAgentChat::errorToast,
                     [&toasts](const QString &m) { toasts << m; });
    // The failure is handed to the controller directly, so no request reaches the server. The raw
    // exception text must come out as the plain sentence checked below.
    controller->_handleSubmitFailure("sort these", {}, "SocketException: Connection refused", false, false);
    settle();
    auto *card = h.find<QQuickItem>("tail_failure");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(drawsText(card, QStringLiteral("Unable to reach the server. Check your connection and try again.")));
    EXPECT_TRUE(toasts.isEmpty());

    // The reply for the retry is scripted before the button is pressed, since the click sends the
    // message.
    product.modelReply(ModelEvents().text("Sorted.").done());
    test::clickItem(retryIn(card));
    ASSERT_TRUE(waitUntil([&] { return !controller->liveTurn()->isLoading() && controller->errorMessage().isEmpty(); }));
    settle();
    auto *after = h.find<QQuickItem>("tail_failure");  // the live area's card went with the live area
    EXPECT_TRUE(!after || !after->isVisible());
    // As the failure itself made no request, the single call counted here is the retry, and a
    // button that sent twice would show as 2.
    EXPECT_EQ(server.requestsTo("POST", test::ProductServerStandIn::InferencePath).size(), 1);
}

// The endpoint is the person's own: its reason shows under the sentence, and for a conversation
// too long for the model the button sends the message to a fresh chat instead of the same one.
TEST_F(AgentChatScreen, AnEndpointsReasonShowsUnderTheSentenceAndTheButtonSaysWhatHelps) {
    const QString reason = QStringLiteral(
        "The conversation is too long for the model's context window: maximum context length is 8192 tokens");
    // The first stream fails and the second answers the retry. The error is marked as not
    // retryable, and its reason speaks of the context length, so sending the same thread again
    // would not help.
    product.modelRoute()
        .stream(ModelEvents().error(reason, Json{{"code", "invalid_input"}, {"retryable", false}, {"message", "too long"}}).stream())
        .stream(ModelEvents().text("Short answer.").done().stream());
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    settle();
    runTask(controller->submitQuery(QStringLiteral("summarise all of it")));
    settle();
    // Remembered before the retry, which moves the controller to another conversation.
    const QString failedThread = controller->currentConversationId();
    auto *card = h.find<QQuickItem>("tail_failure");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(drawsText(card, QStringLiteral("Something went wrong on our side. Please try again in a few moments.")));
    EXPECT_TRUE(drawsText(card, reason)) << "the endpoint's own reason is under the sentence";
    EXPECT_TRUE(drawsText(card, QStringLiteral("\u21BB Start a new chat with this message")));

    advance(std::chrono::seconds(1));  // a new chat's id comes from the clock
    test::clickItem(retryIn(card));
    ASSERT_TRUE(waitUntil([&] { return !controller->liveTurn()->isLoading() && controller->errorMessage().isEmpty(); }));
    settle();
    EXPECT_NE(controller->currentConversationId(), failedThread) << "the same thread would overflow again";
    ASSERT_TRUE(controller->currentConversation());
    EXPECT_EQ(controller->currentConversation()->messages.first().content, "summarise all of it");
    // The first call is the one that failed and the second is the retry. Its body must carry the
    // person's original words, since the new thread has no earlier messages to supply them.
    const auto calls = server.requestsTo("POST", test::ProductServerStandIn::InferencePath);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(QString::fromUtf8(calls[1].body).contains("summarise all of it"));
}

// Edit on a sent message opens the edit sheet with its words; Send replaces the message and
// everything after it with the edited words as a new turn.
TEST_F(AgentChatScreen, EditOnASentMessageResendsTheEditedWordsInItsPlace) {
    // Covers the line's three forms: nothing for zero, the singular for one and the plural beyond
    // that.
    EXPECT_EQ(DesktopAgentChat::resentAttachmentsLine(0), "");
    EXPECT_EQ(DesktopAgentChat::resentAttachmentsLine(1), "1 attachment will be sent again");
    EXPECT_EQ(DesktopAgentChat::resentAttachmentsLine(3), "3 attachments will be sent again");
    AgentChatConversation thread = threadOf({message("m1", "user", "plan a trip"), message("m2", "assistant", "Where to?")});
    thread.userId = QStringLiteral("u1");
    controller->setCurrentConversation(thread);
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    settle();
    auto *chat = root->findChild<DesktopAgentChat *>();
    ASSERT_TRUE(chat);
    // Rows count from zero, so row 1 is the assistant's answer. An empty draft is the sign that
    // there is nothing to edit.
    EXPECT_TRUE(chat->editDraft(1).isEmpty()) << "only the person's own messages are edited";

    QQuickItem *edit = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (edit = h.find<QQuickItem>("action_edit_area")) != nullptr; }));
    test::clickItem(edit);
    settle();
    QObject *popup = h.findObject("edit_popup");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->property("visible").toBool()) << "Edit opens the edit sheet";
    QObject *field = h.findObject("edit_field");
    ASSERT_TRUE(field);
    // The sheet has to open with the original words. This is checked before they are overwritten,
    // as the next line would hide a field that started empty.
    EXPECT_EQ(field->property("text").toString(), "plan a trip");
    field->setProperty("text", QStringLiteral("plan a trip to Lisbon"));

    product.modelReply(ModelEvents().text("Lisbon it is.").done());
    test::clickItem(h.find<QQuickItem>("edit_send"));
    // Waits for the request before waiting for the turn to end. Straight after the click the turn
    // may not have started, and the second wait would then pass at once and the checks would see
    // the old thread.
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("POST", test::ProductServerStandIn::InferencePath).size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !controller->liveTurn()->isLoading() && !controller->liveTurn()->isStreaming(); }));
    settle();
    ASSERT_TRUE(controller->currentConversation());
    const auto &messages = controller->currentConversation()->messages;
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.first().content, "plan a trip to Lisbon");
    // The edited message takes the place of the first one, so the old answer must be gone from the
    // whole list and not just pushed further down.
    EXPECT_FALSE(std::any_of(messages.begin(), messages.end(), [](const AgentChatMessage &m) { return m.content == "Where to?"; }))
        << "what came after the edited message is replaced";
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// How many visible items under `item` show exactly this text.
int countDrawn(QQuickItem *item, const QString &text) {
    // A hidden item ends the search for its whole branch, and a null item counts as zero.
    if (!item || !item->isVisible()) return 0;
    // Counts items, not places on screen: an item with a text property whose child draws the same
    // text adds 2. Compare an exact number only where the sentence is held by a single item.
    int n = item->property("text").toString().trimmed() == text ? 1 : 0;
    for (QQuickItem *c : item->childItems()) n += countDrawn(c, text);
    return n;
}

// The server's model proxy turns an endpoint's 500 into the stream's error event, and the
// failed turn's reply is that failure's sentence. The person reads it once: in the card.
TEST_F(AgentChatScreen, AModelEndpointAnswering500ShowsTheFailureOnceInTheCard) {
    product.modelReply(ModelEvents().error(
        QStringLiteral("The model endpoint at 127.0.0.1:9 failed (500): Internal Server Error"),
        Json{{"code", "transient"}, {"retryable", true}, {"message", "The model endpoint failed (500)."}}));
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *chat = root->findChild<DesktopAgentChat *>();
    ASSERT_NE(chat, nullptr);
    settle();

    runTask(controller->submitQuery(QStringLiteral("hi")));
    // Waits for the error as well as for idleness, because the controller is also idle before
    // anything has gone wrong.
    ASSERT_TRUE(waitUntil([&] { return !controller->liveTurn()->busy() && !controller->errorMessage().isEmpty(); }));
    settle();
    ASSERT_TRUE(h.waitForFrames(2));
    // Taken from the controller instead of being written out, so the test follows the wording and
    // checks only where and how often it is drawn.
    const QString sentence = controller->errorMessage();
    // The reply keeps the sentence, so the thread still says what happened once the card is gone.
    ASSERT_TRUE(controller->currentConversation());
    EXPECT_EQ(controller->currentConversation()->messages.last().content.trimmed(), sentence);

    // The two counts belong together: one on the whole page and one inside the card mean that the
    // card holds the only copy. Either alone would still allow a second one in the thread or a
    // missing one in the card.
    EXPECT_EQ(countDrawn(h.window()->contentItem(), sentence), 1);
    EXPECT_EQ(countDrawn(h.find<QQuickItem>("tail_failure"), sentence), 1);
    const auto &rows = chat->thread()->rowList();
    ASSERT_EQ(rows.count(), 2);
    // The stored reply does contain the sentence, but its row reports an empty body, and that
    // keeps the thread from drawing it next to the card.
    EXPECT_TRUE(rows.at(1).bodyEmpty);

    // Try again: the new answer is drawn and the card goes.
    product.modelReply(ModelEvents().text("Back again").done());
    test::clickItem(retryIn(h.find<QQuickItem>("tail_failure")));
    ASSERT_TRUE(waitUntil([&] { return !controller->liveTurn()->busy() && controller->errorMessage().isEmpty(); }));
    settle();
    // At least one, because the answer may be held by nested items that each count. The failure
    // sentence on the next line must be gone completely.
    ASSERT_TRUE(waitUntil([&] { return countDrawn(h.window()->contentItem(), QStringLiteral("Back again")) >= 1; }));
    EXPECT_EQ(countDrawn(h.window()->contentItem(), sentence), 0);
}

} // namespace

namespace {

// A failed picture's retry asks for the prompt again: the sheet opens with the person's last
// words, and the edited prompt goes out as a new turn once the sheet has closed.
TEST_F(AgentChatScreen, AMediaRetryOpensTheRegenerateSheetAndSendsTheEditedPrompt) {
    AgentChatConversation thread = threadOf({message("m1", "user", "draw a kite"), message("m2", "assistant", "Failed.")});
    thread.userId = QStringLiteral("u1");
    controller->setCurrentConversation(thread);
    DesktopAgentChat chat;
    auto &modals = platform::Navigator::instance().modals();
    // The modal stack belongs to the app-wide navigator and may hold something from an earlier
    // test. Clearing it makes the count of 1 below mean this sheet.
    modals.clear();
    chat.retryMedia(QString(), QStringLiteral("image_generation"));
    ASSERT_TRUE(waitUntil([&] { return modals.count() == 1; }));
    // The stack keeps the sheet as a plain QObject among the modal's properties. The cast gives
    // null for an object of another type, and the assert that follows catches this.
    auto *sheet = qobject_cast<MediaRegenerateSheet *>(
        modals.find(modals.topId())->properties.value("sheet").value<QObject *>());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->prompt(), "draw a kite");
    EXPECT_EQ(sheet->iconName(), "image_rounded");

    product.modelReply(ModelEvents().text("Here it is.").done());
    // The spaces around the prompt are deliberate: the message looked for below is "draw a red
    // kite" without them, so the sheet or the send has to trim.
    ASSERT_TRUE(sheet->generate(QStringLiteral(" draw a red kite ")));
    // Checked without any waiting, so the sheet must already be off the stack when generate()
    // returns.
    EXPECT_EQ(modals.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("POST", test::ProductServerStandIn::InferencePath).size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !controller->liveTurn()->isLoading() && !controller->liveTurn()->isStreaming(); }));
    settle();
    ASSERT_TRUE(controller->currentConversation());
    // Looks through all the messages, since the test asserts that the prompt was sent and not at
    // which position in the thread it lands.
    bool sentAgain = false;
    for (const auto &m : controller->currentConversation()->messages) sentAgain |= m.content == "draw a red kite";
    EXPECT_TRUE(sentAgain);
}

// A tapped starter question goes through the composer, like typed text, and is sent.
TEST_F(AgentChatScreen, AStarterQuestionIsSentThroughTheComposer) {
    product.modelReply(ModelEvents().text("Let us look.").done());
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    settle();
    QStringList composed;
    // Records every text the composer takes on. Sending empties it again, so by the time the
    // checks run this list is the only trace that the question passed through.
    QObject::connect(controller->composer(), &ComposerState::composerTextChanged, [&] { composed << controller->composer()->composerText(); });
    QQuickItem *starter = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The clock is moved on at each poll because the starters become visible only as time
        // passes, and the test's clock does not run by itself.
        advance(std::chrono::milliseconds(200));
        starter = h.find<QQuickItem>("starter_0");
        return starter && starter->isVisible();
    }));
    // Read from the screen rather than written out, so the set of starter questions can change
    // without touching the test.
    const QString question = h.find<QObject>("starter_text_0")->property("text").toString();
    ASSERT_FALSE(question.isEmpty());
    test::clickItem(starter);
    ASSERT_TRUE(waitUntil([&] { return controller->currentConversation() && !controller->currentConversation()->messages.isEmpty(); }));
    EXPECT_EQ(controller->currentConversation()->messages.first().content, question);
    EXPECT_TRUE(composed.contains(question)) << composed.join('|').toStdString();
    EXPECT_TRUE(controller->composer()->composerText().isEmpty());
}

TEST_F(AgentChatScreen, NewChatPutsTheKeyboardInTheComposer) {
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    settle();
    auto *button = h.find<QQuickItem>("agentNewChat");
    auto *field = h.find<QQuickItem>("composer_field");
    ASSERT_TRUE(button && field);
    // The focus is moved to the button first and seen to be away from the field. Without this the
    // field might have had it from the start, and the click would prove nothing.
    button->forceActiveFocus();
    ASSERT_FALSE(field->hasActiveFocus());
    test::clickItem(button);
    EXPECT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
}

// Device asks waiting in another thread show above the composer; "View" opens that thread.
TEST_F(AgentChatScreen, AsksWaitingElsewhereShowAndOpenTheirThread) {
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    settle();
    ASSERT_NE(h.findObject("chat_approvals_elsewhere"), nullptr);
    // The ask belongs to "chat_other", which is not the open thread, and its status is still
    // pending. Both are what make it one that waits elsewhere.
    admin.set("users/u1/browser_approvals/a1",
              platform::cloud::CloudMap{{"status", "pending_approval"},
                                        {"action", "Open a page"},
                                        {"conversationId", "chat_other"},
                                        {"createdAt", platform::now()}});
    QQuickItem *view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Frames are drawn inside the poll so that the notice can be laid out and become visible.
        // The condition asks for more than the item's existence.
        h.waitForFrames(1);
        view = h.find<QQuickItem>("approval_notice_view");
        return view && view->isVisible();
    }));
    // The thread is not stored here, so its opening ends at once: watch it start.
    QStringList opening;
    QObject::connect(controller.get(), &SearchAgentController::openingConversationIdChanged,
                     [&] { opening << controller->openingConversationId(); });
    test::clickItem(view);
    EXPECT_TRUE(waitUntil([&] { return opening.contains("chat_other"); })) << opening.join('|').toStdString();
}

} // namespace

// A thread longer than the window scrolls: its bar stands beside the column, never over the
// right-aligned "Copy" of the person's message or of the answer (nor takes its clicks). At the
// size of a 1000 × 700 window, and of the page beside the rail in one.
TEST_F(AgentChatScreen, ALongThreadsScrollBarLeavesTheCopyActionsWhole) {
    // Twelve turns of a short question and a short list are enough to overflow both window sizes,
    // which the test confirms before it compares any positions.
    QList<AgentChatMessage> messages;
    for (int i = 0; i < 12; ++i) {
        messages << message(QStringLiteral("u%1").arg(i), "user", QStringLiteral("Question %1 about the trip?").arg(i));
        messages << message(QStringLiteral("a%1").arg(i), "assistant", QStringLiteral("Answer %1.\n\n- one\n- two\n- three").arg(i));
    }
    controller->setCurrentConversation(threadOf(messages));
    // Maps an item's rectangle to scene coordinates. The bar, the list and the copy actions have
    // different parents, so their own x and y could not be compared.
    const auto box = [](const QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    for (const QSize size : {QSize(1000, 700), QSize(768, 656)}) {
        // The harness is made inside the loop, so each size gets a newly loaded page and no scroll
        // position is carried over.
        test::QmlHarness h;
        QObject *root = h.load("DesktopAgentView.qml", {{"width", size.width()}, {"height", size.height()}});
        ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
        settle();
        auto *list = h.find<QQuickItem>("chat_thread");
        ASSERT_TRUE(list && h.waitForFrames(2));
        // Invoked by name because the list's type is defined by Qt Quick and is not available as a
        // C++ class here.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");  // the last turn, where the actions are
        ASSERT_TRUE(h.waitForFrames(3));
        auto *bar = h.find<QQuickItem>("chat_thread_scrollbar");
        ASSERT_TRUE(bar);
        // Pictures are written only when this variable names a directory. Nothing is asserted on
        // them, and an ordinary run skips the block.
        if (const QString dir = qEnvironmentVariable("QH_WALK_SHOTS"); !dir.isEmpty()) {
            bar->setProperty("alwaysShown", true);  // the thumb as it shows while scrolling
            h.waitForFrames(12);
            h.savePng(dir + QStringLiteral("/agent-thread-%1x%2.png").arg(size.width()).arg(size.height()));
        }
        // The size is the visible share of the content. At 1.0 the thread would fit and the bar
        // would have nothing to do, so the overlap check below would pass without meaning.
        ASSERT_LT(bar->property("size").toReal(), 1.0) << "the thread scrolls at " << size.width() << "×" << size.height();
        for (const char *name : {"action_copy", "answer_copy"}) {
            QQuickItem *copy = nullptr;
            std::vector<QQuickItem *> queue{list};
            for (size_t i = 0; i < queue.size(); ++i) {
                QQuickItem *item = queue[i];
                // There is no break on a match, so the last one in view wins. Touching the list's
                // area is enough here: an action cut by the edge must still be found, so that the
                // containment check can report it.
                if (item->objectName() == QLatin1String(name) && item->isVisible() && box(item).intersects(box(list))) copy = item;
                for (QQuickItem *child : item->childItems()) queue.push_back(child);
            }
            ASSERT_TRUE(copy) << name << " in view at " << size.width() << "×" << size.height();
            EXPECT_TRUE(box(list).contains(box(copy))) << name << " is cut by the list's edge";
            EXPECT_FALSE(box(bar).intersects(box(copy))) << name << " lies under the scroll bar at " << size.width() << "×" << size.height();
        }
    }
}

// A reopened thread of long replies, held at its end, moved by every way but the wheel and a
// drag (which Flickable reports as movements): by the bar's track, by its content set from code,
// and by the keys with a code block's "Copy" holding the keyboard. Each move stays where it
// went, End goes back to the last row, and the window draws throughout within bounded memory
// (the end pulled the view back after each layout, and the jumps between estimated places
// made delegates without end in one polish).
TEST_F(AgentChatScreen, EveryWayOfScrollingALongThreadLetsGoOfItsEnd) {
    QList<AgentChatMessage> messages;
    QString reply;
    for (int p = 0; p < 24; ++p) {
        reply += QStringLiteral("Paragraph %1 of a long reply, with enough words in it to wrap over a couple of lines at the "
                                "width of the column that the thread has on a wide screen.\n\n").arg(p);
        // A code block follows every fourth paragraph, after p = 3, 7, 11 and so on to 23. The
        // last block therefore ends the reply, which puts a code block's copy button in view when
        // the thread is at its end.
        if (p % 4 == 3) reply += QStringLiteral("```python\ndef water(bed):\n    return bed\n```\n\n");
    }
    // Ten turns give twenty rows, numbered 0 to 19. The first person row and the last agent row
    // are looked up by these numbers further down.
    for (int i = 0; i < 10; ++i) {
        messages << message(QStringLiteral("u%1").arg(i), "user", QStringLiteral("Question %1?").arg(i));
        messages << message(QStringLiteral("a%1").arg(i), "assistant", QStringLiteral("Answer %1.\n\n").arg(i) + reply);
    }
    controller->setCurrentConversation(threadOf(messages));
    // Returns the first match whose rectangle overlaps the list's visible area, or null. The name
    // alone would not do, as a list view may keep delegates alive outside its view.
    const auto inView = [](QQuickItem *list, const char *name) {
        const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        std::vector<QQuickItem *> queue{list};
        for (size_t i = 0; i < queue.size(); ++i) {
            QQuickItem *item = queue[i];
            if (item->objectName() == QLatin1String(name) && item->isVisible() &&
                view.intersects(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))))
                return item;
            for (QQuickItem *child : item->childItems()) queue.push_back(child);
        }
        // The cast gives this return the same type as the one above. The lambda has no declared
        // return type, and a bare nullptr would make the two disagree.
        return static_cast<QQuickItem *>(nullptr);
    };
    // The contentY at which the last row meets the bottom edge. originY is included because a
    // ListView may shift it when it revises its estimates: with originY -200, content height 5000
    // and a height of 900, the end is at 3900 and not 4100.
    const auto endOf = [](QQuickItem *list) {
        return list->property("originY").toReal() + list->property("contentHeight").toReal() - list->height();
    };
    enum class Move { Track, FromCode, PageUp, Home };
    // Each way of moving starts from a newly loaded page at its end, so one move cannot leave the
    // view where the next one is supposed to take it.
    for (const auto &[move, what] : {std::pair{Move::Track, "a click in the bar's track"}, std::pair{Move::FromCode, "contentY set 40 px up a frame"},
                                     std::pair{Move::PageUp, "Page Up"}, std::pair{Move::Home, "Home"}}) {
        SCOPED_TRACE(what);
        // Made before the page, so loading and the first layout are watched as well. Locals are
        // destroyed in reverse order, so it also outlasts the page.
        test::DrawingWatch watch(std::chrono::seconds(8), 500, what);
        test::QmlHarness h;
        QObject *root = h.load("DesktopAgentView.qml", {{"width", 1920}, {"height", 1080}});
        ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
        settle();
        auto *list = h.find<QQuickItem>("chat_thread");
        ASSERT_TRUE(list && h.waitForFrames(3));
        // A pixel of tolerance allows for fractional layout. Starting at the end is essential,
        // since the test is about leaving it.
        ASSERT_NEAR(list->property("contentY").toReal(), endOf(list), 1) << "the thread opens at its end";
        QQuickWindow *window = h.window();
        if (move == Move::Track) {
            auto *bar = h.find<QQuickItem>("chat_thread_scrollbar");
            ASSERT_TRUE(bar);
            for (int click = 0; click < 3; ++click) {
                // With the view at the end, the thumb rests at the bottom of the bar, so a point
                // at 45 percent of the height falls on the track above it.
                test::click(window, bar->mapToScene(QPointF(bar->width() / 2, bar->height() * 0.45)).toPoint());
                ASSERT_TRUE(h.waitForFrames(2)) << "click " << click;
            }
        } else if (move == Move::FromCode) {
            // Sixty steps of 40 pixels make 2400, more than twice the window's height of 1080.
            // This clears the check below, which wants the view over one list height away from the
            // end.
            for (int frame = 0; frame < 60; ++frame) {
                list->setProperty("contentY", list->property("contentY").toReal() - 40);
                ASSERT_TRUE(h.waitForFrames(1)) << "frame " << frame;
            }
        } else {
            QQuickItem *copy = inView(list, "code_copy_button");
            ASSERT_TRUE(copy) << "a code block's Copy at the end";
            // The keyboard is given to a button deep inside a row, so the keys have to reach the
            // scrolling from there and not only when the list itself has the focus.
            copy->forceActiveFocus(Qt::TabFocusReason);
            // Home needs a single press to reach the top, while four presses of Page Up carry the
            // view well past the one list height asked for below.
            for (int press = 0; press < (move == Move::Home ? 1 : 4); ++press) {
                test::keyClick(window, move == Move::Home ? Qt::Key_Home : Qt::Key_PageUp);
                ASSERT_TRUE(h.waitForFrames(2)) << "press " << press;
            }
            // The focus may have moved to another item, since the button's row can be dropped once
            // it is scrolled away. It has to be on something inside the list, though, and not on
            // the list itself or outside it.
            QQuickItem *focused = window->activeFocusItem();
            EXPECT_TRUE(focused && focused != list && list->isAncestorOf(focused)) << "the keyboard stays on a stop in the thread";
        }
        ASSERT_TRUE(h.waitForFrames(4));
        // Home is checked by the first row being in view. The other moves must leave the view more
        // than one list height above the end, so a view that was pulled back, even partly, fails.
        if (move == Move::Home) EXPECT_TRUE(inView(list, "row_person_0")) << "Home shows the first turn";
        else EXPECT_LT(list->property("contentY").toReal(), endOf(list) - list->height()) << "the view went back to the end";
        // End, from wherever the move left the view, shows the last row and stays there.
        QQuickItem *stop = inView(list, "code_copy_button");
        // Looked up anew, because the button used before may have gone with its row. Every reply
        // has six code blocks, which is what makes finding one likely wherever the move ended.
        ASSERT_TRUE(stop);
        stop->forceActiveFocus(Qt::TabFocusReason);
        test::keyClick(window, Qt::Key_End);
        // Several frames pass before the check, so a view that reaches the end and then drifts as
        // rows are measured would be noticed.
        ASSERT_TRUE(h.waitForFrames(6));
        EXPECT_NEAR(list->property("contentY").toReal(), endOf(list), 1);
        EXPECT_TRUE(inView(list, "row_agent_19")) << "End shows the last row";
        // The limit is the same figure the watch was given, checked once more after both the move
        // and the return to the end.
        EXPECT_LT(watch.peakMb(), 500);
    }
}
