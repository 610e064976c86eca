/*
 * Checks which agent runs the board shows as live, how a stop press changes those rows as time
 * passes, and where the title of a chat comes from. The fixture keeps its own list of runs and
 * hands it to the controller, so a test decides what is live. A press made through stopLive is
 * remembered in stopPresses, and withStops lays the remembered presses over the list. The
 * liveSessionsOf tests work without a fixture: runs, cards, approvals and turn ends go in and the
 * rows to show come out. Chat ids appear both bare and with a c_legacy_ prefix, and the two forms
 * must count as one chat.
 */
#include <gtest/gtest.h>

#include "features/loops/board/chat_titles.h"
#include "features/loops/board/live_run_stop.h"
#include "platform/registry/registry.h"
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace std::chrono_literals;
using platform::Timestamp;
using test::runTask;

namespace {

// Leaves startedAt unset. Tests about turn ends must set it themselves, because a run is dropped
// only when it began before the end.
AgentRunInfo runInPhase(const QString &id, const QString &chat, QString phase = QStringLiteral("running")) {
    AgentRunInfo r;
    r.id = id;
    r.conversationId = chat;
    r.surface = QStringLiteral("desktop");
    r.phase = std::move(phase);
    return r;
}

// Joins id and phase so that one comparison checks which rows are there, their order and what they
// say.
QStringList idsAndPhases(const QList<AgentRunInfo> &runs) {
    QStringList out;
    for (const AgentRunInfo &r : runs) out << r.id + ":" + r.phase;
    return out;
}

LoopPtr liveCard(const QString &id, Json doc) {
    if (!doc.contains("text")) doc["text"] = "x";
    return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
}

class LoopsControllerLive : public test::SignedInCloudTest {
protected:
    // Only the address matters: it is the key under which the local stop is set and later cleared.
    int owner = 0;
    LoopsController controller;
    // r1 and r2 belong to one chat under its two id forms, while r3 is in another chat. A stop of
    // r1 should therefore reach r2 and leave r3 alone.
    QList<AgentRunInfo> runs{runInPhase("r1", "chat_7"), runInPhase("r2", "c_legacy_chat_7"), runInPhase("r3", "t_other")};

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        // Reads the member at call time, so a test may still change runs after set-up.
        controller.liveRunsForTesting = [this] { return runs; };
    }
    void TearDown() override {
        // The local stop is registered statically and would outlive the fixture, so it is cleared
        // under the same key.
        LiveRunStop::clearLocalStop(&owner);
        server.release();
    }
    // True means the run was stopped on this computer and the server is not asked. False sends the
    // press on to POST /api/agent/cancel.
    void stopHereAnswers(bool answer) {
        LiveRunStop::setLocalStop([answer](AgentRunInfo) -> QCoro::Task<bool> { co_return answer; }, &owner);
    }
    QStringList shown() const {
        return idsAndPhases(LoopsController::withStops(runs, controller.stopPresses().values()));
    }
};

} // namespace

// A press carries the run ids it covers, its time, its outcome if known, and whether its rows are
// hidden. Here a is hidden and vanishes, b has no outcome yet and reads stopping, c failed and
// keeps running, and d is in no press and stays as it was.
TEST(LoopsControllerStopsApplied, HiddenLeaveStoppingShowFailedKeepTheirState) {
    const QList<AgentRunInfo> runs{runInPhase("a", "c1"), runInPhase("b", "c2"), runInPhase("c", "c3"), runInPhase("d", "c4")};
    const auto ids = [](std::initializer_list<QString> l) { return std::make_shared<const QSet<QString>>(l); };
    const Timestamp t = Timestamp::fromMillis(0);
    const QList<LoopsController::LiveStopPress> presses{
        {ids({"a"}), t, LiveStopOutcome::stopped, true},
        {ids({"b"}), t, std::nullopt, false},
        {ids({"c"}), t, LiveStopOutcome::failed, false},
    };
    EXPECT_EQ(idsAndPhases(LoopsController::withStops(runs, presses)),
              (QStringList{"b:stopping", "c:running", "d:running"}));
    EXPECT_EQ(idsAndPhases(LoopsController::withStops(runs, {})), idsAndPhases(runs));
}

