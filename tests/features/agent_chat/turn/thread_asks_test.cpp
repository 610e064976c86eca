/*
 * Checks the cards a chat thread shows for questions that wait on the user: device asks from
 * browser_approvals, server approvals from agent_approvals, and the gate card that both displays a
 * question and links to its editor. Tests write records through the admin side of a fake cloud,
 * let the delivery settle, and then read the view's keyed model. Two things are followed
 * throughout: which records pass the thread, window and waiting filters, and whether a card stays
 * the same object while its record changes. Ages are counted back from the platform clock, so
 * moving that clock also moves an ask toward its lapse.
 */
#include <gtest/gtest.h>
#include "registered.h"

#include "features/requests/contract_words.h"
#include "features/agent_chat/turn/cards/agent_flow_gate_card.h"
#include "features/agent_chat/turn/steps/thread_approvals_view.h"
#include "features/agent_chat/turn/steps/thread_server_cards_view.h"
#include "platform/cloud/db/cloud_value.h"
#include "signed_in_cloud.h"

using namespace qh;
using platform::cloud::CloudMap;
using test::runTask;

namespace {

class ThreadAsks : public test::SignedInCloudTest {
protected:
    void SetUp() override {
        test::installContractWords();
        signIn("ada");
    }
    QDateTime now() const { return platform::now().toDateTime(); }
    // Writes a waiting device ask for the signed-in user, dated secondsAgo in the past. That age
    // decides both its place in the list and whether a window set with setAfter lets it through.
    void raise(const QString &id, const QString &thread, qint64 secondsAgo = 5) {
        admin.set("users/ada/browser_approvals/" + id,
                  CloudMap{{"status", "pending_approval"},
                           {"action", "Open a page"},
                           {"conversationId", thread},
                           {"createdAt", platform::Timestamp::fromDateTime(now().addSecs(-secondsAgo))}});
        settle();
    }
    static QStringList keysOf(const platform::KeyedListModelBase &m) {
        QStringList keys;
        for (int i = 0; i < m.count(); ++i) keys << m.keyAt(i);
        return keys;
    }
    // Builds a server approval as delivered JSON without storing it. Qt::ISODate writes whole
    // seconds, so the window checks below keep at least a second between a record's age and the
    // limit.
    Json serverRecord(const QString &id, const char *status, qint64 secondsAgo = 10) const {
        return Json{{"id", id.toStdString()},
                    {"question", "Send the post?"},
                    {"status", status},
                    {"conversationId", "chat_1"},
                    {"options", {"Send", "Hold"}},
                    {"createdAt", now().addSecs(-secondsAgo).toUTC().toString(Qt::ISODate).toStdString()}};
    }
};

// A card keeps its running state while asks stream in around it; another thread's asks and
// asks outside the window stay out.
TEST_F(ThreadAsks, DeviceAskCardsAreKeyedAndFollowTheirThread) {
    raise("a1", "chat_1", 30);
    raise("other", "chat_2");
    ThreadApprovalsView view;
    view.setThreadId("chat_1");
    view.open();
    ASSERT_TRUE(test::waitUntil([&] { return view.count() == 1; }));
    EXPECT_EQ(keysOf(view.cards()), QStringList{"browser_approval_a1"});
    RequestCardController *first = view.card("browser_approval_a1");
    ASSERT_NE(first, nullptr);
    // Expansion is state that lives on the controller alone, so it would be lost if the next
    // delivery rebuilt the card.
    first->setExpanded(true);

    // The conversation id differs from the view's thread by its c_legacy_ prefix, yet the ask has
    // to land in chat_1.
    raise("a2", "c_legacy_chat_1");
    ASSERT_TRUE(test::waitUntil([&] { return view.count() == 2; }));
    EXPECT_EQ(keysOf(view.cards()), (QStringList{"browser_approval_a1", "browser_approval_a2"}));
    // Pointer equality is the real check here: an equal key could also belong to a freshly built
    // controller.
    EXPECT_EQ(view.card("browser_approval_a1"), first);
    EXPECT_TRUE(first->expanded());

    // The turn's window starts after the first ask.
    view.setAfter(now().addSecs(-10));
    // a1 is 30 seconds old and falls before the 10 second start, while a2 at 5 seconds stays
    // inside.
    EXPECT_EQ(keysOf(view.cards()), QStringList{"browser_approval_a2"});
    view.setAfter(QVariant());

    view.setThreadId("chat_2");
    ASSERT_TRUE(test::waitUntil([&] { return keysOf(view.cards()) == QStringList{"browser_approval_other"}; }));

    // A stored answer settles the card in place.
    view.setThreadId("chat_1");
    ASSERT_TRUE(test::waitUntil([&] { return view.count() == 2; }));
    // Looked up again after the switch to chat_2 and back, instead of relying on a controller
    // fetched before the thread changed.
    RequestCardController *card = view.card("browser_approval_a2");
    card->pressValue("allow");
    ASSERT_TRUE(test::waitUntil([&] { return card->settled(); }));
    // The pressed value and the stored word differ: "allow" is written to the record as
    // "approved".
    EXPECT_EQ(admin.read("users/ada/browser_approvals/a2")->value("status").toString(), "approved");
    EXPECT_EQ(view.card("browser_approval_a2"), card);
    // The answered ask stayed listed until now; asking for waiting cards alone drops it and leaves
    // a1.
    view.setWaitingOnly(true);
    EXPECT_TRUE(test::waitUntil([&] { return keysOf(view.cards()) == QStringList{"browser_approval_a1"}; }))
        << keysOf(view.cards()).join(',').toStdString();
}

// A waiting ask lapses on screen by itself, without a new delivery.
TEST_F(ThreadAsks, AWaitingAskLapsesByItself) {
    // At 290 seconds old the ask still waits. Nine seconds later it is 299 and unsettled, two more
    // make 301 and it has lapsed, which places the limit between those two ages.
    raise("old", "chat_1", 290);
    ThreadApprovalsView view;
    view.setThreadId("chat_1");
    view.open();
    ASSERT_TRUE(test::waitUntil([&] { return view.count() == 1; }));
    RequestCardController *card = view.card("browser_approval_old");
    EXPECT_FALSE(card->settled());
    EXPECT_TRUE(view.lapseTimerActive());
    advance(std::chrono::seconds(9));
    EXPECT_FALSE(card->settled());
    advance(std::chrono::seconds(2));
    EXPECT_TRUE(card->settled());
    EXPECT_EQ(card->request().state, RequestState::lapsed);
    // With nothing left waiting the view stops its timer.
    EXPECT_FALSE(view.lapseTimerActive());
}

TEST_F(ThreadAsks, AWaitingGateOfAStoppedTurnReadsStopped) {
    // The second argument says whether the turn was stopped. When false the record comes back
    // unchanged; when true, pending, loading and error become "stopped", while a decided or empty
    // status is kept.
    const Json pending{{"status", "pending"}, {"flow", "video"}};
    EXPECT_EQ(AgentFlowGateCardController::stoppedIfWaiting(pending, false), pending);
    for (const char *status : {"pending", "loading", "error"})
        EXPECT_EQ(AgentFlowGateCardController::stoppedIfWaiting(Json{{"status", status}}, true)["status"], "stopped");
    for (const char *status : {"approved", "resolved", ""})
        EXPECT_EQ(AgentFlowGateCardController::stoppedIfWaiting(Json{{"status", status}}, true)["status"], status);
}

TEST_F(ThreadAsks, AGateOpensItsDocumentOrItsLoopsEditor) {
    // An editor with a docId is enough to build the address, so activity_id is not needed here.
    // The space in "b 1" has to be escaped as %20.
    auto target = runTask(AgentFlowGateCardController::resolveOpenTarget(
        Json{{"editor", "board"}, {"docId", "b 1"}, {"activity_id", "L1"}}));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->url, "/ai/board?board=b%201&focus=split");
    EXPECT_FALSE(target->avatarId);

