/*
 * Pins down what a tool call tells the server about the run it belongs to. serverCallContextFor
 * gathers the ids, the person's words and the flags from DeviceTools and RunContext, installedIn
 * puts the result into a RunContext, and current finds it again. The stored values stay whole;
 * jobId() and fields() clean, trim and cut them when they are read for sending. A thread id can
 * supply the activity id when the run names no card.
 */
#include <gtest/gtest.h>
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/runs/server_call_context.h"
#include "services/device/dispatcher/device_tools.h"

using namespace qh;

namespace {

ServerCallContext withIds(const QString &conversationId, const QString &turnId, const QString &activityId = {}) {
    return ServerCallContext({.conversationId = conversationId, .turnId = turnId, .activityId = activityId});
}

// Gives m1 up to m<count>, so a value tells its own position when a list is cut.
QStringList numbered(int count) {
    QStringList out;
    for (int i = 1; i <= count; ++i) out << QStringLiteral("m%1").arg(i);
    return out;
}

TEST(ServerCallContext, JobIdIsTheCardElseTheCleanedTurn) {
    // 70 characters, 6 x then 64 c. The expected id holds the c part alone, so a long conversation
    // id is cut from the front and keeps its last 64.
    const QString seventy = QString(6, QLatin1Char('x')) + QString(64, QLatin1Char('c'));
    // The trimmed activity id wins when anything is left of it. Otherwise the id is
    // turn_<conversation>_<turn>, with both parts reduced to ASCII letters, digits, _ and -. The
    // "a/b.c d" row is 67 characters long and loses three, leaving exactly 64, so nothing more is
    // cut. If either part ends up empty, as "///" or "é…" does, there is no job id at all.
    const struct {
        QString conversation, turn, activity, jobId;
    } rows[] = {
        {"conv_1", "1700000000000000", " lp_7 ", "lp_7"},
        {"conv_1", "1700000000000000", "", "turn_conv_1_1700000000000000"},
        {"conv_1", "1700000000000000", "   ", "turn_conv_1_1700000000000000"},
        {"Ab-9_z", "12", "", "turn_Ab-9_z_12"},
        {seventy, "5", "", "turn_" + QString(64, QLatin1Char('c')) + "_5"},
        // Dropped characters do not count towards the 64.
        {"a/b.c d" + QString(60, QLatin1Char('e')), "5", "", "turn_abcd" + QString(60, QLatin1Char('e')) + "_5"},
        {"", "5", "", ""},
        {"conv", "", "", ""},
        {"///", "5", "", ""},
        {"conv", "é…", "", ""},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(withIds(row.conversation, row.turn, row.activity).jobId(), row.jobId) << row.conversation.toStdString();
        if (row.jobId.isEmpty()) {
            // The argument of fields() is the key the job id goes under; without a job id that key
            // is left out rather than sent empty.
            EXPECT_EQ(withIds(row.conversation, row.turn).fields("turn_run").count("turn_run"), 0u);
        }
    }
}

TEST(ServerCallContext, FieldsInOrderWithOnlyWhatApplies) {
    const ServerCallContext full({.conversationId = "conv",
                                  .turnId = "77",
                                  .activityId = "",
                                  .untrusted = true,
                                  .intentMessages = {"make a video", "a short one"},
                                  .notifyOnly = false,
                                  .personAnswer = "  yes  ",
                                  .personMessage = "a short one"});
    // Compared as text because the order of the keys counts too. The empty activity id falls back
    // to the turn, notifyOnly false leaves no key, and "  yes  " is sent trimmed.
    EXPECT_EQ(dumpJson(full.fields("parent_activity_id")),
              R"({"parent_activity_id":"turn_conv_77","untrusted":true,"person_answer":"yes",)"
              R"("person_message":"a short one","intent_messages":["make a video","a short one"],"conversation_id":"conv"})");

    // Nothing to say: no key at all, never null or false.
    EXPECT_EQ(ServerCallContext().fields("turn_run"), Json::object());
    // Text of nothing but whitespace counts as absent.
    EXPECT_EQ(ServerCallContext({.personAnswer = "   ", .personMessage = "\n\t "}).fields("turn_run"), Json::object());
}

TEST(ServerCallContext, NotifyOnlyKeepsThePersonsWordsBackButNotTheIntent) {
    const ServerCallContext notify({.conversationId = "c",
                                    .intentMessages = {"tell me when it is done"},
                                    .notifyOnly = true,
                                    .personAnswer = "yes",
                                    .personMessage = "hi"});
    // There is no turn id here, so the conversation alone makes no job id and turn_run is missing.
    EXPECT_EQ(dumpJson(notify.fields("turn_run")),
              R"({"notify_only":true,"intent_messages":["tell me when it is done"],"conversation_id":"c"})");
}

TEST(ServerCallContext, LimitsAppliedWhenSent) {
    // The two leading spaces show the order of the steps: trimming comes before the cut at 2000.
    // Cutting first would leave 1998 a after the trim.
    const QString longMessage = "  " + QString(2000, QLatin1Char('a')) + QString(500, QLatin1Char('b')) + "  ";
    const ServerCallContext context({.intentMessages = numbered(13), .personMessage = longMessage});
    const Json fields = context.fields("turn_run");
    EXPECT_EQ(fromStd(fields.at("person_message").get<std::string>()), QString(2000, QLatin1Char('a')));
    // 13 messages are one over the limit of 12, so the oldest, m1, is dropped.
    EXPECT_EQ(context.lastMessages(), numbered(13).mid(1));
    EXPECT_EQ(fields.at("intent_messages").size(), 12u);
    EXPECT_EQ(fields.at("intent_messages").front(), "m2");
    // The built context keeps everything; only what is sent is cut.
    EXPECT_EQ(context.intentMessages().size(), 13);
    EXPECT_EQ(context.personMessage(), longMessage);

    // Exactly at the limit, 12 messages or 2000 characters, nothing is cut.
    EXPECT_EQ(ServerCallContext({.intentMessages = numbered(12)}).lastMessages(), numbered(12));
    EXPECT_EQ(ServerCallContext::_capped(QString(2000, QLatin1Char('z'))).size(), 2000);
}

TEST(ServerCallContext, LoopIdOfAThreadId) {
    // The id is what follows chat_run_, without a closing stamp of eight digits, T and four
    // digits. 2026010 has seven digits, so that tail counts as part of the id. The id must start
    // with lp_ and have at least one more character, and the whole thread id has to match, so a
    // trailing line break or a leading x gives nothing.
    const struct {
        const char *thread;
        std::optional<QString> loopId;
    } rows[] = {
        {"chat_run_lp_ab-9_20260101T0930", QString("lp_ab-9")},
        {"chat_run_lp_x", QString("lp_x")},
        {"chat_run_lp_x_2026010T0930", QString("lp_x_2026010T0930")},
        {"chat_run_ab_20260101T0930", std::nullopt},
        {"chat_run_lp_x\n", std::nullopt},
        {"chat_run_lp_a.b", std::nullopt},
        {"xchat_run_lp_x", std::nullopt},
        {"chat_run_lp_", std::nullopt},
        {"thread_1", std::nullopt},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(loopIdOfThread(row.thread), row.loopId) << row.thread;
        // The loop has its own entry point for this and must agree with loopIdOfThread on every
        // row.
        EXPECT_EQ(LocalAgentLoop::activityIdOf(row.thread), row.loopId) << row.thread;
    }
}

TEST(ServerCallContext, BuiltFromTheRunsDeviceTools) {
    DeviceTools tools;
    tools.beginRun("earlier", "  make it blue  ", {"make a clip", "make it blue"});
    // This flag of the run is what comes out as untrusted() below.
    tools.outsideWordsSeen = true;
    const QString loopThread = "chat_run_lp_42_20260101T0930";

    const ServerCallContext plain = serverCallContextFor(tools, RunContext().withConversationId(loopThread));
    EXPECT_EQ(plain.conversationId(), loopThread);
    EXPECT_FALSE(plain.turnId().isEmpty());
    // The turn id is the run's stamp, so job ids built from it follow the run and not the message.
    EXPECT_EQ(plain.turnId(), tools.runStamp());
    EXPECT_EQ(plain.activityId(), "lp_42");
    EXPECT_TRUE(plain.untrusted());
    EXPECT_EQ(plain.intentMessages(), QStringList({"make a clip", "make it blue"}));
    EXPECT_FALSE(plain.notifyOnly());
    EXPECT_EQ(plain.personAnswer(), "");
    EXPECT_EQ(plain.personMessage(), "make it blue");

    // A run card wins over the thread's loop id, and a card set to empty stays empty.
    EXPECT_EQ(serverCallContextFor(tools, RunContext().withConversationId(loopThread).withActivityId("card_9")).activityId(), "card_9");
    const ServerCallContext emptyCard = serverCallContextFor(tools, RunContext().withConversationId(loopThread).withActivityId(""));
    EXPECT_EQ(emptyCard.activityId(), "");
    // With the card explicitly empty, lp_42 is not used in its place, and the job id falls back to
    // conversation and turn.
    EXPECT_EQ(emptyCard.jobId(), "turn_" + loopThread + "_" + tools.runStamp());

    // A claimed turn carries the answer that claimed it, not the message.
    const RunContext claimed = RunContext().withClaimId("claim_1").withPersonAnswer("Go ahead").withNotifyOnly(true);
    const ServerCallContext claimedCall = serverCallContextFor(tools, claimed.withConversationId("thread_1"));
    EXPECT_EQ(claimedCall.personAnswer(), "Go ahead");
    // The tools still hold "make it blue" from beginRun; the claim is what keeps it out.
    EXPECT_EQ(claimedCall.personMessage(), "");
    EXPECT_TRUE(claimedCall.notifyOnly());
    EXPECT_EQ(claimedCall.activityId(), "");
    // An answer in the context without a claim is not the person's answer.
    EXPECT_EQ(serverCallContextFor(tools, RunContext().withConversationId("thread_1").withPersonAnswer("Go ahead")).personAnswer(), "");
}

TEST(ServerCallContext, CurrentIsWhatTheToolCallInstalled) {
    EXPECT_EQ(ServerCallContext::current(RunContext()), nullptr);
    // Something else under the key is not a context.
    EXPECT_EQ(ServerCallContext::current(RunContext().with(RunContext::kServerCallContext, QString("x"))), nullptr);

    const auto call = std::make_shared<const ServerCallContext>(withIds("c", "1", "card"));
    const RunContext base = RunContext().withConversationId("c");
    const RunContext inCall = ServerCallContext::installedIn(base, call);
    // Compares shared pointers, so the very same object has to come back, not an equal one. base
    // stays without a context because installedIn returns a new RunContext.
    EXPECT_EQ(ServerCallContext::current(inCall), call);
    EXPECT_EQ(ServerCallContext::current(base), nullptr);
    EXPECT_EQ(ServerCallContext::current(inCall)->jobId(), "card");
}

} // namespace
