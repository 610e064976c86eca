#include <gtest/gtest.h>

#include "app/app_bindings.h"
#include "features/requests/request_answers.h"
#include "features/requests/request_contract.h"
#include "services/ai/video_delivery.h"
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
    EXPECT_EQ(sent[0].json().dump(),
              R"({"event_id":"ev1","decision":"approve","widget_response":{"value":"once"},"edited_text":"new words"})");
}

TEST_F(RequestHooksTest, ARunAnswerReachesTheLoop) {
    server.on("POST", "/api/v1/loops/{id}/answer").replyJson(200, Json{{"resumed", true}});
    RequestModel r;
    r.source = RequestSource::run;
    r.kind = RequestKind::question;
    r.sourceId = QStringLiteral("lp 1");
    EXPECT_TRUE(runTask(RequestAnswers::send(r, RequestButton{"b", "Blue"})));
    const auto sent = server.requestsTo("POST", "/api/v1/loops/{id}/answer");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].params.value("id"), "lp 1");
    EXPECT_EQ(sent[0].json()["text"], "Blue");
}

TEST_F(RequestHooksTest, TheAppsOwnStorageLinksAreOursEverywhere) {
    const QString link = project.storage().publicUrlFor(QStringLiteral("videos/a.mp4"));
    EXPECT_TRUE(VideoDelivery::isOurStorageUrl(link));
    EXPECT_FALSE(VideoDelivery::isOurStorageUrl("https://elsewhere.example/videos/a.mp4"));
}

} // namespace