// A card can claim a run by task id, by agent or by chat, and each of the first three runs is
// claimed in one of these ways. Only "free" matches no card and gets a row.
TEST(LoopsControllerLiveRows, RunsThatACardShowsAreLeftOut) {
    const Timestamp now = Timestamp::fromMillis(1'780'000'000'000);
    AgentRunInfo task = runInPhase("t", "c_task");
    task.taskId = "task_9";
    AgentRunInfo agent = runInPhase("a", "c_agent");
    agent.agentId = "writer";
    const QList<AgentRunInfo> runs{task, agent, runInPhase("w", "chat_42"), runInPhase("free", "c_free")};
    // lp_1 matches although its task id has spaces around it and its run is done. lp_2 matches
    // through its assignee, and lp_3 through the prefixed form of chat_42.
    const QList<LoopPtr> cards{
        liveCard("lp_1", {{"run", {{"status", "done"}, {"task_id", " task_9 "}}}}),
        liveCard("lp_2", {{"assignee", "writer"}, {"run", {{"status", "queued"}}}}),
        liveCard("lp_3", {{"conversation_id", "c_legacy_chat_42"}, {"run", {{"status", "running"}}}}),
    };
    EXPECT_EQ(idsAndPhases(LoopsController::liveSessionsOf(runs, cards, {}, now)), (QStringList{"free:running"}));
    EXPECT_TRUE(LoopsController::liveSessionsOf({}, cards, {}, now).isEmpty());
}

TEST_F(LoopsControllerLive, AStopCoversTheChatAndHidesItsRowsUntilForgotten) {
    stopHereAnswers(true);
    EXPECT_EQ(runTask(controller.stopLive(runs[0])), LiveStopOutcome::stopped);
    // The outcome is already stopped, yet the rows read stopping for the first three seconds
    // instead of vanishing under the pointer.
    EXPECT_EQ(shown(), (QStringList{"r1:stopping", "r2:stopping", "r3:running"}));
    // A second press finds the first and sends nothing more.
    stopHereAnswers(false);
    // The local stop would now answer false and lead to a server request. The result is still
    // stopped because it comes from the remembered press.
    EXPECT_EQ(runTask(controller.stopLive(runs[0])), LiveStopOutcome::stopped);
    EXPECT_TRUE(server.requestsTo("POST", "/api/agent/cancel").isEmpty());

    advance(3s);
    EXPECT_EQ(shown(), (QStringList{"r3:running"})) << "hidden 3 s after the press";
    // 3 s + 57 s = 60 s since the press. The fixture's list never lost the runs, so they show
    // again once the press is forgotten.
    advance(57s);
    EXPECT_EQ(shown(), (QStringList{"r1:running", "r2:running", "r3:running"})) << "forgotten after 60 s";
}

TEST_F(LoopsControllerLive, AFailedStopShowsTheRunAsItIsAndMayBePressedAgain) {
    stopHereAnswers(false);
    // The replies are used in order: the first press gets the 500, the second gets the 200.
    server.on("POST", "/api/agent/cancel").reply(500, "{}").replyJson(200, Json{{"state", "stopping"}});
    EXPECT_EQ(runTask(controller.stopLive(runs[2])), LiveStopOutcome::failed);
    EXPECT_EQ(shown(), (QStringList{"r1:running", "r2:running", "r3:running"}));
    EXPECT_EQ(runTask(controller.stopLive(runs[2])), LiveStopOutcome::stopping) << "pressed again at once";
    EXPECT_EQ(server.requestsTo("POST", "/api/agent/cancel").size(), 2);
    // Unlike a stopped outcome, a stopping one does not hide the row after 3 s. The row is still
    // there at 59 s and returns to running at 60 s, when the press is forgotten.
    advance(59s);
    EXPECT_EQ(shown(), (QStringList{"r1:running", "r2:running", "r3:stopping"}));
    advance(1s);
    EXPECT_EQ(shown(), (QStringList{"r1:running", "r2:running", "r3:running"}));
}

TEST_F(LoopsControllerLive, ChatTitleComesFromTheCardThatRunsThere) {
    // The card names its chat in the prefixed form, and the lookup below uses the bare one. An
    // unknown or blank chat id gives an empty title.
    controller._setLoops({liveCard("lp_1", {{"text", "Plan the trip"}, {"conversation_id", "c_legacy_chat_7"}})});
    EXPECT_EQ(controller.chatTitleFor("chat_7"), "Plan the trip");
    EXPECT_EQ(controller.chatTitleFor("chat_8"), "");
    EXPECT_EQ(controller.chatTitleFor("  "), "");
}

TEST_F(LoopsControllerLive, ChatTitleComesFirstFromTheChatList) {
    struct List final : ChatTitles {
        QList<std::pair<QString, QString>> conversations() const override {
            // The first entry is blank and must not win over a card. The second has a prefixed id
            // and a padded title, so both the id match and the trimming are checked.
            return {{"chat_7", "   "}, {"c_legacy_chat_9", " Weekend plans "}};
        }
    };
    platform::Registry::instance().put<ChatTitles>(std::make_shared<List>());
    controller._setLoops({liveCard("lp_1", {{"text", "Plan the trip"}, {"conversation_id", "c_legacy_chat_7"}})});
    EXPECT_EQ(controller.chatTitleFor("chat_9"), "Weekend plans") << "a chat no card runs in";
    EXPECT_EQ(controller.chatTitleFor("chat_7"), "Plan the trip") << "a blank title in the list falls back to the card";
    // The registry is shared by the whole process, so a list left in it would answer title lookups
    // in later tests.
    platform::Registry::instance().remove<ChatTitles>({}, true);
}

