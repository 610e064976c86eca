/*
 * Checks the light that counts what waits for a person: runs that need input, approval events and
 * computer asks. The fixture tests write documents under a person's path, hold the light with
 * retain() and wait until its counts and lists catch up, because cloud changes arrive later.
 * Approval events are handed over directly with setEvents and count at once. The plain tests cover
 * the static helpers that find missing parents, choose events and mark live chats.
 */
#include <gtest/gtest.h>

#include "signed_in_cloud.h"

#include "features/loops/board/activity_light.h"
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"

using namespace qh;
using platform::cloud::CloudMap;

namespace {

class ActivityLightFeeds : public test::SignedInCloudTest {
protected:
    ActivityLight light{nullptr};

    void SetUp() override { signIn(QStringLiteral("u1")); }
    // Some tests end while still holding the light, so it is stopped here, before the member and
    // the cloud fixture beneath it are destroyed.
    ~ActivityLightFeeds() override { light.stop(); }

    // The time is taken back from the fixture's clock, not the system's, so a card's age stays the
    // same however long the test really runs.
    std::string secondsBack(int s) {
        return Loop::_iso(platform::Timestamp::fromMicros(clock->now().micros() - std::int64_t(s) * 1'000'000))->toStdString();
    }
    void storeCard(const QString &id, Json doc) {
        doc["text"] = "x";
        admin.set(QStringLiteral("users/u1/loops/") + id, CloudMap::fromJson(doc));
    }
    // A run that asked its question a minute ago. Without a parent the key is left out altogether,
    // not stored empty.
    Json asking(const char *parent = nullptr) {
        Json run = {{"status", "needs_input"}, {"needs_kind", "question"}, {"asked_at", secondsBack(60)}};
        if (parent) run["parent_run_id"] = parent;
        return run;
    }
    QStringList parentIds() const {
        QStringList out;
        for (const LoopPtr &c : light.parents()) out << c->id;
        return out;
    }
};

LoopPtr alCard(const QString &id, const Json &run) {
    return std::make_shared<const Loop>(Loop::fromFirestore(id, Json{{"text", "x"}, {"run", run}}));
}

} // namespace

