/*
 * Pins the card model end to end: reading a stored document into a Loop, the answers Loop derives
 * from its run map, writing it back, caching and merging lists, and assigning work. Cards are
 * built through the card and withRun helpers, so each check passes through the real parser.
 * Judgements that depend on time mostly receive their instant as an argument, which makes the
 * limits exact to the second; only the writing test replaces the clock. Readings of the run are
 * remembered per record, so a test that writes to a run must read it first to prove anything.
 * Later tests rely on rules fixed by earlier ones.
 */
#include <gtest/gtest.h>
#include "fake_activity_contract.h"
#include "registered.h"

#include "services/loops/model/activity_assignment.h"
#include "services/loops/model/activity_merge.h"
#include "services/loops/model/card_context.h"
#include "services/loops/model/loop.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

using namespace qh;
using platform::Timestamp;

namespace {

// The id is a fallback: a non-empty "id" in the document wins over it.
Loop card(Json doc, const QString &id = QStringLiteral("lp_1")) { return Loop::fromFirestore(id, doc); }
// Overwrites any "run" already in doc; the other keys of doc pass through, so a test can combine a
// run with an assignee or a creation time.
Loop withRun(Json run, Json doc = Json::object()) {
    doc["run"] = std::move(run);
    return card(std::move(doc));
}
// For literals that are known to parse, since the result is dereferenced without a check.
Timestamp at(const char *iso) { return *platform::text::parseIso(QString::fromLatin1(iso)); }
// In microseconds, the unit of Timestamp.
constexpr std::int64_t Second = 1'000'000;

} // namespace

// ---- the document ----

TEST(LoopDocument, IdTextAndDefaults) {
    // An empty document is a valid card, and these defaults are what it means. run itself is
    // absent, but runMap still gives an empty map for lookups.
    const Loop blank = card(Json::object(), "doc9");
    EXPECT_EQ(blank.id, "doc9");
    EXPECT_EQ(blank.kind, "reflect");
    EXPECT_EQ(blank.state, "committed");
    EXPECT_EQ(blank.origin, "manual");
    EXPECT_EQ(blank.repeatFreq, "none");
    EXPECT_FALSE(blank.repeatDay);
    EXPECT_FALSE(blank.run);
    EXPECT_TRUE(blank.runMap().empty());

    EXPECT_EQ(card({{"id", ""}}, "doc9").id, "doc9");
    EXPECT_EQ(card({{"id", " lp_2 "}}, "doc9").id, " lp_2 ");  // kept as stored, blanks too
    // Fractions in the repeat numbers are cut, not rounded: weekday 4.7 becomes 4 and day 3.9
    // becomes 3.
    const Loop full = card({{"text", "Post it"}, {"avatar_id", "  av1 "}, {"source_ref", " "}, {"filed", "true"},
                            {"repeat", {{"freq", "weekly"}, {"weekdays", {0, 4.7}}, {"day", 3.9}, {"until", "x"}}}});
    EXPECT_EQ(full.text, "Post it");
    EXPECT_EQ(full.avatarId, "av1");
    EXPECT_FALSE(full.sourceRef);  // blank optional text reads as absent
    EXPECT_FALSE(full.filed);      // only the flag true files a card
    EXPECT_EQ(full.repeatFreq, "weekly");
    EXPECT_EQ(full.repeatWeekdays, (QList<int>{0, 4}));
    EXPECT_EQ(full.repeatDay, 3);
}

TEST(LoopDocument, MistypedKeysRefuseTheCard) {
    // These keys are read strictly: one wrong type, even a single weekday inside repeat, refuses
    // the whole card with LoopTypeError. The cache test further down shows such a card being left
    // out while its neighbours stay.
    const std::vector<Json> docs = {
        {{"text", 5}}, {{"state", true}}, {{"source_ref", 1}}, {{"has_time", "yes"}}, {{"effort_min", "10"}},
        {{"repeat", "daily"}}, {{"repeat", {{"weekdays", {1, "2"}}}}}, {{"run", "running"}}, {{"agent_task", {1}}}};
    for (const Json &doc : docs) EXPECT_THROW(card(doc), LoopTypeError) << doc.dump();
    // Null is the same as missing, and maps read leniently drop a wrong type.
    EXPECT_NO_THROW(card({{"text", nullptr}, {"run", nullptr}, {"place", "home"}, {"bring", "x"}}));
}

TEST(LoopDocument, StepsAndBring) {
    // A plain string becomes a step with done set to false. Steps without text, and values that
    // are neither text nor a map, are dropped. The text "true" does not count as done, while the
    // unknown key note is carried along.
    const Loop loop = card({{"steps", {" Buy milk ", "  ", {{"text", "  Call  "}, {"done", "true"}, {"note", 1}},
                                       {{"done", true}}, 7}},
                            {"bring", {"keys", nullptr, " ", 12}}});
    // ASSERT here, since the next lines index into the list.
    ASSERT_EQ(loop.steps.size(), 2);
    EXPECT_EQ(loop.steps[0], (Json{{"text", "Buy milk"}, {"done", false}}));
    EXPECT_EQ(loop.steps[1], (Json{{"text", "Call"}, {"done", false}, {"note", 1}}));
    // Null and blank entries vanish, and a number is kept as its text.
    EXPECT_EQ(loop.bring, (QStringList{"keys", "12"}));
}

TEST(LoopDocument, TimesFromEveryStoredForm) {
    const Timestamp instant = at("2026-05-01T07:00:00.123456Z");
    // Five ways a time may be stored. 09:00 at +02:00 is the same instant as 07:00Z, microseconds
    // included. A bare number or an unreadable word leaves the time absent and, unlike a mistyped
    // text, does not refuse the card.
    const Loop a = card({{"due_at", "2026-05-01T09:00:00.123456+02:00"},
                         {"created_at", platform::cloud::taggedTimestamp(instant)},
                         {"updated_at", "2026-05-01T07:00:00"},
                         {"closed_at", 12345},
                         {"next_fire_at", "soon"}});
    EXPECT_EQ(a.dueAt, instant);
    EXPECT_EQ(a.createdAt, instant);
    // Without an offset the text is the computer's local time.
    EXPECT_EQ(a.updatedAt, Timestamp::fromDateTime(QDateTime(QDate(2026, 5, 1), QTime(7, 0), Qt::LocalTime)));
    EXPECT_FALSE(a.closedAt);
    EXPECT_FALSE(a.nextFireAt);
}