TEST(LoopsControllerLiveRows, AChatWhoseTurnEndedHereDropsItsOlderRunsButNotANewOne) {
    const Timestamp now = Timestamp::fromMillis(1'780'000'000'000);
    const auto startedAt = [](AgentRunInfo r, std::int64_t ms) {
        r.startedAt = Timestamp::fromMillis(ms);
        return r;
    };
    // The finished turn's server mirror lingers; a post draft of that chat still waits.
    AgentRunInfo mirror = startedAt(runInPhase("mirror", "c_legacy_chat_5"), 1'000);
    mirror.surface = "server";
    mirror.writer = "app";
    ApprovalEvent draft;
    draft.config.conversationId = QStringLiteral("chat_5");
    draft.createdAt = Timestamp::fromMillis(2'000);
    // Keyed by the bare id, while the mirror carries the prefixed one. The mirror began at 1,000
    // ms, before the end at 3,000 ms, so it is dropped.
    const QHash<QString, Timestamp> ended{{"chat_5", Timestamp::fromMillis(3'000)}};
    EXPECT_EQ(LoopsController::liveSessionsOf({mirror}, {}, {draft}, now).size(), 1) << "without the end it stays";
    EXPECT_TRUE(LoopsController::liveSessionsOf({mirror}, {}, {draft}, now, ended).isEmpty());
    // A turn started after the end, and a run with no start time, are still live.
    const QList<AgentRunInfo> later{startedAt(runInPhase("next", "chat_5"), 4'000), runInPhase("untimed", "c_other")};
    EXPECT_EQ(idsAndPhases(LoopsController::liveSessionsOf(later, {}, {}, now, ended)),
              (QStringList{"next:running", "untimed:running"}));
}

// The same rule as above, now through liveSessions(), which has to ask the registered chat list
// for the turn end itself.
TEST_F(LoopsControllerLive, TheChatListsTurnEndReachesTheLiveRows) {
    struct Ended final : ChatTitles {
        QList<std::pair<QString, QString>> conversations() const override { return {}; }
        std::optional<Timestamp> turnEndedAt(const QString &id) const override {
            return id == "chat_7" ? std::optional<Timestamp>(Timestamp::fromMillis(5'000)) : std::nullopt;
        }
    };
    // Each run began at 1,000 ms, before the end at 5,000 ms. Both runs of chat_7 go, r2 with its
    // prefixed id included, and r3 stays because its chat has no end.
    for (AgentRunInfo &r : runs) r.startedAt = Timestamp::fromMillis(1'000);
    platform::Registry::instance().put<ChatTitles>(std::make_shared<Ended>());
    EXPECT_EQ(idsAndPhases(controller.liveSessions()), (QStringList{"r3:running"}));
    platform::Registry::instance().remove<ChatTitles>({}, true);
}

// A card's run that has finished ends its chat's live run begun before: the live record may
// linger a while still saying it runs, and the tile says done while the row said Working.
TEST(LoopsControllerLiveRows, ACardsFinishedRunEndsTheLiveRunOfItsChat) {
    const Timestamp now = Timestamp::fromMillis(1'780'000'030'000);
    const auto startedAt = [](AgentRunInfo r, std::int64_t ms) {
        r.startedAt = Timestamp::fromMillis(ms);
        return r;
    };
    // The run's status says done while its phase still says running. The status counts, and
    // finished_at gives the moment of the end.
    const QList<LoopPtr> cards{liveCard("lp_1", {{"state", "done"},
                                                 {"run", {{"status", "done"}, {"phase", "running"},
                                                          {"conversation_id", "chat_run_lp_1"},
                                                          {"finished_at", "2026-05-28T20:26:40.000Z"}}}})};
    const std::int64_t finished = QDateTime::fromString("2026-05-28T20:26:40.000Z", Qt::ISODateWithMs).toMSecsSinceEpoch();
    // "old" began 60 s before the finish and is dropped. "again" began 5 s after it in the same
    // chat, so it is a new run and stays.
    const QList<AgentRunInfo> runs{startedAt(runInPhase("old", "chat_run_lp_1"), finished - 60'000),
                                   startedAt(runInPhase("again", "chat_run_lp_1"), finished + 5'000)};
    EXPECT_EQ(idsAndPhases(LoopsController::liveSessionsOf(runs, cards, {}, now)), (QStringList{"again:running"}));
}
