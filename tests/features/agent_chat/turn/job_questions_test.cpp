/*
 * Seeds loop documents for a signed-in user and checks which of them a ThreadJobQuestionsView
 * turns into gate cards, and in what order. Documents go in through the admin handle, the
 * ActivityLight passes the waiting runs on, and the view filters them by thread. Changes in the
 * store arrive asynchronously, so the test waits on count() before it reads the model.
 */
#include <gtest/gtest.h>

#include "signed_in_cloud.h"

#include "features/loops/board/activity_light.h"
#include "services/loops/model/loop.h"
#include "features/agent_chat/turn/steps/thread_job_questions_view.h"
#include "platform/cloud/db/cloud_json.h"

using namespace qh;
using platform::cloud::CloudMap;

namespace {

// Questions of background runs that write into the open thread, from the light's live feed of
// waiting runs, one gate card each.
class JobQuestions : public test::SignedInCloudTest {
protected:
    ActivityLight light{nullptr};
    void SetUp() override { signIn(QStringLiteral("u1")); }
    // A derived destructor body runs before the base fixture is torn down, so the light stops
    // while the signed-in cloud still exists.
    ~JobQuestions() override { light.stop(); }

    void storeCard(const QString &id, const char *conversation, Json run) {
        Json doc = {{"text", "x"}, {"run", std::move(run)}};
        if (conversation) doc["conversation_id"] = conversation;
        admin.set(QStringLiteral("users/u1/loops/") + id, CloudMap::fromJson(doc));
    }
    static Json asking(const char *needs, const char *question, const char *asked) {
        return {{"status", "needs_input"}, {"needs_kind", "question"}, {"needs", needs}, {"question_id", question},
                {"asked_at", asked}};
    }
    // Roles are addressed by number: Qt::UserRole + 1 is the key and + 2 the card controller, so
    // reordering the model's roles breaks these tests.
    static QStringList keysOf(ThreadJobQuestionsView &view) {
        QStringList keys;
        auto *model = view.cardsModel();
        for (int i = 0; i < model->rowCount(); ++i) keys << model->data(model->index(i), Qt::UserRole + 1).toString();
        return keys;
    }
};

TEST_F(JobQuestions, TheOpenThreadsWaitingRunsBecomeGateCardsOldestFirst) {
    // The later question is stored first, yet 09:00 must come before 10:00. lp_other is the oldest
    // at 08:00 but belongs to chat_9, and lp_busy asks nothing.
    storeCard("lp_late", "chat_1", asking("Which colour?", "q2", "2026-03-01T10:00:00Z"));
    storeCard("lp_early", "chat_1", asking("Post it now?", "q1", "2026-03-01T09:00:00Z"));
    storeCard("lp_other", "chat_9", asking("Elsewhere", "q3", "2026-03-01T08:00:00Z"));
    storeCard("lp_busy", "chat_1", {{"status", "running"}});

    ThreadJobQuestionsView view;
    view.setThreadId(QStringLiteral("chat_1"));
    view.classBegin();
    view.setLight(&light);
    view.componentComplete();
    ASSERT_TRUE(test::waitUntil([&] { return view.count() == 2; }));
    EXPECT_EQ(keysOf(view), (QStringList{"job_question_lp_early", "job_question_lp_late"}));
    auto *first = view.cardsModel()->data(view.cardsModel()->index(0), Qt::UserRole + 2).value<AgentFlowGateCardController *>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QString::fromStdString(first->event().value("brief", "")), "Post it now?");
    EXPECT_EQ(QString::fromStdString(first->event().value("question_id", "")), "q1");

    // A question the thread already shows is not drawn twice; an answered run drops out.
    view.setDrawn({QStringLiteral("lp_early")});
    EXPECT_EQ(keysOf(view), QStringList{"job_question_lp_late"});
    // lp_late is the one card left here, so its run leaving needs_input must bring the count to
    // zero.
    admin.merge("users/u1/loops/lp_late", CloudMap::fromJson({{"run", {{"status", "running"}}}}));
    ASSERT_TRUE(test::waitUntil([&] { return view.count() == 0; }));
}

} // namespace
