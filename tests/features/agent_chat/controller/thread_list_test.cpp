/*
 * Checks the list of chat threads and the paging of an open thread, from plain rules up to the QML
 * view. The merge and reply-place tests call pure functions on small message lists. The ThreadList
 * tests save threads through the storage service in a signed-in test cloud, then call start(),
 * which registers the controller and waits for its history, before they open, rename, delete or
 * page. The last paging tests also show the thread in ThreadMessageList.qml, where the view itself
 * must ask for older pages.
 */
#include <gtest/gtest.h>

#include "base/cloud/app_cloud.h"
#include "cloud_admin.h"
#include "stream_server.h"
#include "temp_home.h"
#include <QQuickWindow>
#include "features/agent_chat/thread/thread_rows_model.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/thread_edits.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::runTask;
using C = SearchAgentController;

namespace {

AgentChatMessage at(const QString &id, const QString &content = QStringLiteral("x")) {
    AgentChatMessage m;
    m.id = id;
    m.role = QStringLiteral("user");
    m.content = content;
    return m;
}

// Keeps the order of the list, so the comparisons check where messages stand as well as which ones
// are present.
QStringList idsOf(const QList<AgentChatMessage> &list) {
    QStringList out;
    for (const auto &m : list) out << m.id;
    return out;
}

// An empty page leaves the local list as it is. Otherwise the page is taken in its own order, and
// of the local messages only those with a stored id below the page's lowest one stay in front of
// it.
TEST(MergeServerPage, TheStoredPageReplacesWhatItCovers) {
    EXPECT_EQ(idsOf(qh::thread_rules::mergeServerPage({at("a")}, {})), QStringList{"a"});
    // The page's lowest slot is m000001, so m000000 stays, the local m000001 is replaced, and
    // "local", which has no stored id, is dropped.
    EXPECT_EQ(idsOf(qh::thread_rules::mergeServerPage({at("m000000"), at("m000001"), at("local")}, {at("m000001"), at("m000002")})),
              (QStringList{"m000000", "m000001", "m000002"}));
    // Local messages without stored ids give way to their stored versions.
    EXPECT_EQ(idsOf(qh::thread_rules::mergeServerPage({at("chat_1_msg_1"), at("chat_1_msg_2")}, {at("m000000"), at("m000001")})),
              (QStringList{"m000000", "m000001"}));
    // A page that does not open with its lowest slot still covers the slots above that one.
    EXPECT_EQ(idsOf(qh::thread_rules::mergeServerPage({at("m000000"), at("m000001"), at("m000002")},
                                                       {at("m000002"), at("m000001"), at("m000003")})),
              (QStringList{"m000000", "m000002", "m000001", "m000003"}));
}

// The running turn's reply stays with its prompt: words another computer added after the prompt
// (its message, its reply) are never written over, and the reply goes before them.
TEST(ReplyPlace, TheTurnsReplyStaysWithItsPrompt) {
    // Builds an assistant message that names the prompt it answers. An empty name leaves the
    // metadata out, which stands for a reply whose prompt is not known.
    const auto reply = [](const QString &id, const char *to) {
        AgentChatMessage m = at(id);
        m.role = QStringLiteral("assistant");
        if (*to) m.metadata = Json{{"replyToClientId", to}};
        return m;
    };
    struct Case {
        const char *name;
        QList<AgentChatMessage> messages;
        const char *prompt;
        // replyAt is the index of the turn's existing reply, or -1 when there is none. insertAt is
        // where a new reply would go and matters only in that second case.
        qsizetype replyAt, insertAt;
    };
    // In the third row p is at 0, q at 1 and s at 2: s answers q, so p has no reply yet and its
    // reply goes in at 1, ahead of q. In the fifth row no message has the id "p", but the reply's
    // replyToClientId still matches it. In the last row neither a prompt nor a reply matches, so
    // the place is the end of the list, 2.
    const QList<Case> cases{
        {"first reply of the turn", {at("p")}, "p", -1, 1},
        {"its reply already made", {at("p"), reply("r", "p")}, "p", 1, 2},
        {"another computer's words came after the prompt", {at("p"), at("q"), reply("s", "q")}, "p", -1, 1},
        {"its reply before the other computer's", {at("p"), reply("r", "p"), at("q"), reply("s", "q")}, "p", 1, 4},
        {"the stored copy of its reply, prompt under a stored id", {at("m000001"), reply("m000002", "p")}, "p", 1, 2},
        {"no prompt known: the last reply", {at("a"), reply("r", "")}, "", 1, 2},
        {"no prompt known: another turn's reply is not taken", {at("a"), reply("r", "q")}, "p", -1, 2},
    };
    for (const Case &c : cases) {
        const thread_rules::ReplyPlace place = thread_rules::replyPlaceFor(c.messages, QString::fromLatin1(c.prompt));
        EXPECT_EQ(place.replyAt, c.replyAt) << c.name;
        // For the rows that find a reply, the insertAt in the table is not compared.
        if (place.replyAt < 0) EXPECT_EQ(place.insertAt, c.insertAt) << c.name;
    }
}

class ThreadList : public test::SignedInCloudTest {
protected:
    // Shared because start() also puts the controller into the registry.
    std::shared_ptr<SearchAgentController> chat;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        chat = std::make_shared<SearchAgentController>();
        // Answers false straight away, so no test depends on the real state of the network.
        chat->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
    }
    AgentChatConversation saveThread(int n, int messages = 1) {
        AgentChatConversation t;
        // Pads the number to two digits so that ids have equal length: 1 gives chat_8700000000001
        // and 10 gives chat_8700000000010.
        t.id = QStringLiteral("chat_87000000000%1").arg(n, 2, 10, QLatin1Char('0'));
        t.title = QStringLiteral("Thread %1").arg(n);
        t.userId = QStringLiteral("u1");
        t.createdAt = t.updatedAt = platform::now();
        for (int i = 0; i < messages; ++i) {
            AgentChatMessage m = AgentChatConversation::createMessage(QStringLiteral("m%1").arg(i), t.id, std::nullopt,
                                                                      i % 2 ? "assistant" : "user");
            // Replaces the id that createMessage gave with a predictable one. The timestamps below
            // are one millisecond apart, so messages made in the same instant still have a
            // definite order.
            m.id = t.id + QStringLiteral("_msg_%1").arg(i);
            m.timestamp = platform::Timestamp::fromMillis(platform::now().millis() + i);
            t.messages.append(m);
        }
        EXPECT_TRUE(runTask(AgentChatStorageService::saveConversation(t)).ok);
        // Gives the next saved thread a later time. The tests rely on this, as the list is
        // expected with the newest thread first.
        advance(std::chrono::seconds(1));
        return t;
    }
    void start() {
        // Drops what saving left in the cache before the controller loads, so the history has to
        // come from the store.
        AgentChatStorageService::clearCache();
        platform::Registry::instance().put(chat);
        ASSERT_TRUE(test::waitUntil([&] { return !chat->isLoadingHistory(); }));
        settle();
    }
    // Forty turns stored, the chat started and the thread opened on its newest page.
    void openFortyTurns();
};

