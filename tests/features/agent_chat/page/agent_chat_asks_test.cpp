/*
 * Runs agent turns against a scripted model and follows an ask from the tool call to the person's
 * answer and back to the model. The outcome is checked at both ends: the file on disk, and the
 * tool message that the second model call carried. Some tests press the buttons in the real view,
 * one works on the objects behind it, and the last sets up a conversation by hand to check which
 * asks the thread shows. The fixture's controller is put in the registry before any of these are
 * made, since they are not handed one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQuickItem>

#include "features/agent_chat/controller/thread_rules.h"
#include "features/requests/contract_words.h"
#include "features/agent_chat/page/desktop_agent_chat.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/turn/steps/thread_approvals_view.h"
#include "platform/json_fields.h"
#include "services/chat/agent_chat_conversation.h"
#include "pointer_input.h"
#include "product_server_stand_in.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::ModelEvents;
using test::runTask;
using test::waitUntil;

namespace {

// A real turn through the desktop agent over the fake model proxy: the model asks to delete a
// file outside the person's folder, the device tools put the ask to the person and wait.
class AgentChatAsks : public test::SignedInCloudTest {
protected:
    test::ProductServerStandIn product{server};
    std::shared_ptr<SearchAgentController> controller;
    QString target;

    void SetUp() override {
        test::installContractWords();
        signIn(QStringLiteral("u1"));
        controller = std::make_shared<SearchAgentController>();
        // The probe is replaced by one that returns false at once, so a turn doesn't depend on the
        // state of the machine's network.
        controller->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        platform::Registry::instance().put(controller);
        const QString desktop = QDir::homePath() + QStringLiteral("/Desktop");
        QDir().mkpath(desktop);
        target = desktop + QStringLiteral("/old-notes.txt");
        // SetUp runs before each test, so the file is there again even after a test that had it
        // deleted.
        QFile f(target);
        f.open(QIODevice::WriteOnly);
        f.write("draft");
        f.close();
        settle();
    }
    void TearDown() override { server.release(); }

    // One turn takes two model calls. The first is answered with the request to delete the file,
    // the second, made once the tool has its result, with the closing "Done.".
    void scriptDeleteTurn() {
        product.modelRoute()
            .stream(ModelEvents()
                        .toolCall(QStringLiteral("c1"), "file_op", Json{{"action", "delete"}, {"path", target.toStdString()}})
                        .done()
                        .stream())
            .stream(ModelEvents().text("Done.").done().stream());
    }

    // What the model was told the tool did, from the second model call.
    QString toolResultSent() const {
        const auto calls = server.requestsTo("POST", test::ProductServerStandIn::InferencePath);
        // With fewer than two calls no tool result has gone out yet, and the empty string says so.
        // The second call carries the result only in a thread of a single tool turn, as
        // scriptDeleteTurn sets up.
        if (calls.size() < 2) return {};
        const Json body = parseJson(calls[1].body);
        for (const Json &m : body["messages"])
            if (json::string(m, "role") == "tool") return json::text(m, "content");
        return {};
    }

    // An item can exist while hidden, so finding it is not enough. Null stands for both missing
    // and hidden, which lets the result serve directly as a condition to wait on.
    QQuickItem *visibleItem(test::QmlHarness &h, const QString &name) {
        auto *item = h.find<QQuickItem>(name);
        return item && item->isVisible() ? item : nullptr;
    }

    // Both flags have to be down. A turn that is waiting for the person's answer doesn't count as
    // over.
    bool turnOver() const { return !controller->liveTurn()->isLoading() && !controller->liveTurn()->isStreaming(); }
};

TEST_F(AgentChatAsks, AnAskOfTheRunningTurnIsAnsweredFromTheThreadAndTheToolRuns) {
    scriptDeleteTurn();
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    settle();
    h.find<QQuickItem>("composer_field")->setProperty("text", QStringLiteral("clear old notes off my desktop"));
    // A frame passes between setting the text and the tap, so that the composer can take up the
    // new words before its send button is pressed.
    ASSERT_TRUE(h.waitForFrames(1));
    test::clickItem(h.find<QQuickItem>("composer_send"));

    QQuickItem *allow = nullptr;
    // The condition also stores the item it finds, so the pointer is ready for use once the wait
    // succeeds.
    ASSERT_TRUE(waitUntil([&] { return (allow = visibleItem(h, "approval_allow")) != nullptr; }))
        << h.errors().join('\n').toStdString();
    EXPECT_FALSE(turnOver());
    // The ask is on screen and the file still exists: nothing is deleted ahead of the answer.
    EXPECT_TRUE(QFile::exists(target));
    auto *question = h.find<QQuickItem>("approval_question");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->property("text").toString(), "Delete a file?");
    EXPECT_EQ(allow->property("text").toString(), "Delete");
    // The card is in view above the composer, not cut off under it.
    auto *composer = h.find<QQuickItem>("chat_composer");
    ASSERT_NE(composer, nullptr);
    // Scrolling may take several frames, so the position is waited for. Scene y grows downwards,
    // so the button is clear of the composer when its bottom edge is no greater than the
    // composer's top.
    ASSERT_TRUE(waitUntil([&] {
        return allow->mapToScene(QPointF(0, allow->height())).y() <= composer->mapToScene(QPointF(0, 0)).y();
    })) << allow->mapToScene(QPointF(0, allow->height())).y() << " below " << composer->mapToScene(QPointF(0, 0)).y();
    // Nothing braked this turn.
    EXPECT_EQ(visibleItem(h, "brake_continue"), nullptr);
    h.savePng("agent_chat_device_ask.png");

    test::clickItem(allow);
    // Two messages are the person's and the reply; the tool call adds none of its own. The end of
    // the turn is waited for together with the stored reply, which the next lines read.
    ASSERT_TRUE(waitUntil([&] { return turnOver() && controller->currentConversation()->messages.size() == 2; }));
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(controller->currentConversation()->messages.last().content, "Done.");
    EXPECT_FALSE(toolResultSent().isEmpty());
    EXPECT_FALSE(toolResultSent().contains("denied"));
    // Once the reply is stored, the answered ask stays in the turn, settled...
    QQuickItem *settled = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (settled = visibleItem(h, "turn_asks_1")) != nullptr; }));
    EXPECT_EQ(settled->property("count").toInt(), 1);
    EXPECT_EQ(visibleItem(h, "approval_allow"), nullptr);
    // ...between the turn's steps and its reply: the answer came before the words.
    QQuickItem *reply = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (reply = visibleItem(h, "turn_text")) != nullptr; }));
    // The bottom of the settled asks may touch the top of the reply but not pass it.
    EXPECT_LE(settled->mapToScene(QPointF(0, settled->height())).y(), reply->mapToScene(QPointF(0, 0)).y());
    h.savePng("agent_chat_settled_ask.png");
}

// Deep in a long thread, the card of the running turn's ask comes into view above the composer.
TEST_F(AgentChatAsks, ANewAskOfALongThreadIsScrolledIntoView) {
    QStringList lines;
    // Each line becomes a paragraph of its own when joined with blank lines, and sixty of them are
    // more than a view 760 high can show.
    for (int i = 1; i <= 60; ++i) lines << QStringLiteral("Line %1 of a long answer.").arg(i);
    // The replies are scripted for both turns: one call for the long story, then two for the
    // delete, the tool call and the closing words.
    product.modelRoute()
        .stream(ModelEvents().text(lines.join("\n\n")).done().stream())
        .stream(ModelEvents()
                    .toolCall(QStringLiteral("c1"), "file_op", Json{{"action", "delete"}, {"path", target.toStdString()}})
                    .done()
                    .stream())
        .stream(ModelEvents().text("Done.").done().stream());
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 760}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    settle();
    // A failed ASSERT in here leaves only the lambda, not the test; the waits that follow each
    // send then fail in their turn.
    auto send = [&](const QString &words) {
        h.find<QQuickItem>("composer_field")->setProperty("text", words);
        ASSERT_TRUE(h.waitForFrames(1));
        test::clickItem(h.find<QQuickItem>("composer_send"));
    };
    send(QStringLiteral("tell me a long story"));
    // The conversation is checked for null first, because the wait starts before the first message
    // is sure to have made one.
    ASSERT_TRUE(waitUntil([&] { return turnOver() && controller->currentConversation() &&
                                       controller->currentConversation()->messages.size() == 2; }));
    send(QStringLiteral("clear old notes off my desktop"));
    QQuickItem *allow = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (allow = visibleItem(h, "approval_allow")) != nullptr; }))
        << h.errors().join('\n').toStdString();
    auto *composer = h.find<QQuickItem>("chat_composer");
    ASSERT_NE(composer, nullptr);
    const bool inView = waitUntil([&] {
        const qreal bottom = allow->mapToScene(QPointF(0, allow->height())).y();
        // Being above the composer is not enough, as a card scrolled off the top would be too. The
        // bottom edge must also be below the window's top, at y greater than 0.
        return bottom <= composer->mapToScene(QPointF(0, 0)).y() && bottom > 0;
    });
    EXPECT_TRUE(inView) << allow->mapToScene(QPointF(0, allow->height())).y() << " vs composer at "
                        << composer->mapToScene(QPointF(0, 0)).y();
    test::clickItem(allow);
    ASSERT_TRUE(waitUntil([&] { return turnOver(); }));
}

TEST_F(AgentChatAsks, DenyKeepsTheFileAndTellsTheModel) {
    scriptDeleteTurn();
    // No QML here: the chat and the asks view are wired together by hand, the thread and the start
    // of the open turn being passed from one to the other.
    DesktopAgentChat chat;
    controller->submit(QStringLiteral("clear old notes off my desktop"));
    ThreadApprovalsView asks;
    asks.setLiveTurnHere(true);
    asks.open();
    ASSERT_TRUE(waitUntil([&] {
        // Set again on every try, because the thread and its open turn only take shape while the
        // submitted message is being processed.
        asks.setThreadId(chat.askThreadId());
        asks.setAfter(chat.openTurnStart());
        return asks.count() == 1 && chat.showOpenTurnAsks();
    }));
    RequestCardController *card = asks.card(asks.cards().at(0).cardKey);
    ASSERT_NE(card, nullptr);
    QStringList values;
    for (const QVariant &b : card->buttons()) values << b.toMap().value("value").toString();
    // The comparison covers the order of the buttons as well as their values.
    EXPECT_EQ(values, (QStringList{"allow", "deny", "always"}));
    card->pressValue("deny");
    // Denying doesn't cut the turn short: the tool reports the refusal, the model gets its second
    // call, and only then is the turn over.
    ASSERT_TRUE(waitUntil([&] { return turnOver(); }));
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(toolResultSent().contains("denied")) << toolResultSent().toStdString();
    // The settled ask stays in the thread as answered.
    ASSERT_TRUE(waitUntil([&] { return asks.count() == 1 && card->settled(); }));
}

// Where the tail draws the thread's asks: the open turn from the person's last message, and
// waiting asks from before the first loaded message while older ones are not loaded.
TEST_F(AgentChatAsks, TheTailsAskWindowsFollowTheThread) {
    // Times are seconds after a fixed base, turned into microseconds, so at(20) lies ten seconds
    // after at(10) whenever the test is run.
    const auto at = [](qint64 seconds) { return platform::Timestamp::fromMicros(1'700'000'000'000'000 + seconds * 1'000'000); };
    const auto message = [](const QString &id, const QString &role, platform::Timestamp when) {
        AgentChatMessage m;
        m.id = id;
        m.role = role;
        m.content = id;
        m.timestamp = when;
        return m;
    };
    AgentChatConversation thread;
    thread.id = QStringLiteral("chat_1");
    thread.userId = QStringLiteral("u1");
    thread.messages = {message("p1", "user", at(0)), message("a1", "assistant", at(10)), message("p2", "user", at(20))};
    controller->setCurrentConversation(thread);
    DesktopAgentChat chat;
    EXPECT_EQ(chat.askThreadId(), "chat_1");
    // The last message is the person's, with no reply after it, so the turn is open and starts at
    // that message, at(20).
    EXPECT_TRUE(chat.showOpenTurnAsks());
    EXPECT_EQ(chat.openTurnStart().toDateTime(), at(20).toDateTime());
    EXPECT_FALSE(chat.showOlderAsks());
    EXPECT_TRUE(chat.olderAsksBefore().isNull());
    // Long unanswered, and nothing runs for it anywhere.
    EXPECT_TRUE(chat.showUnanswered());

    // Only the flag changes, not the messages. The older asks now show, bounded by the first
    // loaded message, at(0).
    controller->bindableHasOlderMessages().setValue(true);
    EXPECT_TRUE(chat.showOlderAsks());
    EXPECT_EQ(chat.olderAsksBefore().toDateTime(), at(0).toDateTime());

    // A reply after the person's message closes the turn. The start still reads at(20), as it
    // follows the person's last message and not the last message of the thread.
    thread.messages << message("a2", "assistant", at(30));
    controller->setCurrentConversation(thread);
    EXPECT_FALSE(chat.showOpenTurnAsks());
    EXPECT_FALSE(chat.showUnanswered());
    EXPECT_EQ(chat.openTurnStart().toDateTime(), at(20).toDateTime());

    // A thread being opened is the one whose asks show.
    controller->markOpening(QStringLiteral("chat_9"));
    // The conversation set above is still chat_1, so the id of the thread being opened takes
    // precedence over the one already loaded.
    EXPECT_TRUE(qh::thread_rules::isSameThread(chat.askThreadId(), QStringLiteral("chat_9"))) << chat.askThreadId().toStdString();
}

} // namespace