TEST(LoopDocument, SourceReferences) {
    struct Row {
        const char *ref;
        std::optional<QString> kind, eventId, ideaId;
    };
    // The word before the colon must match a known kind exactly, so "ideas" gives nothing and
    // neither does "journal". The id is trimmed, and a blank one is absent although the kind is
    // still reported. Only the kind "idea" fills the idea id.
    const std::vector<Row> rows = {
        {"idea:ev1", "idea", "ev1", "ev1"},
        {"gate:", "gate", std::nullopt, std::nullopt},
        {"ideas:ev1", std::nullopt, std::nullopt, std::nullopt},
        {"question: q7 ", "question", "q7", std::nullopt},
        {"journal:j1", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row &r : rows) {
        const Loop loop = card({{"source_ref", r.ref}});
        EXPECT_EQ(loop.approvalKind(), r.kind) << r.ref;
        EXPECT_EQ(loop.approvalEventId(), r.eventId) << r.ref;
        EXPECT_EQ(loop.ideaEventId(), r.ideaId) << r.ref;
    }
}

TEST(LoopDocument, ContextIsReadFromTheWholeDocument) {
    const Loop loop = card({{"origin", "agent"},
                            {"context", {{"contentTitle", "Ep 1"}}},
                            {"run", {{"agent_id", "main"}, {"season_number", "2"}}}});
    // The run contributes as well: its agent "main" becomes "primary" and its season text becomes
    // a number. Origin "agent" lets the sender through, where "manual" would suppress it.
    EXPECT_EQ(loop.context, (Json{{"content_title", "Ep 1"}, {"sender_agent_id", "primary"}, {"season_number", 2}}));
}

TEST(LoopDocument, ShownContextReadsTheStoredContextThenTheCardsOwnFacts) {
    const Loop loop = card({{"origin", "agent"},
                            {"avatar_id", "av_1"},
                            {"context", {{"series_title", "Stored"}}},
                            {"run", {{"agent_id", "music"}, {"episode_number", 4}, {"content_title", "From the run"}}},
                            {"agent_task", {{"plan_row_id", "row_9"}, {"series_title", "From the task"}}}});
    // States the rule as an equation: the shown context is a second read with loop.context as the
    // first source and the card's own facts as the second. The run's episode and the task's plan
    // row therefore fill gaps but do not replace "Stored".
    EXPECT_EQ(loop.displayContext(), CardContext::read({loop.context, Json{{"origin", "agent"},
                                                                         {"avatar_id", "av_1"},
                                                                         {"run", *loop.run},
                                                                         {"agent_task", *loop.agentTask}}}));
    EXPECT_EQ(json::string(loop.displayContext(), "series_title"), "Stored") << "the stored context comes first";
    EXPECT_EQ(json::string(loop.displayContext(), "sender_agent_id"), "music");
}

// ---- the run record ----

TEST(LoopRun, NoRunReadsAsNoRun) {
    const Loop loop = card({{"created_at", "2026-01-01T00:00:00Z"}});
    // Without a run the status is absent while the phase is an empty string, so callers test the
    // two differently.
    EXPECT_FALSE(loop.runStatus());
    EXPECT_EQ(loop.runPhase(), "");
    EXPECT_FALSE(loop.runNeedsInput());
    EXPECT_FALSE(loop.runWasInterrupted());
    EXPECT_FALSE(loop.runWaitsForEditorWindow());
    EXPECT_TRUE(loop.runAskedOptions().isEmpty());
    // With no run to date the wait, the card's creation stands in.
    EXPECT_EQ(loop.runWaitingSince(), loop.createdAt);
}

TEST(LoopRun, TextReadings) {
    // Run text is trimmed. For status and conversation id a blank or mistyped value counts as
    // absent; the address, the need and the error read as an empty string instead.
    EXPECT_EQ(withRun({{"status", " running "}}).runStatus(), "running");
    EXPECT_FALSE(withRun({{"status", "   "}}).runStatus());
    EXPECT_FALSE(withRun({{"status", 3}}).runStatus());
    EXPECT_FALSE(withRun({{"conversation_id", " "}}).runConversationId());
    EXPECT_EQ(withRun({{"conversation_id", " c1 "}}).runConversationId(), "c1");
    EXPECT_EQ(withRun({{"editor_url", 5}}).runEditorUrl(), "");
    EXPECT_EQ(withRun({{"needs", " Go? "}, {"error", " boom "}}).runNeeds(), "Go?");
    EXPECT_EQ(withRun({{"error", " boom "}}).runError(), "boom");
    // A mistyped run value reads as empty rather than failing the board.
    EXPECT_EQ(withRun({{"needs", 5}}).runNeeds(), "");
    EXPECT_FALSE(withRun({{"status", "needs_input"}, {"needs_kind", 3}, {"needs", "Paused"}}).runHasAnswerableApproval());
    // Null and blank options are dropped, and the number 2 becomes the text "2".
    EXPECT_EQ(withRun({{"asked_options", {nullptr, " ", " Yes ", 2}}}).runAskedOptions(), (QStringList{"Yes", "2"}));
}

// The readings are taken once per record: every way of writing the run must drop them, and a
// copy written to must not change what the card it came from reads.
TEST(LoopRun, WritesDropTheReadings) {
    Loop loop = withRun({{"status", "running"}, {"asked_options", {"Yes"}}, {"updated_at", "2026-01-01T00:00:00Z"}});
    // These reads matter: they fill the remembered values, so the writes below have something old
    // to get rid of. Without them the test would pass even if nothing were ever dropped.
    ASSERT_EQ(loop.runStatus(), "running");
    ASSERT_TRUE(loop.runActive());
    ASSERT_EQ(loop.runAskedOptions(), QStringList{"Yes"});
    ASSERT_TRUE(loop.runUpdatedAt());

    // Copied after the reads, so both cards start with the same remembered values and any sharing
    // between them would show.
    const Loop before = loop;
    (*loop.run)["status"] = "needs_input";
    EXPECT_EQ(loop.runStatus(), "needs_input") << "a write through the record";
    EXPECT_FALSE(loop.runActive());
    EXPECT_TRUE(loop.runNeedsInput());
    EXPECT_EQ(before.runStatus(), "running") << "the copy keeps its own readings";
    EXPECT_TRUE(before.runActive());
    // A new key changes an older answer: needs_input waits on the person only with no phase or
    // with the phase waiting_for_user.
    loop.run->emplace("phase", "working");
    EXPECT_FALSE(loop.runNeedsInput()) << "a phase written after the status was read";

    loop.run->erase("asked_options");
    EXPECT_TRUE(loop.runAskedOptions().isEmpty());
    EXPECT_EQ(before.runAskedOptions(), QStringList{"Yes"});

    // Replacing the whole map must also lose the update time, which the new map does not have.
    loop.run = Json{{"status", "failed"}};
    EXPECT_EQ(loop.runStatus(), "failed");
    EXPECT_TRUE(loop.runFailed());
    EXPECT_FALSE(loop.runUpdatedAt());

    loop.run = std::nullopt;
    EXPECT_FALSE(loop.runStatus());
    EXPECT_FALSE(loop.runFailed());
    EXPECT_FALSE(loop.run);

    // Starts from the untouched copy and replaces only the run.
    const Loop changed = before.copyWith({.run = Json{{"status", "queued"}}});
    EXPECT_EQ(changed.runStatus(), "queued");
    EXPECT_TRUE(changed.sameContent(changed.copyWith({})));
    EXPECT_FALSE(changed.sameContent(before));
    EXPECT_EQ(changed.toFirestore()["run"]["status"], "queued") << "the stored shape is the map itself";
}

TEST(LoopRun, WaitingForThePerson) {
    // The phase can overrule the status: planning means that the run is busy even though it says
    // needs_input.
    EXPECT_TRUE(withRun({{"status", "needs_input"}}).runNeedsInput());
    EXPECT_TRUE(withRun({{"status", "needs_input"}, {"phase", "waiting_for_user"}}).runNeedsInput());
    EXPECT_FALSE(withRun({{"status", "needs_input"}, {"phase", "planning"}}).runNeedsInput());

    // The kind says approval, yet no event stands behind it, so the stock sentence decides and the
    // run counts as interrupted.
    const Json stock = {{"status", "needs_input"}, {"needs", "Stopped — pick it up when you like"}, {"needs_kind", "approval"}};
    EXPECT_TRUE(withRun(stock).runWasInterrupted());
    // The stock sentence counts only when nothing else answers the run.
    Json withEvent = stock;
    // An event id means that there is something real to answer; a gate reference on the card has
    // the same effect.
    withEvent["needs_event_id"] = "ev1";
    EXPECT_FALSE(withRun(withEvent).runWasInterrupted());
    EXPECT_FALSE(withRun(stock, {{"source_ref", "gate:ev2"}}).runWasInterrupted());
    // Starting with "Stopped" is not enough when the kind is approval; the sentence must be the
    // stock one.
    EXPECT_FALSE(withRun({{"status", "needs_input"}, {"needs", "Stopped early"}, {"needs_kind", "approval"}}).runWasInterrupted());
    EXPECT_TRUE(withRun({{"status", "needs_input"}, {"needs", "PAUSED for now"}}).runWasInterrupted());
    EXPECT_TRUE(withRun({{"status", "needs_input"}, {"needs_kind", "interrupted"}}).runWasInterrupted());

    // Position matters: the carry-on word must be the first option, as the swapped copy below
    // shows.
    const Json continueHere = {{"status", "needs_input"}, {"needs_reason", "interrupted"}, {"needs_kind", "question"},
                               {"asked_options", {"Carry on", "Stop"}}};
    EXPECT_TRUE(withRun(continueHere).runAsksContinueHere());
    Json other = continueHere;
    other["asked_options"] = {"Stop", "Carry on"};
    EXPECT_FALSE(withRun(other).runAsksContinueHere());

    // The same phase means two things: with queued the run waits for the editor window, with
    // needs_input it waits for the person.
    EXPECT_TRUE(withRun({{"status", "queued"}, {"phase", "waiting_for_user"}}).runWaitsForEditorWindow());
    EXPECT_FALSE(withRun({{"status", "needs_input"}, {"phase", "waiting_for_user"}}).runWaitsForEditorWindow());
    EXPECT_FALSE(withRun({{"status", "running"}}).runWaitsForEditorWindow());
}

TEST(LoopRun, AnswerValuesOfOptions) {
    // Asks from index -1 up to n, one step past each end, so the list has n + 2 entries and its
    // first and last must be "-". For two options that is -1, 0, 1 and 2.
    const auto values = [](Json run, int n) {
        run["status"] = "needs_input";
        const Loop loop = withRun(run);
        QStringList out;
        for (int i = -1; i <= n; ++i) out << loop.approvalValueAt(i).value_or("-");
        return out;
    };
    // The number of options fixes the meaning: three are once, run, no; two are once, no; four
    // have no agreed meaning and give nothing. Stored answer_values take over when present, and an
    // unknown one such as "maybe" gives nothing instead of falling back to the position.
    EXPECT_EQ(values({{"asked_options", {"a", "b", "c"}}}, 3), (QStringList{"-", "once", "run", "no", "-"}));
    EXPECT_EQ(values({{"asked_options", {"a", "b"}}}, 2), (QStringList{"-", "once", "no", "-"}));
    EXPECT_EQ(values({{"asked_options", {"a", "b", "c", "d"}}}, 4), (QStringList{"-", "-", "-", "-", "-", "-"}));
    EXPECT_EQ(values({{"asked_options", {"a", "b"}}, {"answer_values", {"no", "maybe"}}}, 2), (QStringList{"-", "no", "-", "-"}));

    // A gate question counts its options as stored, blanks included.
    const Json gate = {{"asked_options", {"Yes", "", "No"}}};
    // Worked through: with the blank kept there are three options and index 1 is "run". Were the
    // blank dropped, two would remain and index 1 would be "no".
    EXPECT_EQ(Loop::gateValueAt(gate, 1), "run");
    EXPECT_FALSE(Loop::gateValueAt(Json::object(), 0));
}

TEST(LoopRun, LapseOfAnAskIsOneDayToTheInstant) {
    // The ask's own time starts the count; the run below carries the same instant as text.
    const Timestamp asked = at("2026-03-01T10:00:00Z");
    const Json run = {{"status", "needs_input"}, {"needs_kind", "approval"}, {"asked_options", {"Yes", "No"}},
                      {"needs_event_id", "ev1"}, {"asked_at", "2026-03-01T10:00:00Z"}};
    const Loop loop = withRun(run);
    // One second short of the day the ask still stands; at exactly 86'400 seconds it has lapsed.
    EXPECT_FALSE(loop.runApprovalLapsedAt(Timestamp::fromMicros(asked.micros() + 86'399 * Second)));
    EXPECT_TRUE(loop.runApprovalLapsedAt(Timestamp::fromMicros(asked.micros() + 86'400 * Second)));
    Json noEvent = run;
    // Without an event there is no approval that could lapse, even after 25 hours.
    noEvent.erase("needs_event_id");
    EXPECT_FALSE(withRun(noEvent).runApprovalLapsedAt(Timestamp::fromMicros(asked.micros() + 90'000 * Second)));

    // The static form applies the same rules to one question map, without a card around it.
    const Json gate = {{"needs_event_id", "ev1"}, {"asked_at", "2026-03-01T10:00:00Z"}};
    EXPECT_TRUE(Loop::gateLapsedAt(gate, Timestamp::fromMicros(asked.micros() + 86'400 * Second)));
    EXPECT_FALSE(Loop::gateLapsedAt({{"asked_at", "2026-03-01T10:00:00Z"}}, Timestamp::fromMicros(asked.micros() + 200'000 * Second)));
}

TEST(LoopRun, WaitingSince) {
    // The latest ask among the run and its pending questions.
    const Loop asked = withRun({{"status", "needs_input"}, {"asked_at", "2026-03-01T10:00:00Z"},
                                {"pending_questions", {{{"question_id", "q1"}, {"needs", "A?"}, {"asked_at", "2026-03-01T11:00:00Z"}},
                                                       {{"question_id", "q2"}, {"needs", "B?"}}}},
                                {"updated_at", "2026-03-01T12:00:00Z"}});
    EXPECT_EQ(asked.runWaitingSince(), at("2026-03-01T12:00:00Z"));  // the last question has no time: the update counts

    // With no ask time: the earlier of the update and the notice of the current question.
    const Loop noticed = withRun({{"status", "needs_input"}, {"question_id", "q1"}, {"needs", "A?"},
                                  {"notification_attempt_question_id", "q1"}, {"notification_attempt_at", "2026-03-01T09:00:00Z"},
                                  {"updated_at", "2026-03-01T12:00:00Z"}});
    EXPECT_EQ(noticed.runWaitingSince(), at("2026-03-01T09:00:00Z"));
    // The notice at 09:00 was for q1 while the run now asks q2, so it is ignored and the update
    // time remains.
    const Loop otherQuestion = withRun({{"status", "needs_input"}, {"question_id", "q2"},
                                        {"notification_attempt_question_id", "q1"}, {"notification_attempt_at", "2026-03-01T09:00:00Z"},
                                        {"updated_at", "2026-03-01T12:00:00Z"}});
    EXPECT_EQ(otherQuestion.runWaitingSince(), at("2026-03-01T12:00:00Z"));
}

TEST(LoopRun, PendingQuestions) {
    // Neither entry is usable: q1 has no question text and 5 is not a map. A list that is present
    // still blocks the fallback to the run's own question.
    const Loop onlyBad = withRun({{"status", "needs_input"}, {"question_id", "q0"}, {"needs", "Go?"},
                                  {"pending_questions", {{{"question_id", "q1"}}, 5}}});
    EXPECT_TRUE(onlyBad.runPendingQuestions().isEmpty());
    // Without a list, the run itself becomes the single question: id and text trimmed, its other
    // keys copied along. The running case below shows that this happens only while input is
    // needed.
    const Loop synthetic = withRun({{"status", "needs_input"}, {"question_id", " q0 "}, {"needs", " Go? "}, {"x", 1}});
    ASSERT_EQ(synthetic.runPendingQuestions().size(), 1);
    EXPECT_EQ(synthetic.runPendingQuestions()[0]["question_id"], "q0");
    EXPECT_EQ(synthetic.runPendingQuestions()[0]["needs"], "Go?");
    EXPECT_EQ(synthetic.runPendingQuestions()[0]["x"], 1);
    EXPECT_TRUE(withRun({{"status", "running"}, {"question_id", "q0"}, {"needs", "Go?"}}).runPendingQuestions().isEmpty());
}

TEST(LoopRun, CarryOnWordComesFromTheContract) {
    // The built-in word, used while no contract supplies one.
    EXPECT_EQ(Loop::carryOnAnswer(), "Carry on");
    {
        // The braces end this registration before the next one is made, so the two contracts do
        // not overlap.
        const test::Registered<ActivityContractReader> words(std::make_shared<test::FakeActivityContract>(
            QHash<QString, QString>{{"carryOn", "Keep going"}}));
        EXPECT_EQ(Loop::carryOnAnswer(), "Keep going");
        EXPECT_TRUE(withRun({{"status", "needs_input"}, {"needs_reason", "interrupted"}, {"needs_kind", "question"},
                             {"asked_options", {"Keep going"}}})
                        .runAsksContinueHere());
    }
    // A contract that lacks the word leads back to the built-in one.
    const test::Registered<ActivityContractReader> none(std::make_shared<test::FakeActivityContract>());
    EXPECT_EQ(Loop::carryOnAnswer(), "Carry on");
}

// ---- writing, comparing and calendar readings ----

namespace {

// No time zone is pinned in this file, so whatever is built with this must hold in any zone.
Timestamp localAt(int y, int m, int d, int h, int min) {
    return Timestamp::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime));
}

} // namespace

TEST(LoopDocument, WritesTheStoredForm) {
    // Fixes the moment of writing, with a fraction below one millisecond to prove that it is not
    // cut off.
    const platform::ScopedManualClock time(at("2026-05-01T10:00:00.000250Z"));
    const Loop bare = card(Json::object(), "doc1");
    const Json doc = bare.toFirestore();
    // Two kinds of empty: these keys are left out of the document altogether, while the four in
    // the next loop are written as explicit nulls.
    for (const char *key : {"context", "steps", "bring", "filed", "source_ref", "system", "assignee", "run",
                            "conversation_id", "last_fired_at", "closed_at", "restored_at"})
        EXPECT_FALSE(doc.contains(key)) << key;
    for (const char *key : {"due_at", "next_fire_at", "effort_min", "sort_order"}) {
        ASSERT_TRUE(doc.contains(key)) << key;
        EXPECT_TRUE(doc[key].is_null()) << key;
    }
    EXPECT_EQ(doc["repeat"], (Json{{"freq", "none"}, {"weekdays", Json::array()}, {"day", nullptr}, {"until", nullptr}}));
    // Written now, with the microseconds the clock has.
    EXPECT_EQ(doc["updated_at"], "2026-05-01T10:00:00.000250Z");
    // A card without a creation time is given the moment of writing.
    EXPECT_EQ(doc["created_at"], "2026-05-01T10:00:00.000250Z");

    const Loop full = card({{"text", "Ship"}, {"due_at", "2026-05-02T07:00:00Z"}, {"has_time", true},
                            {"created_at", "2026-04-01T00:00:00Z"}, {"updated_at", "2026-04-02T00:00:00Z"},
                            {"filed", true}, {"source_ref", "idea:e1"}, {"steps", {"a"}}, {"bring", {"b"}},
                            {"repeat", {{"freq", "weekly"}, {"weekdays", {1, 3}}, {"until", "2027-01-01"}}},
                            {"run", {{"status", "queued"}}}, {"last_fired_at", "2026-04-03T00:00:00Z"}});
    const Json written = full.toFirestore();
    // A time without microseconds is written with three decimals, not six.
    EXPECT_EQ(written["due_at"], "2026-05-02T07:00:00.000Z");
    EXPECT_EQ(written["created_at"], "2026-04-01T00:00:00.000Z");
    // The stored update time is not carried over; writing stamps its own.
    EXPECT_EQ(written["updated_at"], "2026-05-01T10:00:00.000250Z");
    // until and last_fired_at are the exceptions to a full round trip: the first comes out as
    // null, the second is not written.
    EXPECT_TRUE(written["repeat"]["until"].is_null());
    EXPECT_FALSE(written.contains("last_fired_at"));
    // Read back, it is the same card except for the time of writing.
    Loop back = Loop::fromFirestore("lp_1", written);
    EXPECT_FALSE(back.sameContent(full));
    // Puts back the two fields that writing changes or omits; after that the cards must match in
    // full.
    back.updatedAt = full.updatedAt;
    back.lastFiredAt = full.lastFiredAt;
    EXPECT_TRUE(back.sameContent(full));
}

TEST(LoopDocument, SameContentAndDeepEquals) {
    // Key order is ignored and numbers compare by value, so 1 equals 1.0. List order does count,
    // and a missing key is not the same as a null one.
    EXPECT_TRUE(Loop::deepEquals(Json{{"a", 1}, {"b", {1, 2.0}}}, Json{{"b", {1.0, 2}}, {"a", 1.0}}));
    EXPECT_FALSE(Loop::deepEquals(Json{{"a", 1}}, Json{{"a", 1}, {"b", nullptr}}));
    EXPECT_FALSE(Loop::deepEquals(Json{1, 2}, Json{2, 1}));
    EXPECT_FALSE(Loop::deepEquals(Json("1"), Json(1)));

    const Loop a = card({{"text", "x"}, {"run", {{"status", "running"}, {"stages", {"a"}}}}});
    EXPECT_TRUE(a.sameContent(a));
    EXPECT_TRUE(a.sameContent(card({{"run", {{"stages", {"a"}}, {"status", "running"}}}, {"text", "x"}})));
    // A change deep inside the run is enough to make the content differ.
    EXPECT_FALSE(a.sameContent(a.copyWith(Loop::Changes{.run = Json{{"status", "done"}}})));
    EXPECT_FALSE(a.sameContent(card({{"text", "x"}, {"run", {{"status", "running"}, {"stages", {"a"}}}}, {"bring", {"k"}}})));
    const Loop edited = a.copyWith({.text = QStringLiteral("y"), .state = QStringLiteral("done")});
    EXPECT_EQ(edited.text, "y");
    EXPECT_TRUE(edited.isDone());
    EXPECT_EQ(edited.runStatus(), "running");  // left-out fields are kept
}

TEST(LoopDocument, JournalReferencesAndHints) {
    // The id is the part between the first and the second colon, so "2:x" is ignored. No id, or a
    // reference of another kind, gives an empty string.
    EXPECT_EQ(card({{"source_ref", "move:j1:2:x"}}).journalEntryId(), "j1");
    EXPECT_EQ(card({{"source_ref", "move:"}}).journalEntryId(), "");
    EXPECT_EQ(card({{"source_ref", "journal:  j2 "}}).journalEntryId(), "j2");
    EXPECT_EQ(card({{"source_ref", "idea:e"}}).journalEntryId(), "");
    EXPECT_EQ(Loop::hintOf("body"), "health, sleep, food, movement");
    EXPECT_FALSE(Loop::hintOf("garden"));
    EXPECT_EQ(Loop::kinds().size(), 7);
}

TEST(LoopDocument, OverdueByCalendarDay) {
    const Timestamp now = localAt(2026, 3, 10, 12, 0);
    // Sets the due time directly on the loop, so these checks do not depend on how text dates are
    // parsed.
    const auto due = [](Timestamp t, bool hasTime, const char *state = "committed") {
        Loop loop = card({{"state", state}});
        loop.dueAt = t;
        loop.hasTime = hasTime;
        return loop;
    };
    // Without a clock time only the date counts: any hour yesterday is late, and today is not late
    // from its first minute on.
    EXPECT_TRUE(due(localAt(2026, 3, 9, 23, 0), false).isOverdueAt(now));
    EXPECT_FALSE(due(localAt(2026, 3, 10, 0, 0), false).isOverdueAt(now));
    // With a clock time the instant counts, so the same day can already be late.
    EXPECT_TRUE(due(localAt(2026, 3, 10, 9, 0), true).isOverdueAt(now));
    EXPECT_FALSE(due(localAt(2026, 3, 10, 12, 0), true).isOverdueAt(now));  // due this instant: not yet late
    for (const char *state : {"proposed", "done", "dropped"})
        EXPECT_FALSE(due(localAt(2026, 3, 1, 9, 0), true, state).isOverdueAt(now)) << state;
    EXPECT_FALSE(card(Json::object()).isOverdueAt(now));
    // The date as one number: 2026 * 10000 + 3 * 100 + 9 = 20260309. One minute before midnight
    // still belongs to the 9th.
    EXPECT_EQ(Loop::dayKey(localAt(2026, 3, 9, 23, 59)), 20260309);

    Loop running = due(localAt(2026, 3, 1, 9, 0), true);
    running.run = Json{{"status", "running"}};
    EXPECT_TRUE(running.isOverdueAt(now));
    EXPECT_FALSE(running.isOverdueForDisplayAt(now));  // a run under way is not shown as late
}

// ---- more run readings ----

TEST(LoopRun, NumbersStagesAndClients) {
    // Passing null leaves the stage key out altogether, which tests a missing stage and not a
    // stored null.
    const auto stage = [](Json stageValue) {
        Json run = {{"stages", {"Plan", " ", "Cut", nullptr}}};
        if (!stageValue.is_null()) run["stage"] = stageValue;
        return withRun(run).runStage();
    };
    // The blank stage is dropped, but a null stays as the word "null", unlike in asked_options, so
    // three stages count.
    EXPECT_EQ(withRun({{"stages", {"Plan", " ", "Cut", nullptr}}}).runStages(), (QStringList{"Plan", "Cut", "null"}));
    // The stage counts from 1 and is held within the list: 7 becomes 3, 0 becomes 1, and 2.9 is
    // cut to 2. With no list at all the answer is 0.
    EXPECT_EQ(stage(7), 3);
    EXPECT_EQ(stage(0), 1);
    EXPECT_EQ(stage(2.9), 2);
    EXPECT_EQ(stage(nullptr), 1);
    EXPECT_EQ(withRun({{"stage", 2}}).runStage(), 0);

    // Progress is capped at 1.0 and must be a number, whereas credits also accept a number written
    // as text.
    EXPECT_EQ(withRun({{"progress", 1.4}}).runProgress(), 1.0);
    EXPECT_FALSE(withRun({{"progress", "0.5"}}).runProgress());
    EXPECT_EQ(withRun({{"credits", " 2.5 "}}).runCredits(), 2.5);
    EXPECT_FALSE(withRun({{"credits", "lots"}}).runCredits());

    EXPECT_EQ(withRun({{"mcp_client", "OpenAI Codex"}}).runMcpClient(), "Codex");
    // client is asked before mcp_client; with neither, the name is taken from the card's text.
    EXPECT_EQ(withRun({{"client", "claude"}, {"mcp_client", "codex"}}).runMcpClient(), "Claude");
    EXPECT_EQ(withRun(Json::object(), {{"text", "Work from Codex: tidy"}}).runMcpClient(), "Codex");

    // The assignee stands in only while the run names no agent of its own.
    EXPECT_EQ(withRun(Json::object(), {{"assignee", "image"}}).runAgentId(), "image");
    EXPECT_TRUE(withRun(Json::object(), {{"assignee", "image"}}).runOwnedByEditor());
    EXPECT_EQ(withRun({{"agent_id", " primary "}}, {{"assignee", "image"}}).runAgentId(), "primary");
    // The key is trimmed and put in lower case, and "studio" is an alias of "video".
    EXPECT_EQ(withRun({{"editor_agent_id", " Music "}}).runEditorKey(), "music");
    EXPECT_EQ(withRun({{"editor_agent_id", "studio"}}).runEditorKey(), "video");

    // The detail sentence counts only together with resume_with, and a resume_kind of "other"
    // cancels it.
    EXPECT_TRUE(withRun({{"resume_with", "r"}, {"detail", "Editor results ready for the primary agent"}}).runHasEditorResultsReady());
    EXPECT_FALSE(withRun({{"resume_with", "r"}, {"resume_kind", "other"},
                          {"detail", "Editor results ready for the primary agent"}}).runHasEditorResultsReady());
}

TEST(LoopRun, JudgedAtOneInstant) {
    const Timestamp now = at("2026-03-01T12:00:00Z");
    // Seconds before now as UTC text; a negative number gives a time ahead, which the retry check
    // below uses.
    const auto ago = [&](int seconds) {
        return toStd(platform::text::isoUtc(Timestamp::fromMicros(now.micros() - seconds * Second)));
    };
    // The limit is inclusive: 240 seconds without an update is still fresh, 241 is stale.
    EXPECT_FALSE(withRun({{"status", "running"}, {"updated_at", ago(240)}}).runIsStale(now));
    EXPECT_TRUE(withRun({{"status", "running"}, {"updated_at", ago(241)}}).runIsStale(now));
    // Without a beat the start, then the card's creation, stands in.
    EXPECT_TRUE(withRun({{"status", "running"}, {"queued_at", ago(300)}}).runIsStale(now));
    EXPECT_TRUE(withRun({{"status", "running"}}, {{"created_at", ago(300)}}).runIsStale(now));

    EXPECT_TRUE(withRun({{"status", "waiting_for_editor"}, {"updated_at", ago(601)}}).runStalled(now));
    // Waiting for the person is not a stall, however long it lasts.
    EXPECT_FALSE(withRun({{"status", "waiting_for_editor"}, {"phase", "waiting_for_user"}, {"updated_at", ago(9000)}}).runStalled(now));

    // An MCP run with no beat is quiet at once, whatever the card's age.
    const Loop mcp = withRun({{"status", "running"}, {"driver", "mcp"}}, {{"created_at", ago(1)}});
    EXPECT_TRUE(mcp.runMcpQuietAt(now));
    EXPECT_FALSE(mcp.runWorkingAt(now));
    EXPECT_FALSE(withRun({{"status", "running"}, {"driver", "mcp"}, {"updated_at", ago(900)}}).runMcpQuietAt(now));

    // A retry 60 seconds ahead makes a failed run count as working and not as a problem, although
    // it still asks for attention. Once the retry time has passed, the failure becomes a problem
    // that waits on the person.
    const Loop retrying = withRun({{"status", "failed"}, {"retry_at", ago(-60)}});
    EXPECT_TRUE(retrying.runWorkingAt(now));
    EXPECT_FALSE(retrying.runIsProblem(now));
    EXPECT_TRUE(retrying.runNeedsAttention(now));
    const Loop failed = withRun({{"status", "failed"}, {"retry_at", ago(60)}});
    EXPECT_TRUE(failed.runIsProblem(now));
    EXPECT_TRUE(failed.runWaitsOnYou(now));
    // The same 60 seconds ahead, but stored as a map instead of text, does not count as a coming
    // retry.
    EXPECT_FALSE(withRun({{"status", "failed"}, {"retry_at", {{"__timestamp", now.micros() + 60 * Second}}}}).runRetryAhead(now));

    // A cancelled run reads as the person's own decision: unfinished, but neither a problem nor a
    // call for attention. On a card that is done it no longer reads as stopped.
    const Loop stopped = withRun({{"status", "cancelled"}});
    EXPECT_TRUE(stopped.runStoppedByPerson());
    EXPECT_FALSE(stopped.runNeedsAttention(now));
    EXPECT_FALSE(stopped.runIsProblem(now));
    EXPECT_TRUE(stopped.runEndedUnfinished(now));
    EXPECT_FALSE(withRun({{"status", "cancelled"}}, {{"state", "done"}}).runStoppedByPerson());

    // 500 seconds is past the 240-second limit. An ordinary run then shows as paused; one with the
    // mcp driver is stalled but not paused.
    const Loop paused = withRun({{"status", "running"}, {"updated_at", ago(500)}});
    EXPECT_TRUE(paused.runPausedAt(now));
    EXPECT_TRUE(withRun({{"status", "running"}, {"driver", "mcp"}, {"updated_at", ago(500)}}).runStalled(now));
    EXPECT_FALSE(withRun({{"status", "running"}, {"driver", "mcp"}, {"updated_at", ago(500)}}).runPausedAt(now));
}

TEST(LoopRun, GateQuestionsNewestFirst) {
    const Loop loop = withRun({{"status", "needs_input"},
                               {"pending_questions", {{{"question_id", "q1"}, {"needs", "A?"}, {"needs_event_id", "e1"}},
                                                      {{"question_id", "q2"}, {"needs", "B?"}},
                                                      {{"question_id", "q3"}, {"needs", "C?"}, {"needs_event_id", "e3"}}}}});
    // Only questions with an event id are gates, so q2 is left out. They come in reverse of the
    // stored order, while the event ids below keep it.
    const QList<Json> gates = loop.runGateQuestions();
    ASSERT_EQ(gates.size(), 2);
    EXPECT_EQ(gates[0]["question_id"], "q3");
    EXPECT_EQ(gates[1]["question_id"], "q1");
    EXPECT_EQ(loop.runQueuedEventIds(), (QStringList{"e1", "e3"}));
}

// ---- the cache of one query ----

namespace {

// Stands in for a query's document: just an id and a map, which the two callables below hand to
// the cache.
struct Doc {
    QString id;
    Json map;
};

// changed names the documents whose maps must be read again; the others may be served from the
// previous call.
QList<LoopPtr> readDocs(LoopDocCache &cache, const std::vector<Doc> &docs, QSet<QString> changed) {
    return cache.read<Doc>(docs, changed, [](const Doc &d) { return d.id; }, [](const Doc &d) { return d.map; });
}

} // namespace

TEST(LoopDocCacheTest, ReusesUnchangedCardsAndSkipsBadOnes) {
    LoopDocCache cache;
    // Only "a" and "d" are sound: "b" has a number as its text, and "c" carries invalid_at.
    std::vector<Doc> docs = {{"a", {{"text", "A"}}}, {"b", {{"text", 7}}}, {"c", {{"text", "C"}, {"invalid_at", "x"}}},
                             {"d", {{"text", "D"}}}};
    const QList<LoopPtr> first = readDocs(cache, docs, {"a", "b", "c", "d"});
    // The mistyped card and the invalidated one are left out; the rest still show.
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0]->text, "A");
    EXPECT_EQ(first[1]->text, "D");

    // Nothing changed: the very same objects.
    const QList<LoopPtr> again = readDocs(cache, docs, {});
    ASSERT_EQ(again.size(), 2);
    // Compares addresses, not content: equal but rebuilt cards would fail here.
    EXPECT_EQ(again[0].get(), first[0].get());
    EXPECT_EQ(again[1].get(), first[1].get());

    // One change rebuilds that card only; a mended card comes back once it is reported changed.
    docs[3].map["text"] = "D2";
    docs[1].map["text"] = "B";
    docs[2].map.erase("invalid_at");
    // "a" is not named, so its first object must survive this round as well.
    const QList<LoopPtr> third = readDocs(cache, docs, {"b", "c", "d"});
    ASSERT_EQ(third.size(), 4);
    EXPECT_EQ(third[0].get(), first[0].get());
    EXPECT_EQ(third[1]->text, "B");
    EXPECT_EQ(third[2]->text, "C");
    EXPECT_EQ(third[3]->text, "D2");

    // Documents that left the query are forgotten.
    readDocs(cache, {docs[0]}, {});
    EXPECT_EQ(cache.size(), 1);
}

// ---- joining card lists ----

TEST(LoopMerge, NewestVersionWinsInFirstPlace) {
    // Passing null for updated leaves the stamp out entirely.
    const auto version = [](const char *id, const char *updated, const char *text) {
        Json doc = {{"text", text}};
        if (updated) doc["updated_at"] = updated;
        return std::make_shared<const Loop>(card(doc, QString::fromLatin1(id)));
    };
    const LoopPtr a5 = version("a", "2026-01-01T00:00:05Z", "first list");
    const LoopPtr a5later = version("a", "2026-01-01T00:00:05Z", "second list");
    const LoopPtr a3 = version("a", "2026-01-01T00:00:03Z", "older");
    const LoopPtr b0 = version("b", nullptr, "no stamps");
    const LoopPtr b0again = version("b", nullptr, "no stamps again");

    // Both lists hold the same two ids in opposite order. The first list fixes the places, a then
    // b, and equal stamps, or none on either side, let the second list supply the objects.
    QList<LoopPtr> merged = mergeActivitySnapshots({{a5, b0}, {b0again, a5later}});
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0].get(), a5later.get());  // equal versions: the later list wins, in the first place
    EXPECT_EQ(merged[1].get(), b0again.get());
    // A later list does not win by position alone: 3 seconds is older than 5.
    merged = mergeActivitySnapshots({{a5}, {a3}});
    EXPECT_EQ(merged[0].get(), a5.get());
    // A finished run counts as a change of the card.
    Loop ran = *a3;
    // The card itself still says 3 seconds, but its run was updated at 9, which beats the 5 of the
    // other version.
    ran.run = Json{{"updated_at", "2026-01-01T00:00:09Z"}};
    EXPECT_EQ(mergeActivitySnapshots({{a5}, {std::make_shared<const Loop>(ran)}})[0]->text, "older");
}

TEST(LoopAssignment, FieldsAndRefusals) {
    const platform::Timestamp now = at("2026-05-01T10:00:00Z");
    const Json task = {{"prompt", "Write it"}, {"requires", {"files"}}};
    // The agent name is trimmed, and the task's requirements are copied into the new run.
    const Json queued = ActivityAssignment::fields(card({{"state", "committed"}}), QStringLiteral(" primary "), task, now);
    EXPECT_EQ(queued["assignee"], "primary");
    EXPECT_EQ(queued["state"], "committed");
    EXPECT_EQ(queued["run"]["status"], "queued");
    EXPECT_EQ(queued["run"]["requires"], (Json{"files"}));
    // The start lies two hours ahead, so the card is assigned without queuing a run yet.
    const Json later = ActivityAssignment::fields(card({{"state", "scheduled"}, {"next_fire_at", "2026-05-01T12:00:00Z"}}),
                                                  QStringLiteral("primary"), task, now);
    EXPECT_FALSE(later.contains("run"));
    // A repeating card whose occurrence has gone by runs now and keeps its repeat, moved past now.
    const Json daily = ActivityAssignment::fields(
        card({{"state", "scheduled"}, {"has_time", true}, {"repeat", {{"freq", "daily"}}}, {"next_fire_at", "2026-05-01T09:00:00Z"},
              {"due_at", "2026-05-01T09:00:00Z"}}),
        QStringLiteral("primary"), task, now);
    // The occurrence at 09:00 passed an hour ago. State is not among the written fields, so the
    // stored "scheduled" remains.
    EXPECT_EQ(daily["run"]["status"], "queued");
    EXPECT_FALSE(daily.contains("state"));
    // ASSERT, because the next line reads the value as a string.
    ASSERT_TRUE(daily["next_fire_at"].is_string()) << daily.dump();
    EXPECT_GT(at(daily["next_fire_at"].get<std::string>().c_str()), now);
    // The due time moves together with the next start, so the two do not drift apart.
    EXPECT_EQ(daily["due_at"], daily["next_fire_at"]);
    // A loop after its first run: the ended occurrence does not hold the card, and an edit that
    // moves it to a later time keeps that run's result rather than wiping it.
    for (const char *ended : {"completed", "failed", "stopped"}) {
        const Json weekly = ActivityAssignment::editFields(
            card({{"state", "scheduled"}, {"repeat", {{"freq", "daily"}}}, {"next_fire_at", "2026-05-02T09:00:00Z"},
                  {"run", {{"status", ended}, {"result", "Done"}}}}),
            Json{{"repeat", {{"freq", "weekly"}}}}, QStringLiteral("primary"), task, now);
        EXPECT_EQ(weekly["repeat"]["freq"], "weekly") << ended;
        // No run key at all means that the stored run is left alone; a null here would clear it.
        EXPECT_FALSE(weekly.contains("run")) << ended << " " << weekly.dump();
    }
    // Taking the assignee away writes explicit nulls for both keys. A run that is only queued does
    // not prevent this.
    const Json nobody = ActivityAssignment::fields(card({{"run", {{"status", "queued"}}}}), std::nullopt, std::nullopt, now);
    EXPECT_TRUE(nobody["assignee"].is_null());
    EXPECT_TRUE(nobody["run"].is_null());

    // The messages are compared word for word. A completed run holds an ordinary card, in contrast
    // to the repeating cards above, which an ended run leaves free.
    const std::vector<std::pair<Json, const char *>> refused = {
        {{{"filed", true}}, "Restore this card before assigning it."},
        {{{"state", "done"}}, "Create a new task to assign more work."},
        {{{"run", {{"status", "running"}}}}, "This task has already started. Open it to stop, answer or resume it."},
        {{{"run", {{"status", "completed"}}}}, "This task has already started. Open it to stop, answer or resume it."},
        // A loop's occurrence under way, or waiting on the person, still holds it.
        {{{"repeat", {{"freq", "daily"}}}, {"run", {{"status", "running"}}}},
         "This task has already started. Open it to stop, answer or resume it."},
        {{{"repeat", {{"freq", "daily"}}}, {"run", {{"status", "needs_input"}}}},
         "This task has already started. Open it to stop, answer or resume it."},
        {{{"source_ref", "gate:e1"}}, "Review this request before assigning work."},
    };
    for (const auto &[doc, message] : refused) {
        try {
            ActivityAssignment::fields(card(doc), QStringLiteral("primary"), task, now);
            // Reached only if the call did not refuse. It records the failure without leaving the
            // loop, so the remaining rows are still checked.
            ADD_FAILURE() << doc.dump();
        } catch (const AssignmentRefused &e) {
            EXPECT_EQ(e.message(), message);
        }
    }
}