    // Declared before the registration because the registered hook writes to it by reference and
    // must not outlive it.
    QStringList asked;
    const test::Registered<AgentFlowGateCardController::Sources> sources(std::make_shared<AgentFlowGateCardController::Sources>(
        AgentFlowGateCardController::Sources{.loopEditor = [&asked](QString uid, QString activity) -> QCoro::Task<std::optional<GateOpenTarget>> {
            asked << uid + "/" + activity;
            if (activity == u"L1") co_return GateOpenTarget{QStringLiteral("av1"), QStringLiteral("/ai/studio?project=p1")};
            co_return std::nullopt;
        }}));
    // Without an editor the target comes from the loop lookup, which receives the signed-in uid
    // and the trimmed activity id, as the "ada/L1" entry below shows.
    target = runTask(AgentFlowGateCardController::resolveOpenTarget(Json{{"activity_id", " L1 "}}));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->avatarId, "av1");
    EXPECT_FALSE(runTask(AgentFlowGateCardController::resolveOpenTarget(Json{{"activity_id", "L2"}})));
    EXPECT_EQ(asked, (QStringList{"ada/L1", "ada/L2"}));

    // The card offers it under the editor's label.
    AgentFlowGateCardController card;
    card.setEvent(Json{{"status", "pending"}, {"flow", "video"}, {"editor", "board"}, {"docId", "b1"}, {"activity_id", "L1"}});
    // The card resolves its target asynchronously after setEvent, so the button can't be expected
    // at once.
    ASSERT_TRUE(test::waitUntil([&] { return card.openTarget().has_value(); }));
    QStringList labels;
    for (const QVariant &b : card.card()->buttons()) labels << b.toMap().value("label").toString();
    EXPECT_TRUE(labels.contains("Open the board")) << labels.join('|').toStdString();
}

