/*
 * Checks the marks on chats and the filter for waiting chats against cards stored in a test cloud.
 * A stored run state reaches ActivityLight once something holds it; ChatActivityState turns it
 * into a mark and a count, and ChatsWaitingFilter reduces a list of chats by it. Light and filter
 * are shared instances, so the tests have to leave them stopped and off. Changes from the cloud
 * are waited for rather than read at once.
 */
#include <gtest/gtest.h>

#include "signed_in_cloud.h"

#include "features/loops/board/activity_light.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/chat_activity_state.h"
#include "features/loops/today/chats_waiting_filter.h"
#include "platform/cloud/db/cloud_json.h"

using namespace qh;
using platform::cloud::CloudMap;

namespace {

class ChatMarks : public test::SignedInCloudTest {
protected:
    void SetUp() override { signIn(QStringLiteral("u1")); }
    // Stops the shared light so that its hold does not carry over into the next test. A derived
    // destructor runs before that of its base, so the base fixture is still whole at this point.
    ~ChatMarks() override { ActivityLight::instance().stop(); }

    // The path names the user signed in by SetUp; the two ids have to stay the same for the card
    // to be seen.
    void storeCard(const QString &id, const char *chat, Json run) {
        admin.set(QStringLiteral("users/u1/loops/") + id,
                  CloudMap::fromJson({{"text", "x"}, {"conversation_id", chat}, {"run", std::move(run)}}));
    }
    // A run waiting for an answer to a question, asked 60'000'000 microseconds, or one minute,
    // before the test clock's present time.
    Json asking() {
        const QString at = *Loop::_iso(platform::Timestamp::fromMicros(clock->now().micros() - 60'000'000));
        return {{"status", "needs_input"}, {"needs_kind", "question"}, {"asked_at", at.toStdString()}};
    }
};

} // namespace

TEST_F(ChatMarks, MarksAndTheWaitingFilterFollowTheHeldLight) {
    storeCard("lp_1", "c_a", asking());
    storeCard("lp_2", "c_b", asking());
    storeCard("lp_3", "c_c", {{"status", "failed"}});
    // The order differs from that of the stored cards, and c_x has no card at all, so the filtered
    // result shows whether the list's own order is kept.
    const QStringList chats{"c_x", "c_b", "c_c", "c_a"};
    const auto idOf = [](const QString &id) { return id; };
    ChatsWaitingFilter &filter = ChatsWaitingFilter::instance();
    filter.setOn(true);

    // Before anything holds the light: no marks, no count, every list as it was.
    EXPECT_EQ(ChatActivityState::markOf("c_a"), "");
    EXPECT_EQ(ChatActivityState::waitingChats(), 0);
    // The filter is already on here, yet it hides nothing: without a held light an empty result
    // would wrongly say that no chat is waiting.
    EXPECT_EQ(ChatsWaitingFilter::apply(chats, idOf), chats);

    ActivityLight::instance().retain();
    // The cards arrive some time after retain(), so the count is polled. lp_1 and lp_2 are asking;
    // the failed lp_3 is marked as a problem and is not counted.
    ASSERT_TRUE(test::waitUntil([] { return ChatActivityState::waitingChats() == 2; }));
    EXPECT_EQ(ChatActivityState::markOf("c_a"), "waiting");
    EXPECT_EQ(ChatActivityState::markOf("c_c"), "problem");
    EXPECT_EQ(ChatActivityState::markOf("c_x"), "");
    EXPECT_EQ(ChatsWaitingFilter::apply(chats, idOf), (QStringList{"c_b", "c_a"})) << "the waiting chats, in the list's order";
    filter.setOn(false);
    EXPECT_EQ(ChatsWaitingFilter::apply(chats, idOf), chats);

    // A run moving on is seen by the lists while the filter is on.
    filter.setOn(true);
    int listsChanged = 0;
    QObject::connect(&filter, &ChatsWaitingFilter::listsChanged, [&] { ++listsChanged; });
    // lp_2 belongs to c_b, so the count falls from 2 to 1 and c_a is the chat that remains.
    admin.merge("users/u1/loops/lp_2", CloudMap::fromJson({{"run", {{"status", "running"}}}}));
    ASSERT_TRUE(test::waitUntil([] { return ChatActivityState::waitingChats() == 1; }));
    // The number of signals is left open; what matters is that the lists were told at all.
    EXPECT_GT(listsChanged, 0);
    EXPECT_EQ(ChatsWaitingFilter::apply(chats, idOf), QStringList{"c_a"});
    // The filter instance outlives this test, so it is switched off again.
    filter.setOn(false);
}

// Plain mapping from mark to words, with no cloud or light involved. An empty mark gives an empty
// label, so a chat without a mark gets no text.
TEST(ChatMarkWords, LabelsAndTheChip) {
    EXPECT_EQ(ChatActivityState::labelOf("waiting"), "Waiting on you");
    EXPECT_EQ(ChatActivityState::labelOf("problem"), "Could not finish");
    EXPECT_EQ(ChatActivityState::labelOf("working"), "Working");
    EXPECT_EQ(ChatActivityState::labelOf(""), "");
    EXPECT_EQ(ChatActivityState::chipText(3), "Waiting on you (3)");
    EXPECT_EQ(ChatActivityState::spokenCount(12), "12 waiting on you") << "the reader says the number, not the pill's 9+";
}
