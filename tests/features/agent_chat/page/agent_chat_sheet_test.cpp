/*
 * Checks the agent chat sheet from two sides. The first two tests call SearchAgentDrawer's static
 * functions directly, with hooks standing in for opening a sheet and loading a thread. The others
 * load SearchAgentSheet.qml in a harness, then drive it with pointer input or watch what it sends
 * to the test server and writes into the controller's current thread. Server replies are set up
 * before the QML loads, because loading is what sets off the request.
 */
#include <gtest/gtest.h>
#include "registered.h"

#include <QQuickItem>

#include "features/agent_chat/controller/search_agent_controller.h"
#include "core/chat/analysis_chat_context.h"
#include "features/agent_chat/search_agent_drawer.h"
#include "platform/async/result_slot.h"
#include "platform/cloud/db/cloud_json.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "services/activity/user_activity_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::runTask;
using test::waitUntil;

namespace {

// Signs in as u1 before each test and puts a fresh controller into the process-wide registry. The
// tests never pass it to the QML, so the last one can read the thread through this member only
// because the sheet works on the registered instance.
class AgentChatSheet : public test::SignedInCloudTest {
protected:
    std::shared_ptr<SearchAgentController> controller;
    void SetUp() override {
        signIn(QStringLiteral("u1"));
        controller = std::make_shared<SearchAgentController>();
        // A fixed answer of false keeps the result independent of the network of the machine
        // running the tests.
        controller->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        platform::Registry::instance().put(controller);
        settle();
    }
};

TEST_F(AgentChatSheet, OneSheetAtATimeAndOnlyItsOwnCloseClearsTheFlag) {
    QList<SearchAgentDrawer::Options> opened;
    QStringList handed;
    // Stands for the sheet being on screen: the openSheet hook waits on this slot, so the drawer
    // counts as open until the test sets a value.
    auto closing = std::make_shared<platform::ResultSlot<bool>>();
    const test::Registered<SearchAgentDrawer::Hooks> hooks(std::make_shared<SearchAgentDrawer::Hooks>(SearchAgentDrawer::Hooks{.loadConversation = [&](const QString &id) { handed << id; },
                                 .openSheet = [&](const SearchAgentDrawer::Options &o) -> QCoro::Task<> {
                                     opened << o;
                                     // The local copy lives in the coroutine frame and keeps the
                                     // slot alive while the hook is suspended, whatever happens to
                                     // the variable captured by reference.
                                     auto slot = closing;
                                     co_await slot->take();
                                 }}));
    SearchAgentDrawer::show({.initialQuery = "hello"});
    settle();
    EXPECT_TRUE(SearchAgentDrawer::isOpen());
    ASSERT_EQ(opened.size(), 1);
    // The opening is recorded in the person's usage of the day, with the query's length.
    settle();
    const auto usage = admin.read("users/u1/usage/" + UserActivityService::dayKey());
    ASSERT_TRUE(usage);
    const Json day = platform::cloud::toJson(*usage);
    // Collects the query length of each matching activity, so one comparison checks both that
    // there is exactly one record and that its length is 5, for "hello".
    Json initiated = Json::array();
    for (const Json &a : day.value("activities", Json::array()))
        if (a.value("action", "") == "agent_chat_initiated") initiated.push_back(a.value("query_length", 0));
    EXPECT_EQ(initiated, Json::array({5})) << day.dump();

    // While it is open a second call only hands on a thread id.
    SearchAgentDrawer::show({.initialQuery = "again"});
    // An id of blanks counts as no id and is not handed on; the next call shows that a real id is
    // trimmed, " chat_7 " arriving as "chat_7".
    SearchAgentDrawer::show({.initialConversationId = "   "});
    SearchAgentDrawer::show({.initialConversationId = " chat_7 "});
    settle();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(handed, QStringList{"chat_7"});

    // Lets the first openSheet coroutine finish, which is what clears the open flag; the show
    // after it can then open a second sheet.
    closing->setValue(true);
    settle();
    EXPECT_FALSE(SearchAgentDrawer::isOpen());
    SearchAgentDrawer::show({});
    settle();
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(AgentChatSheet, ADragDownPastAQuarterOrAFlingCloses) {
    struct Case {
        double dragged, height, velocity;
        bool closes;
    };
    // A quarter of 800 is 200, so 201 closes without any speed while 150 does not. A short drag of
    // 40 closes at speed 900 but not at 300. With no drag, or one upwards, even a high speed
    // leaves the sheet open.
    const Case cases[] = {{0, 800, 5000, false}, {150, 800, 0, false}, {201, 800, 0, true},
                          {40, 800, 900, true},  {40, 800, 300, false}, {-50, 800, 2000, false}};
    for (const Case &c : cases)
        EXPECT_EQ(SearchAgentDrawer::closesOnRelease(c.dragged, c.height, c.velocity), c.closes) << c.dragged << " " << c.velocity;
}

// The sheet itself: a short drag springs back, a long one asks to close.
TEST_F(AgentChatSheet, TheSheetFollowsTheDragOfItsHandle) {
    test::QmlHarness h;
    QObject *root = h.load("SearchAgentSheet.qml", {{"width", 900}, {"height", 800}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(h.waitForFrames(1));
    const auto closes = [&] { return root->property("closeRequests").toInt(); };
    auto *handle = h.find<QQuickItem>("sheet_handle");
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(h.find<QQuickItem>("chat_composer"), nullptr);
    QWindow *w = handle->window();
    // Taken once, in scene coordinates, while the sheet is at rest. The handle moves with the
    // sheet, so a point read during a drag would shift under the pointer.
    const QPoint top = handle->mapToScene({handle->width() / 2, handle->height() / 2}).toPoint();

    // Drags the handle down in ten steps, with a frame between them so the sheet can follow, and
    // returns how far the body had moved. For 100 the steps land at 10, 20 and so on up to 100.
    const auto drag = [&](int distance) {
        test::move(w, top);
        test::press(w, top);
        for (int step = 1; step <= 10; ++step) {
            test::move(w, top + QPoint(0, distance * step / 10), true);
            h.waitForFrames(1);
        }
        // Read before the release, since a short drag springs back afterwards.
        const double shown = h.find<QQuickItem>("sheet_body")->y();
        test::release(w, top + QPoint(0, distance));
        settle();
        return shown;
    };
    EXPECT_GT(drag(100), 50);
    EXPECT_EQ(closes(), 0);
    // The second drag starts from the point measured at rest, so the body has to be back at 0
    // first.
    EXPECT_TRUE(waitUntil([&] { return h.find<QQuickItem>("sheet_body")->y() == 0; }));
    // 400 is half the height of 800, well past a quarter. The counter runs over both drags, so 1
    // means that only this one asked to close.
    drag(400);
    EXPECT_EQ(closes(), 1);

}


// A sheet about one journal analysis: its title on the start screen, questions about the entry.
TEST_F(AgentChatSheet, ASheetAboutAnAnalysisAsksForQuestionsAboutIt) {
    server.on("POST", "/api/journal-questions/generate-analysis-questions")
        .replyJson(200, Json{{"questions", {"Why did the walk help?", "What steadies you?"}}});
    AnalysisChatContext context;
    context.entryText = "Slept well.";
    context.analysis = "Rest shows.";
    context.title = "Night";
    test::QmlHarness h;
    QObject *root = h.load("SearchAgentSheet.qml", {{"width", 900},
                                                    {"height", 800},
                                                    {"contextTitle", "Questions about \"Night\""},
                                                    {"analysisContext", QString::fromUtf8(dumpJson(context.toJson()))}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    // Stops the test here if no request arrives, because calling first() on an empty list is not
    // allowed.
    ASSERT_TRUE(waitUntil([&] { return !server.requestsTo("POST", "/api/journal-questions/generate-analysis-questions").isEmpty(); }));
    const Json sent = server.requestsTo("POST", "/api/journal-questions/generate-analysis-questions").first().json();
    EXPECT_EQ(sent["journal_entry"], "Slept well.");
    EXPECT_EQ(sent["title"], "Night");
    // The item is looked up again on each poll, as it may not exist until the questions have
    // arrived.
    ASSERT_TRUE(waitUntil([&] {
        auto *first = h.find<QQuickItem>("starter_text_0");
        return first && first->property("text").toString() == "Why did the walk help?";
    }));
    EXPECT_EQ(h.find<QQuickItem>("start_title")->property("text").toString(), "Questions about \"Night\"");
}

// A question asked from the analysis chat goes into the thread that holds the entry and its
// analysis, so the turn's history carries them; the questions loaded for the entry do not
// close that thread under it.
TEST_F(AgentChatSheet, AQuestionAboutAnAnalysisIsAskedInTheThreadThatHoldsTheEntry) {
    server.on("POST", "/api/journal-questions/generate-analysis-questions").replyJson(200, Json{{"questions", {"Why?"}}});
    AnalysisChatContext context;
    context.entryText = "Slept badly again.";
    context.analysis = "Rest is short.";
    context.title = "Night";
    test::QmlHarness h;
    // The two initial messages repeat the entry and the analysis, and should become the first two
    // turns of the thread, ahead of the query.
    QObject *root = h.load("SearchAgentSheet.qml", {{"width", 900},
                                                    {"height", 800},
                                                    {"contextTitle", "Questions about \"Night\""},
                                                    {"analysisContext", QString::fromUtf8(dumpJson(context.toJson()))},
                                                    {"initialUserMessage", "Slept badly again."},
                                                    {"initialAssistantMessage", "Rest is short."},
                                                    {"initialQuery", "How can I rest more this week?"}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] {
        // There may be no current thread yet while the sheet starts up, hence the null check
        // before its messages are read.
        const auto &thread = controller->currentConversation();
        return thread && !thread->messages.isEmpty() && thread->messages.last().content == "How can I rest more this week?";
    })) << "the question never reached a thread";
    QStringList turns;
    for (const AgentChatMessage &m : controller->currentConversation()->messages) turns << m.role + ": " + m.content;
    // At least three, not exactly three, so an answer added after the question does not fail the
    // test; only the first three turns are compared.
    ASSERT_GE(turns.size(), 3);
    EXPECT_EQ(turns.mid(0, 3), (QStringList{"user: Slept badly again.", "assistant: Rest is short.", "user: How can I rest more this week?"}));
}

} // namespace