// Settled server approvals show only when this sign-in drew them waiting.
TEST_F(ThreadAsks, ServerCardsOfAThread) {
    ThreadServerCardsView::Options o{.threadId = "chat_1"};
    // Captures the options by reference, so each later change to o applies to the next call. The
    // calls also build on one another: a record passed in as pending is remembered as seen
    // waiting.
    const auto ids = [&](const QList<Json> &delivered, const QList<Json> &extra = {}) {
        QStringList out;
        for (const auto &row : ThreadServerCardsView::rowsOf(delivered, extra, o, now())) out << row.id;
        return out;
    };
    Json late = serverRecord("ap_late", "pending", 5);
    Json early = serverRecord("ap_early", "pending", 50);
    Json other = serverRecord("ap_other", "pending");
    other["conversationId"] = "chat_2";
    Json done = serverRecord("ap_done", "approved");
    // Rows run oldest first, 50 seconds before 5. The approved record is left out because no
    // earlier call had it waiting.
    EXPECT_EQ(ids({late, other, done, early}), (QStringList{"ap_early", "ap_late"}));

    late["status"] = "approved";
    // Now late is approved too, but the previous call showed it pending, so it keeps its row while
    // done still has none.
    EXPECT_EQ(ids({late, done, early}), (QStringList{"ap_early", "ap_late"}));
    o.waitingOnly = true;
    EXPECT_EQ(ids({late, done, early}), QStringList{"ap_early"});
    Json lapsed = serverRecord("ap_lapsed", "pending");
    lapsed["expiresAt"] = now().addSecs(-1).toUTC().toString(Qt::ISODate).toStdString();
    // Its status is still pending, but an expiresAt one second in the past means that it no longer
    // counts as waiting.
    EXPECT_EQ(ids({lapsed}), QStringList());
    o.waitingOnly = false;

    o.drawn = {"ap_early"};
    o.after = now().addSecs(-20);
    // early is 50 seconds old and lies before the 20 second start; late at 5 seconds lies after
    // it.
    EXPECT_EQ(ids({late, early}), QStringList{"ap_late"});
    o.before = now().addSecs(-6);
    // The window now runs from 20 to 6 seconds ago, so late is too new. A record without createdAt
    // can't be placed in a window and is left out as well.
    EXPECT_EQ(ids({late, early, Json{{"id", "undated"}, {"status", "pending"}, {"conversationId", "chat_1"}}}), QStringList());

    // A new sign-in has seen nothing waiting.
    o = {.threadId = "chat_1"};
    signOut();
    // The memory of what was seen waiting belongs to the person scope. Dropping that scope between
    // the two sign-ins makes bob start without ada's.
    platform::Registry::instance().removeScope(platform::Registry::PersonScope);
    signIn("bob");
    EXPECT_EQ(ids({late}), QStringList());
}

// A record-backed card follows its record: answered on the server, it settles in place.
TEST_F(ThreadAsks, AServerCardFollowsItsRecord) {
    // Rewrites the same document on each call with another status, so the second call is an update
    // of the card and not a new one.
    const auto record = [&](const char *status) {
        admin.set("users/ada/agent_approvals/ap1",
                  CloudMap{{"question", "Send the post?"},
                           {"status", status},
                           {"conversationId", "chat_1"},
                           {"options", platform::cloud::CloudArray{"Send", "Hold"}},
                           {"createdAt", platform::Timestamp::fromDateTime(now().addSecs(-10))}});
        settle();
    };
    ThreadServerCardsView view;
    view.setThreadId("chat_1");
    view.open();
    settle();
    EXPECT_EQ(view.count(), 0);
    record("pending");
    // The record has to be seen as pending first; an approval that was already settled at its
    // first delivery would get no row.
    ASSERT_TRUE(test::waitUntil([&] { return keysOf(view.cards()) == QStringList{"gate_ap1"}; }));
    auto *row = qobject_cast<AgentFlowGateCardController *>(view.cards().get(0).value("gate").value<QObject *>());
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->card()->settled());
    EXPECT_EQ(row->card()->headline(), "Send the post?");

    record("approved");
    ASSERT_TRUE(test::waitUntil([&] { return row->card()->settled(); }));
    ASSERT_EQ(view.count(), 1);
    EXPECT_EQ(view.cards().get(0).value("gate").value<QObject *>(), row);
    // The record stores just the status, and the card turns "approved" into the first option as
    // its answer.
    EXPECT_EQ(row->card()->request().answer, "Send");
}

} // namespace
