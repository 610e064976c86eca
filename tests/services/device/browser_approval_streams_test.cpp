/*
 * Checks how BrowserApprovalService turns stored cards into lists: the open ones, those of one
 * thread and the merged view of a thread. Cards are written straight into the cloud with a
 * createdAt counted back from the test clock, so each age is exact and advance can make a card
 * older. Subscriptions deliver once settle has run. Subscribing to the open cards also writes,
 * since it retires abandoned ones. The last two tests call the static matching and merging helpers
 * directly, without a subscription.
 */
#include <gtest/gtest.h>

#include "run_task.h"
#include "signed_in_cloud.h"
#include "platform/cloud/db/cloud_value.h"
#include "services/device/browser/browser_approval_service.h"
#include "services/device/channel/device_presence.h"

using namespace qh;
using namespace std::chrono_literals;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using Cards = BrowserApprovalService::Cards;

namespace {

class ApprovalStreamsTest : public qh::test::SignedInCloudTest {
protected:
    BrowserApprovalService &cards = BrowserApprovalService::instance();

    ApprovalStreamsTest() { signIn("ada"); }

    // The age is subtracted from the test clock, so 30s means a card made half a minute ago and 0s
    // one made now. Settling after each write lets open subscriptions see the card before the test
    // goes on.
    void putCard(const QString &id, platform::Micros age, CloudMap extra = {}, const char *status = "pending_approval") {
        CloudMap card{{"status", QString::fromLatin1(status)},
                      {"action", "Delete a file"},
                      {"createdAt", platform::Timestamp::fromMicros(clock->now().micros() - age.count())}};
        for (const auto &[k, v] : extra.entries()) card.insert(k, v);
        admin.set("users/ada/browser_approvals/" + id, card);
        settle();
    }
    // putCard writes no "id" field, so these ids are there only if the service adds the document's
    // id to each card it delivers.
    static QStringList ids(const Cards &list) {
        QStringList out;
        for (const CloudMap &c : list) out << c.value("id").toString();
        return out;
    }
    // A missing document gives an empty string, which matches no status, so the comparison fails
    // instead of crashing.
    QString statusOf(const QString &id) {
        const auto c = admin.read("users/ada/browser_approvals/" + id);
        return c ? c->value("status").toString() : QString();
    }
};

} // namespace

TEST_F(ApprovalStreamsTest, OpenCardsAreTheLiveOnesOldestFirst) {
    // Cards b and a have the same age and are written in reverse, so the expected c, a, b shows
    // that equal times are ordered by id. The card of ten minutes is already too old, and the
    // approved one is not open.
    putCard("b", 30s);
    putCard("a", 30s);
    putCard("old", 10min);
    putCard("c", 60s);
    putCard("done", 1s, {}, "approved");
    Cards seen;
    int deliveries = 0;
    const platform::Subscription sub = cards.pending([&](const Cards &c) {
        seen = c;
        ++deliveries;
    });
    settle();
    EXPECT_EQ(ids(seen), (QStringList{"c", "a", "b"}));
    // A card ages out of the open list although its status stays open.
    putCard("d", 0s);
    // After 571 s, a and b are 601 s old and c is 631 s, all past the ten minutes at which "old"
    // was left out, while d at 571 s is still listed.
    advance(9min + 31s);
    putCard("e", 0s);
    EXPECT_EQ(ids(seen), (QStringList{"d", "e"}));
    EXPECT_GT(deliveries, 1);
}

TEST_F(ApprovalStreamsTest, AbandonedCardsAreRetired) {
    const QString here = DevicePresence::instance().id();
    // A card raised here is retired at 30 minutes, but not at 29. One from another computer is
    // left alone at that age, since its run may still wait there, and is retired at 24 hours. The
    // blanks around raisedBy must be trimmed, or this card would pass for another computer's.
    putCard("mine", 30min, CloudMap{{"raisedBy", " " + here + " "}});
    putCard("mine-young", 29min, CloudMap{{"raisedBy", here}});
    putCard("theirs", 30min, CloudMap{{"raisedBy", "zqd_other"}});
    putCard("ancient", 24h, CloudMap{{"raisedBy", "zqd_other"}});
    // The list itself is not looked at. The subscription is opened because it is what makes the
    // service write "expired" to the abandoned cards.
    const platform::Subscription sub = cards.pending([](const Cards &) {});
    settle();
    EXPECT_EQ(statusOf("mine"), "expired");
    EXPECT_EQ(statusOf("mine-young"), "pending_approval");
    EXPECT_EQ(statusOf("theirs"), "pending_approval");
    EXPECT_EQ(statusOf("ancient"), "expired");
}

TEST_F(ApprovalStreamsTest, NobodySignedInGetsOneEmptyList) {
    signOut();
    // An optional tells "nothing delivered" from "an empty list delivered"; a plain list would
    // look the same in both cases.
    std::optional<Cards> seen;
    const platform::Subscription sub = cards.pending([&](const Cards &c) { seen = c; });
    settle();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->isEmpty());
}