TEST_F(ThreadList, TenThreadsFitOnePageAndAnEleventhOffersMore) {
    for (int i = 0; i < 10; ++i) saveThread(i);
    start();
    EXPECT_EQ(chat->chatHistory().size(), 10);
    EXPECT_FALSE(chat->hasMoreHistory());

    saveThread(10);
    // The eleventh thread was saved through the storage service and not by the controller, so the
    // list is reloaded here. It still holds ten rows, now led by the newest, and the oldest has
    // moved to the next page.
    runTask(chat->loadChatHistory(true));
    EXPECT_EQ(chat->chatHistory().size(), 10);
    EXPECT_TRUE(chat->hasMoreHistory());
    EXPECT_EQ(chat->chatHistory().first().title, "Thread 10");

    runTask(chat->loadMoreChatHistory());
    EXPECT_EQ(chat->chatHistory().size(), 11);
    EXPECT_FALSE(chat->hasMoreHistory());
}

TEST_F(ThreadList, RenameAndDeleteChangeTheListAtOnce) {
    const AgentChatConversation a = saveThread(1);
    const AgentChatConversation b = saveThread(2);
    start();
    // A title of spaces only is refused, and the call reports false.
    EXPECT_FALSE(runTask(chat->renameConversation(a, "   ")));
    const QString longTitle(250, QLatin1Char('t'));
    EXPECT_TRUE(runTask(chat->renameConversation(a, longTitle)));
    // Thread a is the older of the two and is still in the last row after the rename, so renaming
    // did not move it up. The list shows all 250 characters, while the stored title is cut to 200.
    EXPECT_EQ(chat->chatHistory()[chat->chatHistory().size() - 1].title, longTitle);
    const auto stored = runTask(ThreadEdits::conversationRef(a.id, "u1").get());
    EXPECT_EQ(stored.data().value(QStringLiteral("title")).toString().size(), 200);

    runTask(chat->loadConversation(b.id));
    ASSERT_TRUE(chat->currentConversation());
    EXPECT_TRUE(runTask(chat->deleteConversation(b)));
    EXPECT_FALSE(chat->currentConversation());  // the open thread went: a new chat
    EXPECT_EQ(chat->chatHistory().size(), 1);
}

