/*
 * Checks the guards around an agent turn: stopping after too many failed steps, spotting results
 * that wait for a decision, and sorting out what the person wrote or asked to open.
 * FailedStepStreak keeps state from one note call to the next, so the order of calls matters in
 * its tests. The other functions are called on plain values, and their tests compare the text or
 * optional that comes back.
 */
#include <gtest/gtest.h>

#include "services/agent/loop/failed_step_streak.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/loop/turn_guards.h"

using namespace qh;

namespace {

// Builds the smallest result that counts as a failure with a reason: success is false and the
// error is plain text.
Json guardFailed(const std::string &error) {
    return Json{{"success", false}, {"error", error}};
}

TEST(FailedStepStreakTest, TenFailuresInARowStopWithTheLastError) {
    FailedStepStreak streak;
    // The errors end in different letters, 'a' to 'i', so each has its own signature and only the
    // streak can reach the limit. Numbers would not do here, because signatures ignore them and
    // the repeat rule would come into play.
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(streak.note(guardFailed("error number " + std::string(1, char('a' + i)))));
    // The tenth failure trips the limit. Its runs of spaces and the line break shrink to single
    // spaces in the message.
    EXPECT_TRUE(streak.note(guardFailed("  the   tenth\nerror ")));
    EXPECT_TRUE(streak.stopped());
    EXPECT_EQ(streak.message(), QStringLiteral("Stopped after 10 failed steps in a row. Last error: the tenth error"));
    EXPECT_EQ(streak.failure().code, QStringLiteral("unknown"));
}

TEST(FailedStepStreakTest, TheSameErrorTenTimesStopsEvenWithSuccessesBetween) {
    FailedStepStreak streak;
    for (int i = 0; i < 10; ++i) {
        // Only the numbers differ, so the signature is the same.
        streak.note(guardFailed("timeout after " + std::to_string(100 + i) + " ms"));
        // Each success resets the streak, so only the repeat count can reach 10. It is left out
        // after the last failure, which is why the streak ends at 1, and the message quotes that
        // last error with its own number, 100 + 9 = 109.
        if (i < 9) streak.note(Json{{"ok", true}});
    }
    EXPECT_TRUE(streak.stopped());
    EXPECT_EQ(streak.streak, 1);
    EXPECT_EQ(streak.message(), QStringLiteral("Stopped: the same error came back 10 times. Last error: timeout after 109 ms"));
}

TEST(FailedStepStreakTest, StepsThatDidNotRunCountNeitherWay) {
    FailedStepStreak streak;
    streak.note(guardFailed("x"));
    // These results also carry a false success or ok, so the marker for a step that did not run
    // has to outrank the failure. They neither add to the streak nor reset it.
    for (const Json &r : {Json{{"success", false}, {"not_run", true}}, Json{{"ok", false}, {"stopped_by_user", true}},
                          Json{{"success", false}, {"awaiting_approval", true}}})
        streak.note(r);
    EXPECT_EQ(streak.streak, 1);
    EXPECT_EQ(streak.mostRepeats, 1);
    // A failure without words adds to the streak but to no repeat count.
    streak.note(Json{{"success", false}});
    EXPECT_EQ(streak.streak, 2);
    EXPECT_EQ(streak.mostRepeats, 1);
    EXPECT_TRUE(streak.message().endsWith(QStringLiteral("Last error: the tool gave no reason")));
    // Object errors read their message; long ones are cut.
    streak.note(Json{{"ok", false}, {"error", {{"message", std::string(300, 'e')}}}});
    // The 300 letters are cut, and the message ends in 199 of them plus the ellipsis, 200
    // characters together.
    EXPECT_TRUE(streak.message().endsWith(QString(199, QLatin1Char('e')) + QStringLiteral("…")));
}

TEST(TurnGuardsTest, PendsDecision) {
    // A needs_input object counts even when it is empty, but a string in its place does not. The
    // approval flags must be real booleans, so "true" in quotes is no pending decision.
    const std::pair<Json, bool> cases[] = {
        {Json{{"status", "waiting_for_approval"}}, true},
        {Json{{"status", "needs_input"}}, true},
        {Json{{"needs_input", Json::object()}}, true},
        {Json{{"needs_input", "yes"}}, false},
        {Json{{"requires_approval", true}}, true},
        {Json{{"awaiting_approval", "true"}}, false},
        {Json{{"success", true}}, false},
    };
    for (const auto &[result, expected] : cases) EXPECT_EQ(turn_guards::pendsDecision(result), expected) << result.dump();
}

TEST(TurnGuardsTest, WithModelNoticeAddsTheNoticeOnce) {
    // Whitespace at the end of the reply and around the notice is trimmed before the two are
    // joined by one blank line.
    const auto once = turn_guards::withModelNotice(QStringLiteral("Done.  \n"), QStringLiteral(" Using a backup model. "));
    EXPECT_EQ(once, QStringLiteral("Done.\n\nUsing a backup model."));
    // Adding the same notice to its own output changes nothing, so a repeated call cannot double
    // it.
    EXPECT_EQ(turn_guards::withModelNotice(once, QStringLiteral("Using a backup model.")), once);
    EXPECT_EQ(turn_guards::withModelNotice(QStringLiteral("  "), QStringLiteral("N")), QStringLiteral("N"));
    EXPECT_EQ(turn_guards::withModelNotice(QStringLiteral("Done."), std::nullopt), QStringLiteral("Done."));
}

TEST(LoopTextsTest, CreditLimitAndActivityId) {
    // The amount used comes first and is shown with two decimals, 5.50. The limit is shown without
    // padding, as 5 or 2.5.
    EXPECT_EQ(LocalAgentLoop::creditLimitMessage(5.5, 5),
              QStringLiteral("Paused after using 5.50 credits. This turn reached its 5-credit limit. Review the progress "
                             "before continuing."));
    EXPECT_TRUE(LocalAgentLoop::creditLimitMessage(3, 2.5).contains(QStringLiteral("its 2.5-credit limit")));
    // The id runs from "lp_" up to the underscore before the time stamp, and the stamp may be
    // absent.
    EXPECT_EQ(LocalAgentLoop::activityIdOf(QStringLiteral("chat_run_lp_ab-9_20260101T0930")), QStringLiteral("lp_ab-9"));
    EXPECT_EQ(LocalAgentLoop::activityIdOf(QStringLiteral("chat_run_lp_x")), QStringLiteral("lp_x"));
    // A trailing line break makes the whole name invalid. In a regular expression a plain $ would
    // still match in front of it.
    EXPECT_EQ(LocalAgentLoop::activityIdOf(QStringLiteral("chat_run_lp_x\n")), std::nullopt);
    EXPECT_EQ(LocalAgentLoop::activityIdOf(QStringLiteral("thread_1")), std::nullopt);
}

TEST(LoopTextsTest, RequestNoteQuotesTheOpeningOfARequestThePersonWrote) {
    // The three spaces become one, so "please " takes 7 characters and 73 letters fill the quote
    // up to 80 before the ellipsis.
    const QString longRequest = QStringLiteral("please   ") + QString(200, QLatin1Char('a'));
    const Json transcript = Json::array({Json{{"role", "user"}, {"content", toStd(longRequest)}}});
    const QString note = LocalAgentLoop::requestNote(transcript, longRequest);
    EXPECT_TRUE(note.contains(QStringLiteral("begins \"please ") + QString(73, QLatin1Char('a')) + QStringLiteral("…\"")));
    // This request does not stand in the transcript and carries a correction line; it is quoted
    // whole, with its line breaks kept.
    const QString whole = LocalAgentLoop::requestNote(transcript, QStringLiteral("other\nUser correction: blue"));
    EXPECT_TRUE(whole.startsWith(
        QStringLiteral("CURRENT REQUEST (preserved independently of recalled history):\nother\nUser correction: blue\nStay on")));
    EXPECT_TRUE(LocalAgentLoop::requestNote(transcript, {}).isEmpty());
}

} // namespace

