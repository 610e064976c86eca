/*
 * Hand-built agent runs go through LoopsController::oneRowPerChat, which folds the runs of one
 * chat into a single row. The cases pin which run stands for the chat and what its row takes from
 * the other runs: title, phase and stop time. The function is static and works on plain values, so
 * no sign-in or clock is needed. The last test builds cards from stored documents and checks the
 * word offered for continuing them.
 */
#include <gtest/gtest.h>

#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"

using namespace qh;
using platform::Timestamp;

namespace {

// Phase, start time and stop time keep their defaults here; a test that depends on one sets it on
// the returned run.
AgentRunInfo liveRun(const QString &id, const QString &chat, const QString &surface = QStringLiteral("desktop"),
                     const QString &writer = QString(), const QString &title = QString()) {
    AgentRunInfo r;
    r.id = id;
    r.conversationId = chat;
    r.surface = surface;
    r.writer = writer;
    r.title = title;
    return r;
}

QStringList ids(const QList<AgentRunInfo> &rows) {
    QStringList out;
    for (const AgentRunInfo &r : rows) out << r.id;
    return out;
}

} // namespace

TEST(OneRowPerChat, TheRepresentativeIsTheServersOwnRunElseItsMirror) {
    const AgentRunInfo app = liveRun("app", "chat_1", "desktop", "app");
    const AgentRunInfo mirror = liveRun("mirror", "chat_1", "cloud", "app");
    // The mirror wins although it comes second, so list position does not choose the
    // representative.
    EXPECT_EQ(ids(LoopsController::oneRowPerChat({app, mirror})), QStringList{"mirror"});
    const AgentRunInfo server = liveRun("server", "c_legacy_chat_1", "server");
    const QList<AgentRunInfo> rows = LoopsController::oneRowPerChat({app, mirror, server});
    EXPECT_EQ(ids(rows), QStringList{"server"});
    // The chat's stored form, whichever spelling the representative had.
    EXPECT_EQ(rows.first().conversationId, "c_legacy_chat_1");
    EXPECT_EQ(LoopsController::oneRowPerChat({app}).first().conversationId, "c_legacy_chat_1");
}

TEST(OneRowPerChat, RowsKeepTheOrderOfEachChatsFirstRun) {
    // The padded legacy spelling of a2 joins chat_a, so a1 and a2 share the first row. Blank chat
    // ids are not a common key: "lone" and "lone2" each keep a row.
    const QList<AgentRunInfo> rows = LoopsController::oneRowPerChat(
        {liveRun("a1", "chat_a"), liveRun("lone", " "), liveRun("b1", "chat_b"), liveRun("a2", " c_legacy_chat_a "),
         liveRun("lone2", "")});
    EXPECT_EQ(ids(rows), (QStringList{"a1", "lone", "b1", "lone2"}));
    EXPECT_EQ(rows[1].conversationId, " ");  // a run without a chat stays as it is
}

TEST(OneRowPerChat, TitlesPreferSentencesOverToolNames) {
    const auto title = [](QList<AgentRunInfo> runs) { return LoopsController::oneRowPerChat(runs).first().title; };
    // The title is picked apart from the representative: the desktop run's sentence beats the
    // server run's tool name, and is trimmed.
    EXPECT_EQ(title({liveRun("a", "c1", "server", {}, "web_search"), liveRun("b", "c1", "desktop", {}, " Reading the news ")}),
              "Reading the news");
    EXPECT_EQ(title({liveRun("a", "c1", "server", {}, "web_search")}), "web_search");
    AgentRunInfo waiting = liveRun("w", "c1", "desktop", {}, "Posting");
    waiting.phase = QStringLiteral("waiting_for_user");
    EXPECT_EQ(title({liveRun("a", "c1", "server", {}, "Drafting"), waiting}), "Waiting for your OK");
}

TEST(OneRowPerChat, AChatWaitsWhenItWasAskedSinceShortlyBeforeTheRunStarted) {
    AgentRunInfo run = liveRun("r", "chat_5", "server", {}, "Drafting");
    run.startedAt = Timestamp::fromMillis(100'000);
    const auto titleWith = [&run](LoopsController::WaitingSince since) {
        return LoopsController::oneRowPerChat({run}, since).first().title;
    };
    // Asked at 90 s, run started at 100 s: ten seconds early still counts as this run's question.
    // At 40 s, a minute early, it does not.
    EXPECT_EQ(titleWith({{"c_legacy_chat_5", Timestamp::fromMillis(90'000)}}), "Waiting for your OK");
    EXPECT_EQ(titleWith({{"chat_5", Timestamp::fromMillis(40'000)}}), "Drafting");
    // A question with no known time counts as current.
    EXPECT_EQ(titleWith({{"chat_5", std::nullopt}}), "Waiting for your OK");
    EXPECT_EQ(titleWith({{"chat_6", Timestamp::fromMillis(99'000)}}), "Drafting");
}

TEST(OneRowPerChat, AnyStoppingRunMakesTheChatStop) {
    AgentRunInfo server = liveRun("s", "c1", "server");
    AgentRunInfo stopping = liveRun("d", "c1");
    stopping.stopRequestedAt = Timestamp::fromMillis(5);
    const AgentRunInfo row = LoopsController::oneRowPerChat({server, stopping}).first();
    // The server run still stands for the chat; just the stop phase and stop time come from the
    // desktop run.
    EXPECT_EQ(row.id, "s");
    EXPECT_EQ(row.phase, "stopping");
    EXPECT_EQ(row.stopRequestedAt, Timestamp::fromMillis(5));
    EXPECT_EQ(LoopsController::oneRowPerChat({server}).first().phase, "running");
}

TEST(ContinueWord, ByWhatTheRunAsks) {
    const LoopsController controller;
    const Loop interrupted = Loop::fromFirestore(
        "lp_1", {{"run", {{"status", "needs_input"}, {"needs_reason", "interrupted"}, {"needs_kind", "question"},
                          {"asked_options", {"Carry on", "Stop"}}}}});
    // The first asked option is the word, ahead of the general one for an interrupted run.
    EXPECT_EQ(controller.continueWord(interrupted), "Carry on");
    const Loop plain = Loop::fromFirestore("lp_2", {{"run", {{"status", "needs_input"}, {"needs_kind", "interrupted"}}}});
    EXPECT_EQ(controller.continueWord(plain), "Resume");
    // Until this install's capabilities are known, nothing continues here.
    EXPECT_FALSE(controller.continuesHere(interrupted));
}
