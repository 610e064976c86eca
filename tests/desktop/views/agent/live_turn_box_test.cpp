#include <gtest/gtest.h>

#include <QEventLoop>
#include <QQuickItem>
#include <QTimer>

#include "common/app_fonts.h"
#include "desktop/views/agent/desktop_agent_chat.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/search_agent/search_agent_drawer_state.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "services/chat/agent_chat_conversation.h"
#include "services/chat/agent_chat_message.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {

class LiveTurnBox : public test::SignedInCloudTest {
protected:
    std::shared_ptr<SearchAgentController> controller;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        controller = std::make_shared<SearchAgentController>();
        controller->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        platform::Registry::instance().put(controller);
        settle();
    }

    // A thread whose last message is the person's, with its turn under way.
    void startTurn() {
        AgentChatMessage person;
        person.id = QStringLiteral("m1");
        person.role = QStringLiteral("user");
        person.content = QStringLiteral("Find tomorrow's sunrise and make a picture of it");
        person.timestamp = platform::Timestamp::fromMicros(1'700'000'000'000'000);
        AgentChatConversation thread;
        thread.id = QStringLiteral("chat_1");
        thread.title = QStringLiteral("Sunrise");
        thread.messages = {person};
        controller->setCurrentConversation(thread);
        controller->bindableIsLoading().setValue(true);
        controller->bindableIsStreaming().setValue(true);
    }
    // New events of the running turn reach the controller as the stream hands them over.
    void stream(const char *newEvents, const QString &text) {
        controller->bindableStreamingText().setValue(text);
        for (const AnswerEngineEventPtr &e : SearchAgentDrawerState::convertStoredEvents(Json::parse(newEvents)))
            controller->_handleStreamEvent(e);
        settle();
    }
    static void wait(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

QString shotPath(const QString &name) {
    const QString dir = qEnvironmentVariable("QH_SHOT_DIR");
    return dir.isEmpty() ? name : dir + u'/' + name;
}

// The page's running turn is the turn box of the controller's live events: the waiting line
// first, then the steps, the words and a picture in the making; opening the log holds while
// more events stream in, and the box goes once the answer is stored in the thread.
TEST_F(LiveTurnBox, ThePagesRunningTurnDrawsTheLiveEventsAndKeepsAnOpenedLog) {
    AppFonts::loadApplicationFonts();
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 900}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    startTurn();
    settle();
    ASSERT_TRUE(h.waitForFrames(1));
    ASSERT_NE(h.find<QQuickItem>("running_turn"), nullptr);
    EXPECT_NE(h.find<QQuickItem>("activity_shimmer"), nullptr);

    stream(R"([{"type": "tool_call", "tool_name": "web_search", "status": "running", "execution_id": "w1",
                "arguments": {"query": "sunrise tomorrow"}}])",
           QString());
    ASSERT_TRUE(h.waitForFrames(1));
    auto *log = h.find<QQuickItem>("turn_activity_log");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(h.find<QQuickItem>("activity_shimmer"), nullptr);
    test::clickItem(h.find<QQuickItem>("activity_row"));
    ASSERT_TRUE(log->property("expanded").toBool());

    stream(R"([{"type": "tool_call", "tool_name": "web_search", "status": "completed", "execution_id": "w1",
                "arguments": {"query": "sunrise tomorrow"}, "result_preview": "06:12"},
               {"type": "tool_call", "tool_name": "generate_image", "status": "running", "execution_id": "img1",
                "arguments": {"aspect_ratio": "16:9", "prompt": "harbour at sunrise"}}])",
           QStringLiteral("Sunrise is at 06:12.\n\nMaking your picture \u2013 it will appear here."));
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_EQ(h.find<QQuickItem>("turn_activity_log"), log);
    EXPECT_TRUE(log->property("expanded").toBool());
    ASSERT_NE(h.find<QQuickItem>("image_placeholder"), nullptr);
    auto *text = h.find<QQuickItem>("running_text");
    ASSERT_NE(text, nullptr);
    // Once a picture is on its way its status line is not repeated in the words.
    EXPECT_EQ(text->property("text").toString(), "Sunrise is at 06:12.");
    wait(600);
    EXPECT_TRUE(h.savePng(shotPath("turnbox_live_turn.png")));

    // The answer is stored: the thread draws it, the running turn goes.
    AgentChatConversation thread = *controller->currentConversation();
    AgentChatMessage answer;
    answer.id = QStringLiteral("m2");
    answer.role = QStringLiteral("assistant");
    answer.content = QStringLiteral("Sunrise is at 06:12.");
    answer.timestamp = platform::Timestamp::fromMicros(1'700'000'060'000'000);
    answer.streamingEvents = QList<Json>{Json{{"type", "text_segment"}, {"content", "Sunrise is at 06:12."}}};
    thread.messages << answer;
    controller->bindableIsStreaming().setValue(false);
    controller->bindableIsLoading().setValue(false);
    controller->setCurrentConversation(thread);
    settle();
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_EQ(h.find<QQuickItem>("running_turn"), nullptr);
    EXPECT_NE(h.find<QQuickItem>("turn_text"), nullptr);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

} // namespace
