/*
 * Gives chat controller tests a signed-in user, a registered controller and one open thread, with
 * builders for tool calls and threads. A test feeds in events or writes server documents with
 * serverSet(), then reads the outcome from the controller's live turn through step() and cards().
 * SetUp signs in before it builds the controller, and a fixture that overrides it must call it in
 * turn. The thread is owned by "u1", the same id that signs in.
 */
#pragma once
#include <gtest/gtest.h>
#include <memory>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/cloud/db/cloud_map.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/tool_call_event.h"
#include "services/chat/agent_chat_storage_service.h"
#include "signed_in_cloud.h"

namespace qh::test {

// A signed-in chat controller with one stored thread open whose reply holds no events yet.
class MediaChatTest : public SignedInCloudTest {
protected:
    std::shared_ptr<SearchAgentController> chat;
    AgentChatConversation thread;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        chat = std::make_shared<SearchAgentController>();
        // The probe answers false at once, so no result depends on the network of the machine that
        // runs the tests.
        chat->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        platform::Registry::instance().put(chat);
        thread = makeThread(QStringLiteral("chat_8600000000001"), QStringLiteral("Beach day"), {});
        chat->setCurrentConversation(thread);
    }

    // Only builds the thread; a test that needs it in the store passes it to storeThread().
    static AgentChatConversation makeThread(const QString &id, const QString &title, QList<Json> replyEvents) {
        AgentChatConversation t;
        t.id = id;
        t.title = title;
        t.userId = QStringLiteral("u1");
        t.createdAt = t.updatedAt = platform::now();
        AgentChatMessage ask = AgentChatConversation::createMessage("make it", id, std::nullopt, "user");
        AgentChatMessage reply = AgentChatConversation::createMessage("On it.", id, std::nullopt, "assistant");
        // Keeps the two message ids apart even if createMessage() gives both the same one.
        reply.id += "1";
        // With no events the field stays as createMessage() left it, instead of holding an empty
        // list.
        if (!replyEvents.isEmpty()) reply.streamingEvents = replyEvents;
        t.messages = {ask, reply};
        return t;
    }

    // The JSON form of a call as a stored reply holds it, while call() builds the live event
    // object.
    static Json storedCall(const QString &executionId, const QString &tool, const QString &status) {
        return Json{{"type", "tool_call"},
                    {"tool_name", tool.toStdString()},
                    {"status", status.toStdString()},
                    {"result_preview", "started"},
                    {"execution_id", executionId.toStdString()}};
    }

    static std::shared_ptr<ToolCallEvent> call(const QString &tool, const QString &status, const QString &preview,
                                               const QString &executionId) {
        auto c = std::make_shared<ToolCallEvent>();
        c->toolName = tool;
        c->status = status;
        c->resultPreview = preview;
        c->executionId = executionId;
        return c;
    }

    // The live step of an execution; null when none.
    const ToolCallEvent *step(const QString &executionId) const {
        // The first match wins. The pointer is borrowed from the live turn, so use it before the
        // turn drops or replaces that event.
        for (const auto &e : chat->liveTurn()->streamingEvents())
            if (auto c = e->as<ToolCallEvent>(); c && c->executionId == executionId) return c;
        return nullptr;
    }
    // In the order of the turn's events, and borrowed from them just like the result of step().
    QList<const MediaGeneratedEvent *> cards() const {
        QList<const MediaGeneratedEvent *> out;
        for (const auto &e : chat->liveTurn()->streamingEvents())
            if (auto m = e->as<MediaGeneratedEvent>()) out.append(m);
        return out;
    }

    void serverSet(const QString &path, const Json &data) { admin.set(path, platform::cloud::CloudMap::fromJson(data)); }

    // Advances in watchdog-sized steps so that every tick's work runs.
    void advanceSeconds(int seconds) {
        // 50 seconds become steps of 20, 20 and 10; zero or less does not move the clock.
        for (int left = seconds; left > 0; left -= 20) advance(std::chrono::seconds(std::min(left, 20)));
    }

    void storeThread(const AgentChatConversation &t) {
        // A failed ASSERT leaves this helper only, so the calling test runs on after it.
        ASSERT_TRUE(runTask(AgentChatStorageService::saveConversation(t)).ok);
    }
    std::optional<AgentChatConversation> stored(const QString &id) {
        // Without this the load could be answered from the cache and would not show what was
        // really saved.
        AgentChatStorageService::forgetCachedConversation(id);
        return runTask(AgentChatStorageService::loadConversation(id));
    }
};

} // namespace qh::test