// On the computer whose rename or delete lost to a change made later on another one, the rows show
// what stayed once the server answered, as the snackbar says; before, they kept the losing change.
TEST_F(ThreadList, ARenameOrDeleteThatGaveWayToALaterChangeElsewhereShowsWhatStayed) {
    // A server of its own: it keeps the later change of each field.
    test::StreamServer streams(test::TempHome::current()->path() + QStringLiteral("/streams"));
    // Stands for this computer, with its own local store, while changes made through far reach the
    // same server as if from another computer. The threads are saved after setDb, so they go
    // through this database.
    platform::cloud::CloudDb here(test::TempHome::current()->path() + QStringLiteral("/here"), streams.settingsFor("u1"));
    test::CloudAdmin far(streams.db(), here);
    AppCloud::setDb(&here);
    const AgentChatConversation a = saveThread(1);
    const AgentChatConversation b = saveThread(2);
    // Both threads must have reached the server before the link is cut, or the other computer
    // would have nothing to change.
    ASSERT_TRUE(test::settleStream(here));
    start();
    // An empty result means that the thread is not listed, which is how the test tells a deleted
    // row from a renamed one.
    const auto titleOf = [&](const QString &id) -> std::optional<QString> {
        for (const AgentChatConversation &t : chat->chatHistory())
            if (t.id == id) return t.title;
        return std::nullopt;
    };
    far.goOffline();
    // QCoro tasks start running when they are called, so both edits are under way here without
    // being awaited. They are kept and awaited only once the link is back; meanwhile the list must
    // already show them.
    QCoro::Task<bool> renaming = chat->renameConversation(a, "Mine, offline");
    QCoro::Task<bool> deleting = chat->deleteConversation(b);
    EXPECT_EQ(titleOf(a.id), "Mine, offline");
    EXPECT_FALSE(titleOf(b.id));

    // Makes the other computer's changes the later ones, which is what lets them win over the
    // rename and the delete.
    advance(std::chrono::seconds(30));
    far.update(ThreadEdits::conversationRef(a.id, "u1").path(), {{"title", "Theirs, later"}});
    far.update(ThreadEdits::conversationRef(b.id, "u1").path(), {{"title", "Kept elsewhere"}});
    far.goOnline();
    // The rename reports success even though its title gave way, so the list is what shows the
    // outcome.
    EXPECT_TRUE(runTask(std::move(renaming)));
    runTask(std::move(deleting));
    EXPECT_EQ(titleOf(a.id), "Theirs, later");
    EXPECT_EQ(titleOf(b.id), "Kept elsewhere") << "the delete gave way: the thread is listed again";
    // The order matters: the registry lets go of the controller and pending work settles while the
    // local database still exists. Only then does AppCloud go back to the fixture's database,
    // before this one is destroyed at the end of the test.
    platform::Registry::instance().clear();
    settle();
    AppCloud::setDb(&db);
}

