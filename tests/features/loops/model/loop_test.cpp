/*
 * Tests how Loop reads a stored card document and the run record inside it. The first group covers
 * the card's own fields: defaults, trimming, times, steps and which wrong types make the reading
 * throw. The second covers questions asked of the run, such as whether it waits for the person,
 * since when, and what value each answer has. Cards are built from JSON through fromFirestore, and
 * the last test swaps the registered contract to change a word.
 */
#include <gtest/gtest.h>
#include "fake_activity_contract.h"
#include "registered.h"

#include "features/loops/model/loop.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/text/text_forms.h"

using namespace qh;
using platform::Timestamp;

namespace {

Loop card(Json doc, const QString &id = QStringLiteral("lp_1")) { return Loop::fromFirestore(id, doc); }
// The run is stored last, so it replaces a run key already present in doc.
Loop withRun(Json run, Json doc = Json::object()) {
    doc["run"] = std::move(run);
    return card(std::move(doc));
}
// For literals that are known to parse; the result is dereferenced without a check.
Timestamp at(const char *iso) { return *platform::text::parseIso(QString::fromLatin1(iso)); }
// Timestamps are compared in microseconds, so lapses in seconds are multiplied by this.
constexpr std::int64_t Second = 1'000'000;

} // namespace

// ---- the document ----

TEST(LoopDocument, IdTextAndDefaults) {
    // With nothing stored, the id comes from the document's name and the other fields take their
    // defaults. A missing run reads as an empty map through runMap, while run itself stays unset.
    const Loop blank = card(Json::object(), "doc9");
    EXPECT_EQ(blank.id, "doc9");
    EXPECT_EQ(blank.kind, "reflect");
    EXPECT_EQ(blank.state, "committed");
    EXPECT_EQ(blank.origin, "manual");
    EXPECT_EQ(blank.repeatFreq, "none");
    EXPECT_FALSE(blank.repeatDay);
    EXPECT_FALSE(blank.run);
    EXPECT_TRUE(blank.runMap().empty());

    // An empty stored id counts as missing and gives way to the document's name.
    EXPECT_EQ(card({{"id", ""}}, "doc9").id, "doc9");
    EXPECT_EQ(card({{"id", " lp_2 "}}, "doc9").id, " lp_2 ");  // kept as stored, blanks too
    // Fractions in the repeat rule are cut off, not rounded: weekday 4.7 becomes 4 and day 3.9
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
    // One wrong type per document is enough to refuse the whole card, even deep inside a list, as
    // with the "2" among the weekdays. Numbers in text and true in place of a state are not
    // converted.
    const std::vector<Json> docs = {
        {{"text", 5}}, {{"state", true}}, {{"source_ref", 1}}, {{"has_time", "yes"}}, {{"effort_min", "10"}},
        {{"repeat", "daily"}}, {{"repeat", {{"weekdays", {1, "2"}}}}}, {{"run", "running"}}, {{"agent_task", {1}}}};
    for (const Json &doc : docs) EXPECT_THROW(card(doc), LoopTypeError) << doc.dump();
    // Null is the same as missing, and maps read leniently drop a wrong type.
    EXPECT_NO_THROW(card({{"text", nullptr}, {"run", nullptr}, {"place", "home"}, {"bring", "x"}}));
}

TEST(LoopDocument, StepsAndBring) {
    // Of the five steps, the blank one, the one without text and the number 7 are dropped. Plain
    // text becomes a step that is not done. In a map, the text "true" does not count as done, and
    // unknown keys such as note survive. For bring, null and blank go, and 12 becomes text.
    const Loop loop = card({{"steps", {" Buy milk ", "  ", {{"text", "  Call  "}, {"done", "true"}, {"note", 1}},
                                       {{"done", true}}, 7}},
                            {"bring", {"keys", nullptr, " ", 12}}});
    ASSERT_EQ(loop.steps.size(), 2);
    EXPECT_EQ(loop.steps[0], (Json{{"text", "Buy milk"}, {"done", false}}));
    EXPECT_EQ(loop.steps[1], (Json{{"text", "Call"}, {"done", false}, {"note", 1}}));
    EXPECT_EQ(loop.bring, (QStringList{"keys", "12"}));
}