TEST(ActivityLightParents, OnlyMissingOnesOnceEach) {
    // The parent of lp_a is trimmed to lp_b, which is already in the list, so it is not missing.
    // lp_b and lp_c both name lp_p, which is kept once, and the number 5 is not text and gives
    // nothing. The result follows the order of first mention: lp_p, then lp_q.
    const QList<LoopPtr> runs{alCard("lp_a", {{"parent_run_id", " lp_b "}}), alCard("lp_b", {{"parent_run_id", "lp_p"}}),
                              alCard("lp_c", {{"parent_run_id", "lp_p"}}), alCard("lp_d", {{"parent_run_id", 5}}),
                              alCard("lp_e", {{"parent_run_id", "lp_q"}})};
    EXPECT_EQ(ActivityLight::missingParentIds(runs), (QStringList{"lp_p", "lp_q"}));
    // Minutes round down, not towards zero: plain integer division would put -1 ms in minute 0. At
    // 119'999 ms the second full minute is one millisecond short, so the result is 1.
    EXPECT_EQ(ActivityLight::_minuteOf(platform::Timestamp::fromMillis(-1)), -1);
    EXPECT_EQ(ActivityLight::_minuteOf(platform::Timestamp::fromMillis(119'999)), 1);
}

TEST_F(ActivityLightFeeds, CountsWaitingRunsAndClearsWhenTheJobMovesOn) {
    storeCard("lp_1", {{"run", asking()}});
    storeCard("lp_2", {{"run", {{"status", "running"}}}});
    light.retain();
    ASSERT_TRUE(test::waitUntil([&] { return light.count() == 1; }));
    EXPECT_EQ(ActivityLight::badgeText(light.count()), "1");

    // Only the status is written here; leaving needs_input is enough to take the card out of the
    // count.
    admin.merge("users/u1/loops/lp_1", CloudMap::fromJson({{"run", {{"status", "running"}}}}));
    ASSERT_TRUE(test::waitUntil([&] { return light.count() == 0; }));
    EXPECT_EQ(ActivityLight::badgeText(light.count()), "");
    EXPECT_EQ(ActivityLight::badgeText(9), "9");
    EXPECT_EQ(ActivityLight::badgeText(12), "9+") << "the pill caps at the contract's maximum";
}

TEST_F(ActivityLightFeeds, HoldersKeepItRunningUntilSixtySecondsAfterTheLast) {
    light.release();  // without a retain: nothing armed, nothing started
    EXPECT_FALSE(light.started());
    // Two holders need two releases. The first release leaves one holder, and only the second
    // starts the sixty-second wait.
    light.retain();
    light.retain();
    light.release();
    light.release();
    advance(std::chrono::seconds(59));
    light.retain();  // cancels the stop
    // This makes 69 seconds since the last release, so a stop that had not been cancelled at 59
    // would have happened by now.
    advance(std::chrono::seconds(10));
    EXPECT_TRUE(light.started());
    // The wait starts afresh from this release and ends at exactly 60 seconds.
    light.release();
    advance(std::chrono::seconds(60));
    EXPECT_FALSE(light.started());

    // A list arriving after the stop changes nothing; the last values stay.
    storeCard("lp_late", {{"run", asking()}});
    settle();
    EXPECT_EQ(light.count(), 0);
    EXPECT_TRUE(light.runs().isEmpty());
}

TEST_F(ActivityLightFeeds, ParentsOfAnOlderListNeverReplaceTheNewest) {
    storeCard("lp_p1", {{"run", {{"status", "running"}}}});
    storeCard("lp_p2", {{"run", {{"status", "running"}}}});
    // The slow read keeps the first list's parent lookup open while a second list arrives and
    // overtakes it.
    admin.setReadDelay(std::chrono::seconds(10));
    storeCard("lp_s", {{"run", asking("lp_p1")}});
    light.retain();
    // Both parents are merely running, so runs() holds lp_s alone and its parent has to be read
    // separately.
    ASSERT_TRUE(test::waitUntil([&] { return light.runs().size() == 1; }));

    // The next list names another parent, whose read answers first.
    admin.setReadDelay(std::chrono::seconds(1));
    admin.merge("users/u1/loops/lp_s", CloudMap::fromJson({{"run", {{"parent_run_id", "lp_p2"}}}}));
    // The clock must not move before the second list is in, or the read for lp_p2 might not have
    // begun when the two seconds pass.
    ASSERT_TRUE(test::waitUntil([&] {
        return !light.runs().isEmpty() && json::text(json::member(light.runs()[0]->runMap(), "parent_run_id")) == "lp_p2";
    }));
    advance(std::chrono::seconds(2));
    ASSERT_TRUE(test::waitUntil([&] { return parentIds() == QStringList{"lp_p2"}; }));
    advance(std::chrono::seconds(10));  // the first list's read answers now
    EXPECT_EQ(parentIds(), QStringList{"lp_p2"});
}

namespace {

// The creation time is written as UTC text with milliseconds, so the order of events follows
// createdMs exactly.
ActionRequiredItem lightEvent(const std::string &id, const char *status, qint64 createdMs) {
    return ActionRequiredItem::fromJson(Json{{"eventId", id},
                                             {"status", status},
                                             {"title", "Post this?"},
                                             {"createdAt", toStd(QDateTime::fromMSecsSinceEpoch(createdMs, Qt::UTC).toString(Qt::ISODateWithMs))},
                                             {"widgetConfig", {{"conversationId", "c_ev"}}}});
}

} // namespace

TEST(ActivityLightEvents, NewestPendingOrGeneratingFiftyAreKept) {
    // Of 63 items, "done" falls out by its status, while " Generating " passes despite its spaces
    // and capital. The other 62 are sorted newest first and cut to 50: gen at 5'000, old at 1'000,
    // then 48 of the 60 bulk events.
    QList<ActionRequiredItem> items{lightEvent("old", "pending", 1'000), lightEvent("done", "approved", 9'000),
                                    lightEvent("gen", " Generating ", 5'000)};
    for (int i = 0; i < 60; ++i) items << lightEvent("bulk" + std::to_string(i), "pending", 100);
    const QList<ActionRequiredItem> kept = ActivityLight::takeEvents(items);
    ASSERT_EQ(kept.size(), 50);
    EXPECT_EQ(kept[0].eventId, "gen");
    EXPECT_EQ(kept[1].eventId, "old");
    for (const ActionRequiredItem &i : kept) EXPECT_NE(i.eventId, "done");
}

TEST_F(ActivityLightFeeds, ApprovalEventsAndComputerAsksCountAndMarkTheirChats) {
    storeCard("lp_1", {{"run", asking()}});
    light.retain();
    ASSERT_TRUE(test::waitUntil([&] { return light.count() == 1; }));
    light.setEvents({lightEvent("ev_1", "pending", clock->now().millis() - 60'000)});
    EXPECT_EQ(light.count(), 2);
    admin.set("users/u1/browser_approvals/a1",
              CloudMap::fromJson({{"status", "pending_approval"}, {"what", "Open a page"}, {"conversationId", "c_ask"},
                                  {"createdAt", toStd(QDateTime::fromMSecsSinceEpoch(clock->now().millis() - 60'000, Qt::UTC).toString(Qt::ISODateWithMs))}}));
    // Unlike the events, asks come in through the cloud feed, so the test waits for the list
    // before it reads the count.
    ASSERT_TRUE(test::waitUntil([&] { return light.asks().size() == 1; }));
    EXPECT_EQ(light.count(), 3);
    // The new list replaces the old one, so an empty list takes ev_1 out and leaves the card and
    // the ask.
    light.setEvents({});
    EXPECT_EQ(light.count(), 2);

    // An ask from a card's run counts once more, beside the card's own waiting.
    storeCard("lp_w", {{"run", {{"status", "running"}}}});
    // The conversation id carries the card's id, lp_w. That card is running and adds nothing
    // itself, so lp_1, a1 and a2 make 3.
    admin.set("users/u1/browser_approvals/a2",
              CloudMap::fromJson({{"status", "pending_approval"}, {"what", "Open a page"}, {"conversationId", "chat_run_lp_w"},
                                  {"createdAt", toStd(QDateTime::fromMSecsSinceEpoch(clock->now().millis() - 60'000, Qt::UTC).toString(Qt::ISODateWithMs))}}));
    ASSERT_TRUE(test::waitUntil([&] { return light.asks().size() == 2; }));
    EXPECT_TRUE(test::waitUntil([&] { return light.count() == 3; })) << light.count();
}

TEST(ActivityLightChats, LiveRunsMarkTheirChatsWorkingWithoutOverridingStrongerMarks) {
    const auto run = [](const QString &chat) {
        AgentRunInfo r;
        r.id = "r_" + chat;
        r.conversationId = chat;
        return r;
    };
    // " c_wait " is trimmed, meets an existing mark and leaves it as waiting. A numbered chat is
    // marked under both its short and its legacy id, so chat_12 and c_legacy_chat_13 add two
    // entries each, and the blank chat adds none: 1 + 4 = 5.
    const QHash<QString, ChatActivity> marks{{"c_wait", ChatActivity::waiting}};
    const QHash<QString, ChatActivity> out =
        LoopsController::withLiveChats(marks, {run(" c_wait "), run("chat_12"), run("c_legacy_chat_13"), run(" ")});
    EXPECT_EQ(out.value("c_wait"), ChatActivity::waiting);
    // The default is problem, so an alias missing from the result fails the check instead of
    // passing by chance.
    for (const char *alias : {"chat_12", "c_legacy_chat_12", "chat_13", "c_legacy_chat_13"})
        EXPECT_EQ(out.value(alias, ChatActivity::problem), ChatActivity::working) << alias;
    EXPECT_EQ(out.size(), 5);
    EXPECT_EQ(LoopsController::withLiveChats(marks, {}), marks);
}

TEST_F(ActivityLightFeeds, ForgettingThePersonDropsTheirRunsApprovalsAndMarks) {
    storeCard("lp_1", {{"run", asking()}});
    light.retain();
    ASSERT_TRUE(test::waitUntil([&] { return light.count() == 1; }));
    light.setEvents({lightEvent("ev_1", "pending", clock->now().millis() - 60'000)});
    ASSERT_EQ(light.count(), 2);
    ASSERT_FALSE(light.chats().isEmpty());

    // The checks follow without a wait, so everything must be dropped within this call, although
    // the light is still held.
    light.forgetPerson();
    EXPECT_EQ(light.count(), 0);
    EXPECT_TRUE(light.runs().isEmpty());
    EXPECT_TRUE(light.events().isEmpty());
    EXPECT_TRUE(light.chats().isEmpty()) << "no chat of the last person is marked";
}

// The nav rail's badge holds the light through a sign-out, so its feeds must follow the person.
TEST_F(ActivityLightFeeds, AHeldLightShowsTheComputerAsksOfWhoeverSignsInNext) {
    // Both people's asks have the same chat and text, so only the ids tell whose feed is being
    // shown.
    const auto ask = [&](const QString &uid, const QString &id) {
        admin.set(QStringLiteral("users/%1/browser_approvals/%2").arg(uid, id),
                  CloudMap::fromJson({{"status", "pending_approval"}, {"what", "Open a page"}, {"conversationId", "c_ask"},
                                      {"createdAt", toStd(QDateTime::fromMSecsSinceEpoch(clock->now().millis() - 60'000, Qt::UTC).toString(Qt::ISODateWithMs))}}));
    };
    const auto askIds = [&] {
        QStringList ids;
        for (const Json &a : light.asks()) ids << json::text(a, "id");
        return ids;
    };
    ask("u1", "a1");
    ask("u2", "b1");
    light.retain();
    ASSERT_TRUE(test::waitUntil([&] { return askIds() == QStringList{"a1"}; })) << askIds().join(',').toStdString();

    // There is no release or new retain from here on: the single hold has to carry the light from
    // one person to the next.
    signOut();
    ASSERT_TRUE(test::waitUntil([&] { return light.asks().isEmpty(); })) << "nobody's asks while nobody is signed in";
    signIn(QStringLiteral("u2"));
    EXPECT_TRUE(test::waitUntil([&] { return askIds() == QStringList{"b1"}; })) << askIds().join(',').toStdString();
}

TEST_F(ActivityLightFeeds, ChatsWaitingCountsOnlyChatsMarkedWaiting) {
    Json waitingA = asking(), waitingB = asking();
    storeCard("lp_1", {{"conversation_id", "c_a"}, {"run", waitingA}});
    storeCard("lp_2", {{"conversation_id", "c_a"}, {"run", waitingB}});  // same chat: one
    storeCard("lp_3", {{"conversation_id", "c_b"}, {"run", asking()}});
    storeCard("lp_4", {{"conversation_id", "c_c"}, {"run", {{"status", "failed"}}}});  // a problem, not waiting
    light.retain();
    ASSERT_TRUE(test::waitUntil([&] { return light.chats().size() == 3; }));
    EXPECT_EQ(light.chats().value("c_c"), ChatActivity::problem);
    // The marked chats are c_a, c_b and c_c. Two cards share c_a and c_c is a problem, so two are
    // waiting; once lp_3 runs again, only c_a is left.
    EXPECT_EQ(light.chatsWaiting(), 2);
    admin.merge("users/u1/loops/lp_3", CloudMap::fromJson({{"run", {{"status", "running"}}}}));
    ASSERT_TRUE(test::waitUntil([&] { return light.chatsWaiting() == 1; }));
}