TEST_F(ThreadList, OlderMessagesComeInFrontOfTheOpenThread) {
    const AgentChatConversation t = saveThread(3, 30);
    start();
    runTask(chat->loadConversation(t.id));
    ASSERT_TRUE(chat->currentConversation());
    const qsizetype shown = chat->currentConversation()->messages.size();
    // Opening must load only part of the 30 messages, or there would be no older page to test.
    ASSERT_LT(shown, 30);
    EXPECT_TRUE(chat->hasOlderMessages());
    // The person scrolled the thread up: the older page keeps the place they read.
    EndHoldingPosition view;
    chat->attachThreadPosition(&view);
    view.userScroll();
    // Copied before the load, because the older page puts other messages in front. The anchor must
    // name this message, so the view can keep it in place.
    const QString firstBefore = chat->currentConversation()->messages.first().id;
    runTask(chat->loadOlderMessages());
    EXPECT_EQ(chat->currentConversation()->messages.size(), 30);
    EXPECT_EQ(chat->olderPageAnchorId(), firstBefore);
    EXPECT_FALSE(chat->hasOlderMessages());
    EXPECT_FALSE(chat->isLoadingOlderMessages());
}

// A stored thread of `turns` turns, each reply with its tool calls.
AgentChatConversation longThread(int turns) {
    AgentChatConversation t;
    t.id = QStringLiteral("chat_8700000000050");
    t.title = QStringLiteral("Long");
    t.userId = QStringLiteral("u1");
    t.createdAt = t.updatedAt = platform::now();
    for (int turn = 1; turn <= turns; ++turn) {
        AgentChatMessage asked = AgentChatConversation::createMessage(QStringLiteral("question %1").arg(turn), t.id, std::nullopt, "user");
        asked.id = t.id + QStringLiteral("_msg_%1a").arg(turn);
        // Spaces turns ten milliseconds apart with the reply one after its question: turn 3 gets
        // +30 and +31. Sorted by time, each answer therefore follows its own question.
        asked.timestamp = platform::Timestamp::fromMillis(platform::now().millis() + turn * 10);
        AgentChatMessage reply = AgentChatConversation::createMessage(QStringLiteral("answer %1").arg(turn), t.id, std::nullopt, "assistant");
        reply.id = t.id + QStringLiteral("_msg_%1b").arg(turn);
        reply.timestamp = platform::Timestamp::fromMillis(platform::now().millis() + turn * 10 + 1);
        reply.streamingEvents = QList<Json>{
            Json{{"type", "tool_call"}, {"tool_name", "search"}, {"execution_id", QStringLiteral("e%1").arg(turn).toStdString()},
                 {"status", "completed"}, {"result_preview", "3 hits"}},
            Json{{"type", "text_segment"}, {"content", QStringLiteral("answer %1").arg(turn).toStdString()}}};
        t.messages << asked << reply;
    }
    return t;
}

// The texts longThread(turns) holds from oldest to newest. Comparing with this list exposes a
// missing, doubled or misplaced page.
QStringList turnTexts(int turns) {
    QStringList out;
    for (int turn = 1; turn <= turns; ++turn) out << QStringLiteral("question %1").arg(turn) << QStringLiteral("answer %1").arg(turn);
    return out;
}

// The open thread's rows in a thread view, as the chat page feeds and shows them.
struct ShownThread {
    // Declared before the harness, so it is destroyed after it and the view does not outlive the
    // model it reads.
    ThreadRowsModel model;
    test::QmlHarness h;
    QObject *root = nullptr;

    ShownThread(SearchAgentController &chat, int height) {
        // Rebuilds all rows from the open conversation, so a thread must be open before this
        // object is made. It runs once before the view loads and again on each conversation
        // change; the model is the context object, so the connection ends with it.
        const auto feed = [this, &chat] {
            QList<ChatRowMessage> rows;
            for (const AgentChatMessage &m : chat.currentConversation()->messages) {
                ChatRowMessage row;
                row.id = m.id;
                row.role = m.role;
                row.content = m.content;
                rows << row;
            }
            model.setMessages(rows, chat.hasOlderMessages());
        };
        feed();
        QObject::connect(&chat, &SearchAgentController::currentConversationChanged, &model, feed);
        root = h.load("ThreadMessageList.qml", {{"thread", QVariant::fromValue(&model)},
                                                {"threadState", QVariant::fromValue<QObject *>(chat.thread())},
                                                {"width", 600},
                                                {"height", height}});
    }
};