TEST(LoopDocument, TimesFromEveryStoredForm) {
    // Microseconds are included to show that they survive. 09:00 at +02:00 is 07:00 UTC, so due_at
    // must equal this instant.
    const Timestamp instant = at("2026-05-01T07:00:00.123456Z");
    const Loop a = card({{"due_at", "2026-05-01T09:00:00.123456+02:00"},
                         {"created_at", platform::cloud::taggedTimestamp(instant)},
                         {"updated_at", "2026-05-01T07:00:00"},
                         {"closed_at", 12345},
                         {"next_fire_at", "soon"}});
    EXPECT_EQ(a.dueAt, instant);
    EXPECT_EQ(a.createdAt, instant);
    // Without an offset the text is the computer's local time.
    EXPECT_EQ(a.updatedAt, Timestamp::fromDateTime(QDateTime(QDate(2026, 5, 1), QTime(7, 0), Qt::LocalTime)));
    // A bare number or unreadable text gives no time here, where other fields would refuse the
    // card.
    EXPECT_FALSE(a.closedAt);
    EXPECT_FALSE(a.nextFireAt);
}

TEST(LoopDocument, SourceReferences) {
    struct Row {
        const char *ref;
        std::optional<QString> kind, eventId, ideaId;
    };
    // The part before the colon must be a known kind in full, so "ideas" and "journal" give
    // nothing. "gate:" has a kind but no event, and the blanks around q7 are trimmed. The idea id
    // is filled for the idea kind alone.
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
    // The context is gathered from several places: contentTitle is renamed to content_title, and
    // the run's season number "2" becomes the number 2. A sender appears although the stored
    // context names none.
    const Loop loop = card({{"origin", "agent"},
                            {"context", {{"contentTitle", "Ep 1"}}},
                            {"run", {{"agent_id", "main"}, {"season_number", "2"}}}});
    EXPECT_EQ(loop.context, (Json{{"content_title", "Ep 1"}, {"sender_agent_id", "primary"}, {"season_number", 2}}));
}

// ---- the run record ----

TEST(LoopRun, NoRunReadsAsNoRun) {
    const Loop loop = card({{"created_at", "2026-01-01T00:00:00Z"}});
    EXPECT_FALSE(loop.runStatus());
    EXPECT_EQ(loop.runPhase(), "");
    EXPECT_FALSE(loop.runNeedsInput());
    EXPECT_FALSE(loop.runWasInterrupted());
    EXPECT_FALSE(loop.runWaitsForEditorWindow());
    EXPECT_TRUE(loop.runAskedOptions().isEmpty());
    // With no run to date the wait from, the card's creation time is used.
    EXPECT_EQ(loop.runWaitingSince(), loop.createdAt);
}

TEST(LoopRun, TextReadings) {
    EXPECT_EQ(withRun({{"status", " running "}}).runStatus(), "running");
    EXPECT_FALSE(withRun({{"status", "   "}}).runStatus());
    // A wrong type reads as missing here, and as empty text for the editor address below, whereas
    // needs of a wrong type throws.
    EXPECT_FALSE(withRun({{"status", 3}}).runStatus());
    EXPECT_FALSE(withRun({{"conversation_id", " "}}).runConversationId());
    EXPECT_EQ(withRun({{"conversation_id", " c1 "}}).runConversationId(), "c1");
    EXPECT_EQ(withRun({{"editor_url", 5}}).runEditorUrl(), "");
    // The run's needs text comes before its error when both are present.
    EXPECT_EQ(withRun({{"needs", " Go? "}, {"error", " boom "}}).runNeeds(), "Go?");
    EXPECT_EQ(withRun({{"error", " boom "}}).runError(), "boom");
    EXPECT_THROW(withRun({{"needs", 5}}).runNeeds(), LoopTypeError);
    // Null and blank options are left out and the others shift up, so positions in this list can
    // differ from the stored ones.
    EXPECT_EQ(withRun({{"asked_options", {nullptr, " ", " Yes ", 2}}}).runAskedOptions(), (QStringList{"Yes", "2"}));
}

