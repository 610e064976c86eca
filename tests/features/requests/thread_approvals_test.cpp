/*
 * Runs browser approvals against a signed-in test cloud, from the stored request to the card drawn
 * in a thread. An answer travels through send(), which updates the person's document and calls
 * back with what was decided; cards() then merges stored records with the answers remembered by
 * that callback. Tests that write call settle() before reading a document back. The remembered
 * answers belong to the signed-in person, so they outlast one cards() call but not the clean-up
 * after sign-out.
 */
#include <gtest/gtest.h>

#include "contract_words.h"
#include "features/requests/request_answers.h"
#include "features/requests/thread_approvals.h"
#include "platform/cloud/db/cloud_json.h"
#include "signed_in_cloud.h"

using namespace qh;
using qh::test::runTask;
using platform::cloud::CloudMap;

namespace {

class ThreadApprovalsTest : public test::SignedInCloudTest {
protected:
    void SetUp() override {
        test::installContractWords();
        signIn("ada");
    }
    QDateTime now() const { return platform::now().toDateTime(); }
    // Builds a pending ask of a given age without storing it. The extra fields go in last so that
    // they replace the defaults, which is how own_done below becomes approved.
    CloudMap record(const QString &id, qint64 secondsAgo, CloudMap extra = {}) const {
        CloudMap m{{"id", id},
                   {"status", "pending_approval"},
                   {"action", "Open a page"},
                   {"createdAt", platform::Timestamp::fromDateTime(now().addSecs(-secondsAgo))}};
        for (const auto &[k, v] : extra) m.insert(k, v);
        return m;
    }
    std::optional<CloudMap> stored(const QString &id) { return admin.read("users/ada/browser_approvals/" + id); }
    void seed(const QString &id) {
        admin.set("users/ada/browser_approvals/" + id, CloudMap{{"status", "pending_approval"}, {"action", "Open a page"}});
        settle();
    }
};

// Consent must never fail open: only the three known answers write anything.
TEST_F(ThreadApprovalsTest, OnlyAllowAndAlwaysApprove) {
    struct Case {
        const char *value;
        bool stored;
        const char *status;
        bool always;
    };
    // The last three rows must be refused: "open" is not an answer, the empty text is none, and
    // "Allow" shows that the match is case-sensitive. Their status is null because nothing is
    // written.
    const Case cases[] = {
        {"allow", true, "approved", false}, {"always", true, "approved", true}, {"deny", true, "denied", false},
        {"open", false, nullptr, false},    {"", false, nullptr, false},        {"Allow", false, nullptr, false},
    };
    int i = 0;
    for (const Case &c : cases) {
        // A fresh id for each row keeps one row's stored answer from being read as the next one's.
        const QString id = QStringLiteral("req_%1").arg(i++);
        seed(id);
        std::optional<ApprovalCardAnswer> remembered;
        const bool ok = runTask(ThreadApprovals::send(id, c.value, [&](ApprovalCardAnswer a, QDateTime) { remembered = a; }));
        settle();
        EXPECT_EQ(ok, c.stored) << c.value;
        const auto doc = stored(id);
        ASSERT_TRUE(doc) << c.value;
        if (!c.stored) {
            EXPECT_EQ(doc->value("status").toString(), "pending_approval") << c.value;
            EXPECT_FALSE(doc->contains("decidedAt")) << c.value;
            EXPECT_FALSE(remembered) << c.value;
            // Must come before the status comparison below, since refused rows carry a null
            // status.
            continue;
        }
        EXPECT_EQ(doc->value("status").toString(), c.status);
        EXPECT_EQ(doc->value("always").toBool(), c.always);
        // The QString makes this a comparison of text; two plain C strings would compare
        // addresses. Both "allow" and "always" are remembered as allowed, and the difference lives
        // in the document's always field.
        EXPECT_EQ(remembered, QString(c.value) == "deny" ? ApprovalCardAnswer::denied : ApprovalCardAnswer::allowed);
    }
}

TEST_F(ThreadApprovalsTest, DeviceRequestsAnswerThroughTheSameGate) {
    RequestModel r;
    r.source = RequestSource::device;
    r.sourceId = QStringLiteral("req_x");
    // The id must equal sourceId, which is how the answer finds its document.
    seed("req_x");
    // The button's id decides, not its label. The refused "maybe" leaves the same document
    // pending, so "always" can still answer it afterwards.
    EXPECT_FALSE(runTask(RequestAnswers::send(r, RequestButton{"maybe", "Maybe"})));
    settle();
    EXPECT_EQ(stored("req_x")->value("status").toString(), "pending_approval");
    EXPECT_TRUE(runTask(RequestAnswers::send(r, RequestButton{"always", "Always"})));
    settle();
    EXPECT_TRUE(stored("req_x")->value("always").toBool());
}

TEST_F(ThreadApprovalsTest, TurnWindows) {
    const QDateTime t0 = QDateTime(QDate(2026, 1, 1), QTime(9, 0));
    // True marks the person's messages. A turn runs from one of them to the next, and its last
    // agent message gets the window: index 2 gets t0 to t0 + 30 s, while index 4 has no end yet.
    const QList<ThreadMessageStamp> m{{true, t0}, {false, t0.addSecs(10)}, {false, t0.addSecs(20)}, {true, t0.addSecs(30)},
                                      {false, t0.addSecs(40)}};
    EXPECT_FALSE(ThreadApprovals::turnFor(m, 0, false));  // the person's message
    EXPECT_FALSE(ThreadApprovals::turnFor(m, 1, false));  // not the last of its turn
    EXPECT_EQ(ThreadApprovals::turnFor(m, 2, false), (ThreadApprovals::Window{t0, t0.addSecs(30)}));
    EXPECT_EQ(ThreadApprovals::turnFor(m, 4, false), (ThreadApprovals::Window{t0.addSecs(30), std::nullopt}));
    const QList<ThreadMessageStamp> agentFirst{{false, t0}, {true, t0.addSecs(5)}};
    // With no person's message before it, the flag decides the start: true uses the time of the
    // first message, false leaves the start open.
    EXPECT_EQ(ThreadApprovals::turnFor(agentFirst, 0, true), (ThreadApprovals::Window{t0, t0.addSecs(5)}));
    EXPECT_EQ(ThreadApprovals::turnFor(agentFirst, 0, false), (ThreadApprovals::Window{std::nullopt, t0.addSecs(5)}));
    EXPECT_FALSE(ThreadApprovals::turnFor(m, 9, false));
}

TEST_F(ThreadApprovalsTest, CardsOfAThread) {
    // The records are out of order on purpose: cards come back oldest first, by ages 400, 119, 30
    // and 20 seconds. "c_legacy_chat_1" counts as the thread "chat_1". Asks without a thread
    // depend on age: 121 seconds is too old here.
    const QList<CloudMap> records{
        record("own_late", 20, {{"conversationId", "c_legacy_chat_1"}}),
        record("own_lapsed", 400, {{"conversationId", "chat_1"}}),
        record("other_thread", 5, {{"conversationId", "chat_2"}}),
        record("loose_fresh", 119, {{"attended", true}}),
        record("loose_old", 121),
        record("own_done", 30, {{"conversationId", "chat_1"}, {"status", "approved"},
                                {"decidedAt", platform::Timestamp::fromDateTime(now().addSecs(-25))}}),
    };
    ThreadApprovals::Options o{.threadId = "chat_1", .liveTurnHere = true};
    QStringList keys;
    for (const auto &c : ThreadApprovals::cards(records, o, now())) keys << c.key();
    EXPECT_EQ(keys, (QStringList{"browser_approval_own_lapsed", "browser_approval_loose_fresh", "browser_approval_own_done",
                                 "browser_approval_own_late"}));

    const auto cards = ThreadApprovals::cards(records, o, now());
    // Still pending in its record but 400 seconds old, so it is drawn as lapsed, with no answer
    // time.
    EXPECT_EQ(cards[0].answer, ApprovalCardAnswer::lapsed);
    EXPECT_FALSE(cards[0].answeredAt);
    EXPECT_EQ(cards[2].model().state, RequestState::answered);
    EXPECT_TRUE(cards[2].answeredAt);
    EXPECT_TRUE(cards[1].onAnswered);  // raised outside a thread: its answer is remembered here
    EXPECT_FALSE(cards[3].onAnswered);

    o.liveTurnHere = false;
    // Now the lapsed and the answered cards go, and without a live turn the loose ask goes too.
    o.waitingOnly = true;
    keys.clear();
    for (const auto &c : ThreadApprovals::cards(records, o, now())) keys << c.key();
    EXPECT_EQ(keys, QStringList{"browser_approval_own_late"});
}

TEST_F(ThreadApprovalsTest, AnAnswerGivenHereKeepsALooseAskOnScreen) {
    const QList<CloudMap> records{record("loose", 10)};
    seed("loose");
    ThreadApprovals::Options o{.threadId = "chat_1", .liveTurnHere = true};
    auto cards = ThreadApprovals::cards(records, o, now());
    ASSERT_EQ(cards.size(), 1);
    // Passing the card's own callback to send() is what makes the answer remembered; a send
    // without it would leave nothing for the checks below.
    ASSERT_TRUE(runTask(ThreadApprovals::send("loose", "allow", cards[0].onAnswered)));

    // Later the ask leaves the waiting list; the remembered answer still draws it once.
    o.liveTurnHere = false;
    // The record passed in still says pending, yet the card shows the remembered answer, and the
    // two do not become two cards.
    cards = ThreadApprovals::cards({record("loose", 10)}, o, now());
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].answer, ApprovalCardAnswer::allowed);
    EXPECT_EQ(cards[0].model().answer, "Allow");
    o.threadId = "c_legacy_chat_1";
    // Both spellings of the thread id find the remembered answer, and it needs no record to be
    // drawn.
    EXPECT_EQ(ThreadApprovals::cards({}, o, now()).size(), 1);

    // The sign-out clean-up drops the person's state: a new sign-in does not see it.
    signOut();
    // Has to happen before bob signs in. The thread id stays the same and no records are passed,
    // so an empty result means ada's answer is gone.
    platform::Registry::instance().removeScope(platform::Registry::PersonScope);
    signIn("bob");
    EXPECT_TRUE(ThreadApprovals::cards({}, o, now()).isEmpty());
}

} // namespace
