/*
 * Drives the agent page with clicks and key presses, and checks both what the page draws and what
 * storage holds. The fixture creates two threads by submitting queries to a controller that gets
 * scripted model replies. Tests that need the page then call load(), which also brings the
 * remembered ids into their stored form. Page, controller and storage finish their work on the
 * event loop, so an effect is mostly waited for with waitUntil before it is checked. The clock is
 * the fixture's own, and it has to be advanced between two new threads for them to get different
 * ids.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QQuickItem>

#include "features/agent_chat/page/desktop_agent_chat.h"
#include "features/agent_chat/page/desktop_agent_sidebar.h"
#include "features/agent_chat/page/desktop_agent_threads.h"
#include "features/loops/board/activity_light.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/chat_activity_state.h"
#include "features/loops/today/chats_waiting_filter.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/cloud/db/cloud_json.h"
#include "features/agent_chat/history/chat_history_rows_model.h"
#include "features/requests/request_card_controller.h"
#include "pointer_input.h"
#include "product_server_stand_in.h"
#include "qml_harness.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/chat/agent_chat_storage_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::ModelEvents;
using test::runTask;
using test::waitUntil;

namespace {

// The agent page with two stored threads, the second one open.
class AgentChatThreads : public test::SignedInCloudTest {
protected:
    test::ProductServerStandIn product{server};
    // Shared with the registry, so the page and the test act on one controller: load() hands the
    // page nothing but a size.
    std::shared_ptr<SearchAgentController> controller;
    // First the ids the controller reported, and after load() the ids the page lists the threads
    // under.
    QString tripId, listId;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        controller = std::make_shared<SearchAgentController>();
        // Answers "not offline" at once, so a submit does not hinge on the network of the machine
        // running the test.
        controller->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        platform::Registry::instance().put(controller);
        // The sidebar is one instance for the whole process and a test may leave it hidden; the
        // first test counts on it being shown, since its first click must hide it.
        DesktopAgentSidebar::instance().setVisible(true);
        // The reply has to be queued before the query is submitted, because runTask drives the
        // submit to its end and the model is asked on the way.
        product.modelReply(ModelEvents().text("Lisbon it is.").done());
        runTask(controller->submitQuery(QStringLiteral("plan a trip")));
        settle();
        tripId = controller->currentConversationId();
        advance(std::chrono::minutes(5));  // thread ids come from the clock
        controller->startNewConversation();
        settle();
        product.modelReply(ModelEvents().text("Milk, eggs.").done());
        runTask(controller->submitQuery(QStringLiteral("grocery list")));
        settle();
        listId = controller->currentConversationId();
        // A fatal failure in SetUp keeps the test body from running, so no test starts with a
        // missing id or with both names pointing at one thread.
        ASSERT_FALSE(tripId.isEmpty());
        ASSERT_NE(tripId, listId);
    }
    void TearDown() override { server.release(); }

    // The page lists threads under their stored ids, which may carry the legacy prefix.
    QObject *load(test::QmlHarness &h) {
        QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
        if (!root) return nullptr;
        auto *threads = root->findChild<DesktopAgentThreads *>();
        // Both rows must be listed before the ids are matched, or one of them would keep the
        // controller's form and the lookups by object name would miss it.
        waitUntil([&] { return threads->threads().count() == 2; });
        for (const AgentThreadRow &row : threads->threads().rows()) {
            // The stored id is the controller's id, perhaps with something in front, so the end is
            // compared: a row "x_17" matches the id "17" and tripId becomes "x_17". An id stored
            // without a prefix matches itself and stays as it is.
            if (row.id.endsWith(tripId)) tripId = row.id;
            else if (row.id.endsWith(listId)) listId = row.id;
        }
        // The model has its rows before QML has built the items for them, so the item itself is
        // waited for too.
        waitUntil([&] { return h.find<QQuickItem>("agentThread_" + tripId) != nullptr; });
        return root;
    }
    // Reads storage and not the page, so a rename that only changed the label on screen is caught.
    // A missing thread gives "<gone>", which can't be mistaken for an empty title.
    QString storedTitle(const QString &id) {
        const auto stored = runTask(AgentChatStorageService::loadConversation(id));
        return stored ? stored->title : QStringLiteral("<gone>");
    }
    // Hands the key straight to the item, so the window needs no keyboard focus. sendEvent returns
    // after the event was handled and does not take it over, which is why it can live on the
    // stack.
    static void press(QQuickItem *item, Qt::Key key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(item, &down);
    }
    // isVisible() is also false when a parent is hidden. A null item counts as not shown, so a
    // lookup that finds nothing yet can be polled directly.
    static bool shown(QQuickItem *item) { return item && item->isVisible(); }
    // A dialog made for an earlier opening is gone once its deletion ran.
    static QQuickItem *current(test::QmlHarness &h, const QString &name) {
        // A null receiver runs the pending deletions of all objects. Without this the lookup by
        // name could return the field of a dialog that was closed but not yet destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return h.find<QQuickItem>(name);
    }
};

TEST_F(AgentChatThreads, TheHistoryOpensAThreadAndTheHeaderStartsANewChat) {
    test::QmlHarness h;
    QObject *root = load(h);
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    DesktopAgentChat *chat = root->findChild<DesktopAgentChat *>();

    // Beside the sidebar, the history button shows or hides it.
    test::clickItem(h.find<QQuickItem>("header_history_button"));
    EXPECT_FALSE(DesktopAgentSidebar::instance().visible());
    test::clickItem(h.find<QQuickItem>("header_history_button"));
    EXPECT_TRUE(DesktopAgentSidebar::instance().visible());

    // In the dock it opens the history: newest first, the open thread marked.
    QMetaObject::invokeMethod(h.find<QObject>("agentChatPane"), "showHistory");
    ASSERT_TRUE(waitUntil([&] { return shown(h.find<QQuickItem>("hist_" + tripId)); })) << h.errors().join('\n').toStdString();
    // The grocery thread was started five minutes after the trip thread and is the one SetUp left
    // open, so it is row 0 on both counts.
    ASSERT_EQ(chat->history()->rowList().count(), 2);
    EXPECT_EQ(chat->history()->rowList().at(0).threadId, listId);
    EXPECT_TRUE(chat->history()->rowList().at(0).open);
    EXPECT_FALSE(chat->history()->rowList().at(1).open);
    h.savePng("agent_chat_history.png");

    test::clickItem(h.find<QQuickItem>("hist_" + tripId));
    // The controller switches the thread and the page switches its main area; both are waited for,
    // since one may be done before the other.
    ASSERT_TRUE(waitUntil([&] { return controller->currentConversationId() == tripId && chat->mainArea() == "thread"; }));
    EXPECT_FALSE(shown(h.find<QQuickItem>("history_popup")));

    test::clickItem(h.find<QQuickItem>("header_new_chat_button"));
    ASSERT_TRUE(waitUntil([&] { return chat->mainArea() == "start"; }));
}

// A request from another screen (a post from a story) starts its own thread: the open one
// keeps only its own messages.
TEST_F(AgentChatThreads, ARequestFromAnotherScreenStartsAThreadOfItsOwn) {
    // Without a later clock the new thread could get the id of the grocery thread, and the
    // comparisons below would mean nothing.
    advance(std::chrono::minutes(5));
    product.modelReply(ModelEvents().text("Three beats to choose from.").done());
    runTask(controller->submitInNewConversation(QStringLiteral("Make a post from my story")));
    settle();
    const QString postId = controller->currentConversationId();
    EXPECT_FALSE(postId.isEmpty());
    EXPECT_NE(postId, listId);
    EXPECT_NE(postId, tripId);
    // No page is loaded in this test, so these are still the controller's own ids, and storage is
    // asked with them.
    const auto list = runTask(AgentChatStorageService::loadConversation(listId));
    ASSERT_TRUE(list.has_value());
    for (const AgentChatMessage &m : list->messages) EXPECT_FALSE(m.content.contains("Make a post")) << "the open thread is left as it was";
    const auto post = runTask(AgentChatStorageService::loadConversation(postId));
    ASSERT_TRUE(post.has_value());
    // Fatal on purpose: first() may not be called on an empty list.
    ASSERT_FALSE(post->messages.isEmpty());
    EXPECT_EQ(post->messages.first().content, "Make a post from my story");
}

// A page of one: the older thread comes with "Load older", which waits while it loads and
// goes once nothing older is left.
TEST_F(AgentChatThreads, OlderThreadsComeAPageAtATime) {
    test::QmlHarness h;
    QObject *root = load(h);
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *threads = root->findChild<DesktopAgentThreads *>();
    // The page's own first load must be over before the page size changes, so that its result
    // can't arrive after the reload below.
    ASSERT_TRUE(waitUntil([&] { return !threads->loading(); }));
    EXPECT_FALSE(threads->hasMore()) << "both threads fit a page of thirty";
    // With two threads stored, a page of one holds the newer thread and leaves one over, which is
    // what makes hasMore() true.
    threads->pageSize = 1;
    threads->load(true);
    // The list still held two rows when the reload was asked for, so the count is part of the
    // condition and not only the loading flag.
    ASSERT_TRUE(waitUntil([&] { return !threads->loading() && threads->threads().count() == 1; }));
    EXPECT_EQ(threads->threads().rows().at(0).id, listId);
    ASSERT_TRUE(threads->hasMore());

    auto *older = h.find<QQuickItem>("agentLoadOlder");
    // The lookup is repeated inside the wait, because the button's item may only come into being
    // once there is more to load.
    ASSERT_TRUE(waitUntil([&] { return shown(older = h.find<QQuickItem>("agentLoadOlder")); }));
    EXPECT_EQ(older->property("label").toString(), "Load older");
    // What the button said each time the paging changed.
    QStringList said;
    // The label is read inside the slot, at the moment of the change; after the wait below,
    // "Loading…" would already be gone.
    QObject::connect(threads, &DesktopAgentThreads::pagingChanged, [&] {
        said << older->property("label").toString() + (older->property("clickable").toBool() ? "" : " (disabled)");
        if (threads->loadingMore()) threads->loadMore();  // a second ask while the page loads is dropped
    });
    threads->loadMore();

    ASSERT_TRUE(waitUntil([&] { return !threads->loadingMore(); }));
    ASSERT_FALSE(said.isEmpty());
    EXPECT_EQ(said.first(), "Loading… (disabled)");
    // Two rows and not three: the repeated asks from the slot did not add the older thread again.
    ASSERT_EQ(threads->threads().count(), 2);
    EXPECT_EQ(threads->threads().rows().at(1).id, tripId);
    EXPECT_FALSE(threads->hasMore());
    EXPECT_FALSE(shown(h.find<QQuickItem>("agentLoadOlder")));
}

TEST_F(AgentChatThreads, RenameAndDeleteFromTheSidebar) {
    test::QmlHarness h;
    QObject *root = load(h);
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    DesktopAgentChat *chat = root->findChild<DesktopAgentChat *>();
    QStringList toasts;
    // Collected from the start, so the list shows both that the steps while signed in raise no
    // error and that the last one raises exactly one.
    QObject::connect(chat, &DesktopAgentChat::errorToast, [&toasts](const QString &m) { toasts << m; });
    // This pointer is used until the trip thread's delete dialog opens, so the row's item must
    // survive a rename and not be rebuilt for the new title.
    auto *row = h.find<QQuickItem>("agentThread_" + tripId);
    ASSERT_NE(row, nullptr);
    const QString oldTitle = storedTitle(tripId);

    // Same name with spaces around it: nothing changes.
    test::clickItem(row->findChild<QQuickItem *>("agentThreadRename"));
    QQuickItem *field = nullptr;
    // The dialog is opened twice in this test, so the field is looked up through current() each
    // time and never reused from the earlier opening.
    ASSERT_TRUE(waitUntil([&] { return shown(field = current(h, "rename_field")); }));
    EXPECT_EQ(field->property("text").toString(), oldTitle);
    // The whole title is selected, so typing replaces it.
    EXPECT_EQ(field->property("selectedText").toString(), oldTitle);
    field->setProperty("text", "  " + oldTitle + " ");
    press(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !shown(h.find<QQuickItem>("rename_popup")); }));
    EXPECT_EQ(storedTitle(tripId), oldTitle);

    test::clickItem(row->findChild<QQuickItem *>("agentThreadRename"));
    ASSERT_TRUE(waitUntil([&] { return shown(field = current(h, "rename_field")); }));
    field->setProperty("text", QStringLiteral("Trip to Lisbon"));
    h.savePng("agent_chat_rename.png");
    press(field, Qt::Key_Return);
    // Both keys are delivered before the event loop runs again, so the field still exists for the
    // second one even though the first has answered the dialog.
    press(field, Qt::Key_Enter);  // a held key answers once
    ASSERT_TRUE(waitUntil([&] { return storedTitle(tripId) == "Trip to Lisbon"; }));
    ASSERT_TRUE(waitUntil([&] {
        auto *title = row->findChild<QQuickItem *>("agentThreadTitle");
        return title && title->property("text").toString() == "Trip to Lisbon";
    }));
    chat->refreshHistory();
    EXPECT_TRUE(waitUntil([&] { return chat->threadTitle(tripId) == "Trip to Lisbon"; })) << chat->threadTitle(tripId).toStdString();

    // Cancel keeps the thread; Delete takes it out of the list, the open thread too.
    test::clickItem(row->findChild<QQuickItem *>("agentThreadDelete"));
    QQuickItem *question = nullptr;
    ASSERT_TRUE(waitUntil([&] { return shown(question = current(h, "delete_question")); }));
    EXPECT_EQ(question->property("text").toString(), "Delete “Trip to Lisbon”?");
    test::clickItem(h.find<QQuickItem>("delete_cancel"));
    ASSERT_TRUE(waitUntil([&] { return !shown(h.find<QQuickItem>("delete_popup")); }));
    EXPECT_NE(h.find<QQuickItem>("agentThread_" + tripId), nullptr);

    // The grocery thread is the open one here, so deleting it must also take the page back to its
    // start area.
    test::clickItem(h.find<QQuickItem>("agentThread_" + listId)->findChild<QQuickItem *>("agentThreadDelete"));
    ASSERT_TRUE(waitUntil([&] { return shown(current(h, "delete_confirm")); }));
    test::clickItem(current(h, "delete_confirm"));
    ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("agentThread_" + listId) == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return chat->mainArea() == "start"; }));
    // The second argument is what comes back when the thread has no title to give, so "none" shows
    // that it is gone from the history as well.
    EXPECT_EQ(chat->threadTitle(listId, "none"), "none");
    EXPECT_TRUE(toasts.isEmpty());

    // Signed out, the controller refuses: the person hears it.
    signOut();
    runTask(chat->renameThreadNow(tripId, "Trip to Lisbon", QStringLiteral("Porto")));
    EXPECT_EQ(toasts, QStringList{"Couldn't rename that chat. Try again."});
}

// The pause row and the refusal card show once the turn stops streaming, pause first.
TEST_F(AgentChatThreads, APausedOrRefusedTurnShowsItsRowsInTheTail) {
    test::QmlHarness h;
    QObject *root = load(h);
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    DesktopAgentChat *chat = root->findChild<DesktopAgentChat *>();
    // The baseline: with no paused or refused turn the rows stay hidden, so what appears later is
    // due to the events.
    EXPECT_FALSE(shown(h.find<QQuickItem>("tail_guards")));

    auto full = std::make_shared<FullResponseEvent>();
    full->text = QStringLiteral("Working through it");
    // The count ends up in the sentence checked below: 12 here reads as "Stopped after 12 rounds".
    full->brake = Json{{"reason", "rounds"}, {"count", 12}};
    full->insufficientCredits = Json{{"error", "insufficient_credits"}, {"message", "Need 3 credits"},
                                     {"suggestion", {{"model", "small-1"}, {"label", "Small"}}}};
    // The events go straight to the controller's handler, so no model reply is involved. The done
    // event must follow, because the rows wait for the end of streaming.
    controller->_handleStreamEvent(full);
    controller->_handleStreamEvent(std::make_shared<DoneEvent>());
    settle();
    ASSERT_TRUE(waitUntil([&] { return shown(h.find<QQuickItem>("brake_continue")); })) << h.errors().join('\n').toStdString();
    EXPECT_EQ(h.find<QQuickItem>("brake_continue_line")->property("text").toString(),
              "Stopped after 12 rounds so it would not run on.");
    ASSERT_TRUE(shown(h.find<QQuickItem>("credit_refusal")));
    ASSERT_NE(chat->creditRefusalCard(), nullptr);
    // Positions are only settled once the page has been laid out. In scene coordinates y grows
    // downwards, so the smaller y is the upper row.
    ASSERT_TRUE(h.waitForFrames(2));
    EXPECT_LT(h.find<QQuickItem>("brake_continue")->mapToScene({0, 0}).y(),
              h.find<QQuickItem>("credit_refusal")->mapToScene({0, 0}).y());
    h.savePng("agent_chat_guards.png");
}

} // namespace

// The item of that name drawn inside under.
QQuickItem *drawnIn(QQuickItem *under, const QString &name) {
    // Searches depth first through childItems(), the tree of what is drawn, whereas findChild()
    // follows QObject ownership, which can differ for items made by QML. Null in gives null out,
    // so lookups can be nested.
    if (!under) return nullptr;
    for (QQuickItem *child : under->childItems()) {
        if (child->objectName() == name) return child;
        if (QQuickItem *found = drawnIn(child, name)) return found;
    }
    return nullptr;
}

TEST_F(AgentChatThreads, TheWaitingChipNarrowsTheHistoryAndMarksTheChatThatWaits) {
    test::QmlHarness h;
    QObject *root = load(h);
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    DesktopAgentChat *chat = root->findChild<DesktopAgentChat *>();
    // One minute before the fixture's clock: 60'000'000 microseconds are 60 seconds.
    const QString at = *Loop::_iso(platform::Timestamp::fromMicros(clock->now().micros() - 60'000'000));
    // Written after load(), so conversation_id carries the stored form of the id and matches the
    // row in the history.
    admin.set(QStringLiteral("users/u1/loops/lp_1"),
              platform::cloud::CloudMap::fromJson({{"text", "x"}, {"conversation_id", tripId.toStdString()},
                                                   {"run", {{"status", "needs_input"}, {"needs_kind", "question"}, {"asked_at", at.toStdString()}}}}));

    QMetaObject::invokeMethod(h.find<QObject>("agentChatPane"), "showHistory");
    ASSERT_TRUE(waitUntil([&] { return shown(h.find<QQuickItem>("hist_" + tripId)); })) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([] { return ChatActivityState::waitingChats() == 1; })) << "the dialog's chip and marks hold the light";
    QQuickItem *trip = h.find<QQuickItem>("hist_" + tripId);
    ASSERT_TRUE(waitUntil([&] { return shown(drawnIn(trip, "chatActivityMark_waiting")); }));
    QQuickItem *chip = drawnIn(h.find<QQuickItem>("history_header_foot"), "chatsWaitingChip");
    ASSERT_TRUE(shown(chip));
    h.savePng("agent_chat_history_waiting.png");

    test::clickItem(drawnIn(chip, "chatsWaitingChipText"));
    ASSERT_TRUE(waitUntil([&] { return chat->history()->rowList().count() == 1; }));
    EXPECT_EQ(chat->history()->rowList().at(0).threadId, tripId) << "only the chat that waits";

    // When it stops waiting the chip goes, the filter with it, and every chat is listed again.
    admin.merge(QStringLiteral("users/u1/loops/lp_1"), platform::cloud::CloudMap::fromJson({{"run", {{"status", "running"}}}}));
    // The count going from one back to two, without another click on the chip, shows that the
    // filter let go by itself.
    ASSERT_TRUE(waitUntil([&] { return chat->history()->rowList().count() == 2; }));
    EXPECT_TRUE(waitUntil([] { return !ChatsWaitingFilter::instance().on(); }));
    EXPECT_FALSE(shown(chip));
    // The filter and the light are single instances that outlive this test, so both are put back
    // for whichever test runs next.
    ChatsWaitingFilter::instance().setOn(false);
    ActivityLight::instance().stop();
}