TEST(LoopRun, WaitingForThePerson) {
    // The status alone is enough, and a phase may only confirm it: "planning" means the run is not
    // waiting for the person.
    EXPECT_TRUE(withRun({{"status", "needs_input"}}).runNeedsInput());
    EXPECT_TRUE(withRun({{"status", "needs_input"}, {"phase", "waiting_for_user"}}).runNeedsInput());
    EXPECT_FALSE(withRun({{"status", "needs_input"}, {"phase", "planning"}}).runNeedsInput());

    // The stock sentence marks an interruption even though needs_kind says approval.
    const Json stock = {{"status", "needs_input"}, {"needs", "Stopped — pick it up when you like"}, {"needs_kind", "approval"}};
    EXPECT_TRUE(withRun(stock).runWasInterrupted());
    // The stock sentence counts only when nothing else answers the run.
    Json withEvent = stock;
    // An event that is waiting for its answer makes this a real approval again; a gate reference
    // on the card does the same.
    withEvent["needs_event_id"] = "ev1";
    EXPECT_FALSE(withRun(withEvent).runWasInterrupted());
    EXPECT_FALSE(withRun(stock, {{"source_ref", "gate:ev2"}}).runWasInterrupted());
    // With an approval kind, a sentence that merely starts with "Stopped" is not enough. Without a
    // kind, "PAUSED for now" is, whatever its case.
    EXPECT_FALSE(withRun({{"status", "needs_input"}, {"needs", "Stopped early"}, {"needs_kind", "approval"}}).runWasInterrupted());
    EXPECT_TRUE(withRun({{"status", "needs_input"}, {"needs", "PAUSED for now"}}).runWasInterrupted());
    EXPECT_TRUE(withRun({{"status", "needs_input"}, {"needs_kind", "interrupted"}}).runWasInterrupted());

    const Json continueHere = {{"status", "needs_input"}, {"needs_reason", "interrupted"}, {"needs_kind", "question"},
                               {"asked_options", {"Carry on", "Stop"}}};
    EXPECT_TRUE(withRun(continueHere).runAsksContinueHere());
    Json other = continueHere;
    // The same two options in the other order: carrying on has to be the first one.
    other["asked_options"] = {"Stop", "Carry on"};
    EXPECT_FALSE(withRun(other).runAsksContinueHere());

    // Waiting for an editor window takes the phase waiting_for_user with a status other than
    // needs_input, which is a question to the person instead.
    EXPECT_TRUE(withRun({{"status", "queued"}, {"phase", "waiting_for_user"}}).runWaitsForEditorWindow());
    EXPECT_FALSE(withRun({{"status", "needs_input"}, {"phase", "waiting_for_user"}}).runWaitsForEditorWindow());
    EXPECT_FALSE(withRun({{"status", "running"}}).runWaitsForEditorWindow());
}

TEST(LoopRun, AnswerValuesOfOptions) {
    // Walks from -1 to n, one step outside the list at each end, and writes "-" for no value.
    // Three options therefore give five entries.
    const auto values = [](Json run, int n) {
        run["status"] = "needs_input";
        const Loop loop = withRun(run);
        QStringList out;
        for (int i = -1; i <= n; ++i) out << loop.approvalValueAt(i).value_or("-");
        return out;
    };
    // The meaning follows from the number of options: three are once, run and no, two are once and
    // no, and four have no agreed meaning.
    EXPECT_EQ(values({{"asked_options", {"a", "b", "c"}}}, 3), (QStringList{"-", "once", "run", "no", "-"}));
    EXPECT_EQ(values({{"asked_options", {"a", "b"}}}, 2), (QStringList{"-", "once", "no", "-"}));
    EXPECT_EQ(values({{"asked_options", {"a", "b", "c", "d"}}}, 4), (QStringList{"-", "-", "-", "-", "-", "-"}));
    // Explicit values replace the positions altogether. "maybe" is not a known value, and that
    // option gets none instead of falling back to "no".
    EXPECT_EQ(values({{"asked_options", {"a", "b"}}, {"answer_values", {"no", "maybe"}}}, 2), (QStringList{"-", "no", "-", "-"}));

    // A gate question counts its options as stored, blanks included.
    const Json gate = {{"asked_options", {"Yes", "", "No"}}};
    // Counting the blank makes three options, so index 1 is "run". Dropping it would leave two and
    // turn the same index into "no".
    EXPECT_EQ(Loop::gateValueAt(gate, 1), "run");
    EXPECT_FALSE(Loop::gateValueAt(Json::object(), 0));
}

