/*
 * Installs the app's request hooks for a signed-in user and checks that request code reaches the
 * right data through them. Answers are followed out to the fake server, where the recorded request
 * is examined; wording and limits are read from the contract tables. The last test goes the other
 * way: it stores a chat thread, serves a pending event and checks that the two are joined.
 */
#include <gtest/gtest.h>

#include "app/app_bindings.h"
#include "features/requests/request_answers.h"
#include "features/requests/request_contract.h"
#include "services/activity/action_required_service.h"
#include "services/ai/video_delivery.h"
#include "services/chat/agent_chat_conversation.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/thread_load.h"
#include "signed_in_cloud.h"

using namespace qh;
using qh::test::runTask;

namespace {

class RequestHooksTest : public test::SignedInCloudTest {
protected:
    void SetUp() override {
        signIn("ada");
        AppBindings::installRequestHooks();
    }
};

TEST_F(RequestHooksTest, RequestsReadTheContractTables) {
    EXPECT_EQ(RequestContract::word("review"), "Review");
    EXPECT_EQ(RequestContract::requestKindLabel("approval"), "Needs your OK");
    EXPECT_EQ(RequestContract::cardWords("device_install")->no, "Don't install");
    // The 1 passed in differs from the expected 300, so an echo of the argument would fail.
    EXPECT_EQ(RequestContract::limit("deviceAskLapseSeconds", 1), 300);
}

TEST_F(RequestHooksTest, AnEventAnswerReachesTheRespondEndpoint) {
    server.on("POST", "/api/v1/notifications/action-required/respond").replyJson(200, Json{{"success", true}});
    RequestModel r;
    r.source = RequestSource::event;
    r.kind = RequestKind::approval;
    r.needsEventId = QStringLiteral("ev1");
    EXPECT_TRUE(runTask(RequestAnswers::send(r, RequestButton{"once", "Do it"}, QStringLiteral("new words"))));
    const auto sent = server.requestsTo("POST", "/api/v1/notifications/action-required/respond");
    ASSERT_EQ(sent.size(), 1);
    // The text is compared whole, so field order counts and an extra field fails. The button's id
    // "once" becomes the widget's value, while the approval itself is sent as the decision
    // "approve".
    EXPECT_EQ(sent[0].json().dump(),
              R"({"event_id":"ev1","decision":"approve","widget_response":{"value":"once"},"edited_text":"new words"})");
}

TEST_F(RequestHooksTest, ARunAnswerReachesTheLoop) {
    server.on("POST", "/api/v1/loops/{id}/answer").replyJson(200, Json{{"resumed", true}});
    RequestModel r;
    r.source = RequestSource::run;
    r.kind = RequestKind::question;
    // The space makes the id need escaping in the path; the server must see it decoded as "lp 1"
    // again.
    r.sourceId = QStringLiteral("lp 1");
    EXPECT_TRUE(runTask(RequestAnswers::send(r, RequestButton{"b", "Blue"})));
    const auto sent = server.requestsTo("POST", "/api/v1/loops/{id}/answer");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].params.value("id"), "lp 1");
    // A run gets the button's label "Blue" as its text, not the id "b".
    EXPECT_EQ(sent[0].json()["text"], "Blue");
}

TEST_F(RequestHooksTest, TheAppsOwnStorageLinksAreOursEverywhere) {
    // Built from the test project's own storage, so the check doesn't depend on a fixed host name.
    const QString link = project.storage().publicUrlFor(QStringLiteral("videos/a.mp4"));
    EXPECT_TRUE(VideoDelivery::isOurStorageUrl(link));
    EXPECT_FALSE(VideoDelivery::isOurStorageUrl("https://elsewhere.example/videos/a.mp4"));
}

TEST_F(RequestHooksTest, PendingReviewsFindTheirMediaInStoredThreads) {
    AgentChatConversation t;
    t.id = QStringLiteral("chat_1765000000001");
    t.title = QStringLiteral("Clip");
    t.userId = QStringLiteral("ada");
    t.createdAt = t.updatedAt = platform::now();
    ChatMediaAttachment clip;
    clip.type = QStringLiteral("video");
    clip.url = QStringLiteral("https://media.example/clip.mp4");
    clip.thumbnailUrl = QStringLiteral("https://media.example/clip.png");
    // This id ties the clip to the event served below, whose reviewId is also "rev1".
    clip.metadata = Json{{"review_id", "rev1"}};
    // A long thread: the clip is in its newest message, past the first page.
    for (int i = 0; i < 40; ++i) {
        // Even numbers are the user's messages and odd ones the assistant's, so m0 is the user's
        // and m39 the assistant's.
        AgentChatMessage m = AgentChatConversation::createMessage(QStringLiteral("m%1").arg(i), t.id, std::nullopt,
                                                                  i % 2 ? "assistant" : "user");
        m.id = t.id + QStringLiteral("_msg_%1").arg(i);
        // The added i milliseconds give messages made within the same instant distinct, rising
        // times. The clip's message adds 40, after the loop's last 39, and so is the newest.
        m.timestamp = platform::Timestamp::fromMillis(platform::now().millis() + i);
        t.messages << m;
    }
    AgentChatMessage made = AgentChatConversation::createMessage("Here it is", t.id, std::nullopt, "assistant", QList{clip});
    made.id = t.id + QStringLiteral("_msg_40");
    made.timestamp = platform::Timestamp::fromMillis(platform::now().millis() + 40);
    t.messages << made;
    ASSERT_TRUE(runTask(AgentChatStorageService::saveConversation(t)).ok);
    // The thread must already count as changed here, or the same check at the end would prove
    // nothing about the scan.
    ASSERT_TRUE(runTask(ThreadLoad::threadChangedSinceRead(t.id, "ada")));

    // The event carries no media and calls itself an approval. The preview type, address and
    // thumbnail expected below can therefore only come from the stored clip.
    const Json events{{"events", Json::array({Json{{"eventId", "e1"}, {"reviewId", "rev1"}, {"widgetType", "approval"}}})}};
    server.on("GET", "/api/v1/notifications/action-required/ada").replyJson(200, events);
    const auto items = runTask(ActionRequiredService::getPendingEvents());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1);
    EXPECT_EQ((*items)[0].widgetType, ActionWidgetType::mediaPreview);
    EXPECT_EQ((*items)[0].widgetConfig.mediaUrl, "https://media.example/clip.mp4");
    EXPECT_EQ((*items)[0].widgetConfig.mediaType, "video");
    EXPECT_EQ((*items)[0].widgetConfig.thumbnailUrl, "https://media.example/clip.png");
    // The scan is no read of the chat's: the open thread still sees the change as unread.
    EXPECT_TRUE(runTask(ThreadLoad::threadChangedSinceRead(t.id, "ada")));
}

} // namespace