void ThreadList::openFortyTurns() {
    ASSERT_TRUE(runTask(AgentChatStorageService::saveConversation(longThread(40))).ok);
    advance(std::chrono::seconds(1));
    start();
    runTask(chat->loadConversation(QStringLiteral("chat_8700000000050")));
    ASSERT_TRUE(chat->currentConversation());
    // Forty turns are 80 messages. Fewer must be loaded at first, or the tests that follow would
    // have nothing left to page in.
    ASSERT_LT(chat->currentConversation()->messages.size(), 80);
}

QStringList contentsOf(const SearchAgentController &chat) {
    QStringList shown;
    for (const AgentChatMessage &m : chat.currentConversation()->messages) shown << m.content;
    return shown;
}

// Forty turns reopened: the thread view asks for the page before its oldest message whenever
// the person scrolls near it, until every message is there.
TEST_F(ThreadList, EveryTurnOfALongThreadIsReachedByScrollingUp) {
    openFortyTurns();
    // An ASSERT inside openFortyTurns() returns only from that method, so the test has to stop
    // itself here.
    ASSERT_FALSE(HasFatalFailure());

    ShownThread view(*chat, 500);
    ASSERT_NE(view.root, nullptr) << view.h.errors().join('\n').toStdString();
    // The cap of 20 makes a thread that never runs out of pages end in a failed comparison and not
    // in an endless loop.
    for (int scroll = 0; scroll < 20 && chat->hasOlderMessages(); ++scroll) {
        const qsizetype before = chat->currentConversation()->messages.size();
        // The top is originY and not 0, because a list view's origin can move when rows are added
        // in front.
        view.root->setProperty("contentY", view.root->property("originY"));  // the person scrolls to the top
        ASSERT_TRUE(test::waitUntil([&] { return chat->currentConversation()->messages.size() > before || !chat->hasOlderMessages(); }))
            << "the view asked for no older page at " << before << " messages";
        // Lets the view lay out the new rows, so that the next scroll starts from the new top.
        ASSERT_TRUE(view.h.waitForFrames(1));
    }
    EXPECT_EQ(contentsOf(*chat), turnTexts(40));
    EXPECT_TRUE(view.h.errors().isEmpty()) << view.h.errors().join('\n').toStdString();
}

// A view taller than the pages loaded so far keeps asking for the one before, page after page,
// with nobody scrolling, until it is full or the thread has no older page.
TEST_F(ThreadList, AThreadThatDoesNotFillTheViewLoadsItsOlderPagesByItself) {
    openFortyTurns();
    ASSERT_FALSE(HasFatalFailure());

    // Tall enough that the first page cannot fill it. Nothing here sets contentY, so each further
    // page has to be requested by the view on its own.
    ShownThread view(*chat, 20000);
    ASSERT_NE(view.root, nullptr) << view.h.errors().join('\n').toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return !chat->hasOlderMessages(); }))
        << "the view stopped asking at " << chat->currentConversation()->messages.size() << " messages";
    EXPECT_EQ(contentsOf(*chat), turnTexts(40));
}

// Opened without a title (a link, a notification): the thread list names it while it loads.
TEST_F(ThreadList, AThreadOpenedWithoutATitleShowsItsListTitle) {
    const AgentChatConversation t = saveThread(4);
    start();
    // The fallback title is looked up in this list, so the thread has to be there first.
    ASSERT_FALSE(chat->chatHistory().isEmpty());
    // A title of spaces only counts as none, so the list's title for this id is used. A real title
    // is trimmed and takes precedence over the list.
    chat->markOpening(t.id, QStringLiteral("  "));
    EXPECT_EQ(chat->openingTitle(), "Thread 4");
    chat->markOpening(t.id, QStringLiteral(" Given "));
    EXPECT_EQ(chat->openingTitle(), "Given");
}

} // namespace