TEST(LoopRun, LapseOfAnAskIsOneDayToTheInstant) {
    const Timestamp asked = at("2026-03-01T10:00:00Z");
    const Json run = {{"status", "needs_input"}, {"needs_kind", "approval"}, {"asked_options", {"Yes", "No"}},
                      {"needs_event_id", "ev1"}, {"asked_at", "2026-03-01T10:00:00Z"}};
    const Loop loop = withRun(run);
    // One second short of a day is still open; at exactly 86,400 seconds the ask has lapsed.
    EXPECT_FALSE(loop.runApprovalLapsedAt(Timestamp::fromMicros(asked.micros() + 86'399 * Second)));
    EXPECT_TRUE(loop.runApprovalLapsedAt(Timestamp::fromMicros(asked.micros() + 86'400 * Second)));
    Json noEvent = run;
    // Without an event the ask does not lapse, even at 90,000 seconds, well over a day.
    noEvent.erase("needs_event_id");
    EXPECT_FALSE(withRun(noEvent).runApprovalLapsedAt(Timestamp::fromMicros(asked.micros() + 90'000 * Second)));

    // The gate form needs just the event and the ask time, with the same limit of one day.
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
    // The notice at 09:00 is earlier than the update at 12:00 and belongs to the current question
    // q1, so it wins.
    EXPECT_EQ(noticed.runWaitingSince(), at("2026-03-01T09:00:00Z"));
    // The notice was for q1 but the run now asks q2, so its time says nothing about this wait.
    const Loop otherQuestion = withRun({{"status", "needs_input"}, {"question_id", "q2"},
                                        {"notification_attempt_question_id", "q1"}, {"notification_attempt_at", "2026-03-01T09:00:00Z"},
                                        {"updated_at", "2026-03-01T12:00:00Z"}});
    EXPECT_EQ(otherQuestion.runWaitingSince(), at("2026-03-01T12:00:00Z"));
}

TEST(LoopRun, PendingQuestions) {
    // The first entry lacks its needs text and the second is not a map. A list that is present but
    // holds nothing usable gives no questions; it does not fall back to the run's own q0.
    const Loop onlyBad = withRun({{"status", "needs_input"}, {"question_id", "q0"}, {"needs", "Go?"},
                                  {"pending_questions", {{{"question_id", "q1"}}, 5}}});
    EXPECT_TRUE(onlyBad.runPendingQuestions().isEmpty());
    // Without a list, the run itself serves as the single question: id and text are trimmed and
    // its other keys are carried along.
    const Loop synthetic = withRun({{"status", "needs_input"}, {"question_id", " q0 "}, {"needs", " Go? "}, {"x", 1}});
    ASSERT_EQ(synthetic.runPendingQuestions().size(), 1);
    EXPECT_EQ(synthetic.runPendingQuestions()[0]["question_id"], "q0");
    EXPECT_EQ(synthetic.runPendingQuestions()[0]["needs"], "Go?");
    EXPECT_EQ(synthetic.runPendingQuestions()[0]["x"], 1);
    // The same fields mean nothing once the run is no longer asking.
    EXPECT_TRUE(withRun({{"status", "running"}, {"question_id", "q0"}, {"needs", "Go?"}}).runPendingQuestions().isEmpty());
}

TEST(LoopRun, CarryOnWordComesFromTheContract) {
    // Expects the built-in word, so no contract may be registered when this test starts.
    EXPECT_EQ(Loop::carryOnAnswer(), "Carry on");
    {
        // Held in an inner block so that this object is gone before the next contract is
        // registered.
        const test::Registered<ActivityContractReader> words(std::make_shared<test::FakeActivityContract>(
            QHash<QString, QString>{{"carryOn", "Keep going"}}));
        EXPECT_EQ(Loop::carryOnAnswer(), "Keep going");
        // The test for continuing compares the first option with the contract's current word, not
        // with a fixed "Carry on".
        EXPECT_TRUE(withRun({{"status", "needs_input"}, {"needs_reason", "interrupted"}, {"needs_kind", "question"},
                             {"asked_options", {"Keep going"}}})
                        .runAsksContinueHere());
    }
    // A contract that is present but has no such word also leads back to the built-in one.
    const test::Registered<ActivityContractReader> none(std::make_shared<test::FakeActivityContract>());
    EXPECT_EQ(Loop::carryOnAnswer(), "Carry on");
}