TEST_F(ApprovalStreamsTest, ThreadsAndTheMergedView) {
    putCard("t1", 5s, CloudMap{{"conversationId", "c_9"}}, "approved");
    putCard("t2", 4s, CloudMap{{"conversationId", "c_legacy_c_9"}});
    putCard("other", 3s, CloudMap{{"conversationId", "c_8"}});
    putCard("loose", 2s, CloudMap{{"attended", true}});
    Cards thread, view, open;
    // The ids c_9 and c_legacy_c_9 mean the same thread, so either form finds both t1 and t2. The
    // view adds every open card to the thread's own, even "other" from c_8. pendingFor is
    // narrower: it drops the approved t1 and the card of c_8, but keeps the loose one, which names
    // no thread.
    const platform::Subscription a = cards.ofThread(" c_legacy_c_9 ", [&](const Cards &c) { thread = c; });
    const platform::Subscription b = cards.forThreadView("c_9", [&](const Cards &c) { view = c; });
    const platform::Subscription d = cards.pendingFor("c_9", [&](const Cards &c) { open = c; });
    settle();
    // Merging with an empty list puts the cards in order, so the check does not depend on the
    // order in which ofThread delivers them.
    thread = BrowserApprovalService::mergeApprovals({}, thread);
    EXPECT_EQ(ids(thread), (QStringList{"t1", "t2"}));
    EXPECT_EQ(ids(view), (QStringList{"t1", "t2", "other", "loose"}));
    EXPECT_EQ(ids(open), (QStringList{"t2", "loose"}));
}

TEST_F(ApprovalStreamsTest, WhichThreadACardBelongsTo) {
    const QString here = DevicePresence::instance().id();
    // With an empty id, the "raised here" row below would no longer test a card that names this
    // computer.
    ASSERT_FALSE(here.isEmpty());
    const auto stamped = [this](platform::Micros age) {
        return CloudValue(platform::Timestamp::fromMicros(clock->now().micros() - age.count()));
    };
    struct Case {
        const char *name;
        CloudMap card;
        const char *thread;
        bool liveTurn;
        bool belongs;
    };
    // A card that names a thread is decided by that name alone. A loose card belongs only during a
    // live turn and while fresh: 60 s passes and 121 s does not, though a card without createdAt
    // is let in. It is also kept out if it is unattended, came from a phone or was raised on
    // another computer. Each loose row that fails has a single reason to, so a broken condition
    // shows up under its own name.
    const std::vector<Case> cases = {
        {"same thread", CloudMap{{"conversationId", " c_1 "}}, "c_legacy_c_1", true, true},
        {"other thread", CloudMap{{"conversationId", "c_1"}}, "c_2", true, false},
        {"threaded card, no thread", CloudMap{{"conversationId", "c_1"}}, " ", true, false},
        {"fresh loose card", CloudMap{{"createdAt", stamped(60s)}}, "c_2", true, true},
        {"not a live turn", CloudMap{{"createdAt", stamped(60s)}}, "c_2", false, false},
        {"loose card too old", CloudMap{{"createdAt", stamped(121s)}}, "c_2", true, false},
        {"unattended", CloudMap{{"attended", false}}, "c_2", true, false},
        {"from another device", CloudMap{{"requester", CloudMap{{"kind", "phone"}}}}, "c_2", true, false},
        {"unstamped", CloudMap{}, "c_2", true, true},
        {"raised here", CloudMap{{"createdAt", stamped(60s)}, {"raisedBy", here}}, "c_2", true, true},
        {"raised on another computer", CloudMap{{"createdAt", stamped(60s)}, {"raisedBy", "other-computer"}}, "c_2", true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BrowserApprovalService::belongsToThread(c.card, c.thread, c.liveTurn), c.belongs) << c.name;
}

TEST_F(ApprovalStreamsTest, MergeKeepsTheSecondListsCardAndPutsUnstampedLast) {
    const CloudValue t1 = platform::Timestamp::fromMillis(1000), t2 = platform::Timestamp::fromMillis(2000);
    // Card x is in both lists and must come out once, with the second list's "approved". Cards b
    // and a share t1 but come from different lists, so their order again falls to the id.
    const Cards open = {CloudMap{{"id", "x"}, {"status", "pending_approval"}, {"createdAt", t2}},
                        CloudMap{{"id", "new"}}, CloudMap{{"id", "b"}, {"createdAt", t1}}};
    const Cards thread = {CloudMap{{"id", "x"}, {"status", "approved"}, {"createdAt", t2}},
                          CloudMap{{"id", "a"}, {"createdAt", t1}}};
    const Cards merged = BrowserApprovalService::mergeApprovals(open, thread);
    EXPECT_EQ(ids(merged), (QStringList{"a", "b", "x", "new"}));
    EXPECT_EQ(merged[2].value("status").toString(), "approved");
    EXPECT_EQ(BrowserApprovalService::_createdMs(CloudMap{{"createdAt", t2}}), 2000);
    // A createdAt that is not a timestamp gives 0 instead of an error. Sorted as a plain number, 0
    // would come first, yet the merge above puts the card without a time last.
    EXPECT_EQ(BrowserApprovalService::_createdMs(CloudMap{{"createdAt", "yesterday"}}), 0);
}