namespace {

TEST(TurnGuardsTest, PersonsWordsLeaveOutNotesReplaysAndBriefs) {
    const QString brief = QStringLiteral("Write the launch post for the spring collection, warm tone");
    // Each message after the first tries one reason for being left out: an author starting with
    // "system:" after trimming, a replay heading, a text that begins with a known brief, a
    // turn_start mark, another role, and blank content.
    const Json transcript = Json::array({
        Json{{"role", "user"}, {"content", "hello there"}},
        Json{{"role", "user"}, {"author", " system:loop"}, {"content", "a note"}},
        Json{{"role", "user"}, {"content", "EARLIER IN THIS CONVERSATION you said"}},
        Json{{"role", "user"}, {"content", toStd(brief + QStringLiteral(" and more"))}},
        Json{{"role", "user"}, {"content", "claimed start"}, {"turn_start", true}},
        Json{{"role", "assistant"}, {"content", "not the person"}},
        Json{{"role", "user"}, {"content", "   "}},
    });
    // The first call adds the current words, trimmed, and drops both the brief and the turn_start
    // message. The second passes no briefs and false, so both messages return, and "yes" itself is
    // not added.
    EXPECT_EQ(turn_guards::personsWordsOf(transcript, QStringLiteral(" yes, go "), {brief, QStringLiteral("short")}, true),
              (QStringList{"hello there", "yes, go"}));
    EXPECT_EQ(turn_guards::personsWordsOf(transcript, QStringLiteral("yes"), {}, false),
              (QStringList{"hello there", brief + QStringLiteral(" and more"), "claimed start"}));
}

TEST(TurnGuardsTest, ExplicitEditorTarget) {
    using Target = std::optional<std::pair<QString, QString>>;
    // A target needs exactly one kind of editor and one id. Two editors, two ids or an id as short
    // as "short" give nothing, and asking to "render" the same board that "Tidy" opens gives
    // nothing either.
    const std::pair<QString, Target> cases[] = {
        {QStringLiteral("Tidy the board Board_ABC123xyz please"), Target({"board", "Board_ABC123xyz"})},
        {QStringLiteral("fix the image in doc_id=img_0000000001"), Target({"image", "img_0000000001"})},
        {QStringLiteral("open the video studio for project vid-2026-001"), Target({"studio", "vid-2026-001"})},
        {QStringLiteral("music editor, document: song_abcdefghij"), Target({"music", "song_abcdefghij"})},
        {QStringLiteral("render the board Board_ABC123xyz"), std::nullopt},
        {QStringLiteral("image and studio for doc img_0000000001"), std::nullopt},
        {QStringLiteral("the board doc aaaaaaaaaa1 and doc bbbbbbbbbb2"), std::nullopt},
        {QStringLiteral("the board doc short"), std::nullopt},
    };
    for (const auto &[request, expected] : cases)
        EXPECT_EQ(turn_guards::explicitEditorTargetForRequest(request), expected) << request.toStdString();
}

} // namespace
