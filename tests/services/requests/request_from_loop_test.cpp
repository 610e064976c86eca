/*
 * Checks how a loop's run document becomes the question put to the user. RunRequestTest wraps a
 * run in a document, parses it with Loop::fromFirestore and hands the loop to runQuestion or
 * runGate with a fixed time. Other tests call buttonWords and videoQuestion directly, and the
 * table at the end pins which rule wins when a run carries several signals. The contract words
 * must be installed before labels are compared.
 */
#include <gtest/gtest.h>

#include "services/loops/model/loop.h"
#include "services/requests/request_from.h"
#include "features/requests/contract_words.h"
#include "features/requests/request_kind.h"

using namespace qh;

namespace {

class RunRequestTest : public ::testing::Test {
protected:
    void SetUp() override { test::installContractWords(); }
    // Fixed and in UTC, so the strings from iso() carry a zone mark and parse to the same instant
    // on a machine in any time zone.
    const QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC);
    // Puts the run under the document's "run" key and goes through the real parser, so these tests
    // cover field names and trimming as well as wording. The default text is the 'Weekly post'
    // seen in the titles.
    static Loop loop(Json run, Json doc = {{"text", "Weekly post"}}) {
        doc["run"] = std::move(run);
        return Loop::fromFirestore("lp_1", doc);
    }
    // Returns nothing when the run has no question to ask. The "Carry on" passed here is the
    // wording that shows up on resume buttons.
    std::optional<RequestModel> ask(Json run, Json doc = {{"text", "Weekly post"}}) const {
        return RequestFrom::runQuestion(loop(std::move(run), std::move(doc)), QStringLiteral("Carry on"), now);
    }
    static QStringList buttons(const RequestModel &r) {
        QStringList out;
        for (const auto &b : r.buttons) out << b.label + "=" + b.id + "/" + nameOf(b.role);
        return out;
    }
    std::string iso(qint64 secs) const { return now.addSecs(secs).toString(Qt::ISODate).toStdString(); }
};

} // namespace

TEST_F(RunRequestTest, InterruptedRunAsksToCarryOn) {
    // Neither needs_reason nor needs_kind is given, yet the run must come out as a problem. The
    // title is built from the card's text, not copied from needs, and the padded ids must come
    // back trimmed.
    const auto r = ask({{"status", "needs_input"}, {"needs", "Stopped — pick it up when you like"},
                        {"conversation_id", " chat_run_lp_1 "}, {"question_id", " q1 "}, {"needs_event_id", "ev1"},
                        {"asked_at", iso(-60)}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, RequestKind::problem);
    EXPECT_EQ(r->title, "'Weekly post' stopped before it finished. Carry on?");
    EXPECT_EQ(buttons(*r), (QStringList{"Carry on=resume/primary", "Stop=stop/decline"}));
    // A question of the run itself uses the bare loop id for both; a gate on the same loop adds
    // its question id to the first.
    EXPECT_EQ(r->id, "lp_1");
    EXPECT_EQ(r->sourceId, "lp_1");
    EXPECT_EQ(r->source, RequestSource::run);
    EXPECT_EQ(r->conversationId, "chat_run_lp_1");
    EXPECT_EQ(r->questionId, "q1");
    EXPECT_EQ(r->needsEventId, "ev1");
    EXPECT_EQ(r->askedAt, now.addSecs(-60));
    EXPECT_FALSE(r->footnote);
}

TEST_F(RunRequestTest, ContinueHereOffersTheRunsOtherOption) {
    // An interrupted run that also says needs_kind question stays a question, with needs as its
    // title, but its first button still resumes the run.
    const Json base = {{"status", "needs_input"}, {"needs_reason", "interrupted"}, {"needs_kind", "question"},
                       {"needs", "Your laptop went quiet. Carry on here?"}};
    Json two = base;
    // The first option is replaced by the resume button. The second keeps its own words as both
    // label and id.
    two["asked_options"] = {"Carry on", "Leave it"};
    const auto r = ask(two);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, RequestKind::question);
    EXPECT_EQ(r->title, "Your laptop went quiet. Carry on here?");
    EXPECT_EQ(buttons(*r), (QStringList{"Carry on=resume/primary", "Leave it=Leave it/option"}));
    // With one option there is no second choice to borrow, so "Stop" fills in. Its id and role are
    // "Stop" and option here, not the stop/decline pair of a plain interrupted run.
    Json one = base;
    one["asked_options"] = {"Continue here"};
    EXPECT_EQ(buttons(*ask(one)), (QStringList{"Carry on=resume/primary", "Stop=Stop/option"}));
}

TEST_F(RunRequestTest, ApprovalsOfARun) {
    // needs has no question mark, so it can't serve as the title; the cases below differ only in
    // card text, options and answer values.
    const Json base = {{"status", "needs_input"}, {"needs_kind", "approval"}, {"needs", "Posting now"}};
    Json two = base;
    two["asked_options"] = {"Post", "Hold"};
    // An empty card text leaves nothing to name in the title, which is why the generic words
    // appear. The same run with the default text names the card instead.
    const auto r2 = ask(two, {{"text", ""}});
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->kind, RequestKind::approval);
    EXPECT_EQ(r2->title, "Allow this step?");  // no question mark, no card text
    EXPECT_EQ(buttons(*r2), (QStringList{"Post=once/primary", "Hold=no/decline"}));
    EXPECT_EQ(ask(two)->title, "'Weekly post' needs your OK. Go ahead?");

    // Options are read by position: first is once, last is no, and the middle one is run. The
    // buttons are then reordered, so "Always" ends up last and quiet.
    Json three = base;
    three["asked_options"] = {"Once", "Always", "Never"};
    EXPECT_EQ(buttons(*ask(three)), (QStringList{"Once=once/primary", "Never=no/decline", "Always=run/quiet"}));

    // Values that give no once-and-no pair fall back to the generic words.
    Json odd = base;
    odd["asked_options"] = {"A", "B"};
    odd["answer_values"] = {"run", "run"};
    EXPECT_EQ(buttons(*ask(odd)), (QStringList{"Do it=once/primary", "Not now=no/decline"}));

    // Answer values are matched to options by index. "Go" pairs with once and is moved to the
    // front, although "Skip" was listed first.
    Json ordered = base;
    ordered["asked_options"] = {"Skip", "Go"};
    ordered["answer_values"] = {"no", "once"};
    EXPECT_EQ(buttons(*ask(ordered)), (QStringList{"Go=once/primary", "Skip=no/decline"}));
}

TEST_F(RunRequestTest, RunApprovalLapsesAfterADay) {
    // The limit is one day and inclusive: 86,400 seconds old has lapsed, while 86,399 still waits.
    // The event id matters too, since a gate without one keeps waiting even after 25 hours.
    Json run = {{"status", "needs_input"}, {"needs_kind", "approval"}, {"asked_options", {"Yes", "No"}},
                {"needs_event_id", "ev1"}, {"asked_at", iso(-86'400)}};
    EXPECT_EQ(ask(run)->state, RequestState::lapsed);
    run["asked_at"] = iso(-86'399);
    EXPECT_EQ(ask(run)->state, RequestState::waiting);
}

TEST_F(RunRequestTest, ButtonWordsOnOptions) {
    // "send" cards say Send / Don't send.
    EXPECT_EQ(RequestFrom::buttonWords({"Yes", "Later", "Cancel"}, "send", "Send it?"),
              (QStringList{"Send", "Later", "Don't send"}));
    // The first and last words are swapped independently: "Sure" isn't replaced while "Cancel" is.
    // In the case above, "Later" is in the middle and stays as it was.
    EXPECT_EQ(RequestFrom::buttonWords({"Sure", "Cancel"}, "send", "Send it?"), (QStringList{"Sure", "Don't send"}));
    EXPECT_EQ(RequestFrom::buttonWords({"Yes", "No"}, "publish", "Post?"), (QStringList{"Yes", "No"}));
    // An unknown kind leaves the options untouched rather than failing.
    EXPECT_EQ(RequestFrom::buttonWords({"Yes", "No"}, "unknown_kind", "Post?"), (QStringList{"Yes", "No"}));
    // One option is the first, never the last.
    EXPECT_EQ(RequestFrom::buttonWords({"cancel"}, "send", "?"), (QStringList{"cancel"}));
}

TEST_F(RunRequestTest, VideoQuestionSplitsAtTheFirstBlankLine) {
    // This exact pair of options marks a video question; the rejections below change either the
    // text or the pair.
    const QStringList options = {"Make it", "Step by step"};
    // The first break uses \r\n and must still count as a blank line. The second blank line stays
    // in the body, with its line endings normalised to \n.
    const auto v = RequestFrom::videoQuestion("Make the video now?\r\n\r\nIt takes about ten minutes.\n\nOr go step by step.", options);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->title, "Make the video now?");
    EXPECT_EQ(v->body, "It takes about ten minutes.\n\nOr go step by step.");
    // Without a blank line there is no body to split off, so the text is left for the ordinary
    // title handling.
    EXPECT_FALSE(RequestFrom::videoQuestion("Make the video now?", options));
    // Two options aren't enough: a repeated "Make it" or a different second choice is refused.
    EXPECT_FALSE(RequestFrom::videoQuestion("A?\n\nB", {"Make it", "Make it"}));
    EXPECT_FALSE(RequestFrom::videoQuestion("A?\n\nB", {"Make it", "Later"}));
    // A first part of 141 characters is one over the title limit of 140, so no split is made.
    EXPECT_FALSE(RequestFrom::videoQuestion(QString(141, 'x') + "\n\nB", options));

    // The same split reached through runQuestion: the first paragraph becomes the title, the rest
    // a single text in the body.
    Json run = {{"status", "needs_input"}, {"asked_options", {"Make it", "Step by step"}},
                {"needs", "Make the video now?\n\nIt takes about ten minutes."}};
    const auto r = ask(run);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, RequestKind::question);
    EXPECT_EQ(r->title, "Make the video now?");
    ASSERT_EQ(r->things.size(), 1);
    EXPECT_EQ(std::get<RequestText>(r->things[0]).text, "It takes about ten minutes.");
    EXPECT_EQ(buttons(*r), (QStringList{"Make it=Make it/primary", "Step by step=Step by step/option"}));
    ASSERT_TRUE(r->typed);
    EXPECT_EQ(r->typed->hint, "…or tell it what to do");
    EXPECT_EQ(r->typed->sendLabel, "Send answer");

    // With no second paragraph the whole text is the title and the body stays empty, so nothing is
    // shown twice.
    run["needs"] = "Make the video now?";
    EXPECT_EQ(ask(run)->title, "Make the video now?");
    EXPECT_TRUE(ask(run)->things.isEmpty());
    // Neither needs nor options are given, so the title falls back to a general question.
    EXPECT_EQ(ask({{"status", "needs_input"}})->title, "What should it do next?");
}

TEST_F(RunRequestTest, ReviewPayloads) {
    // The flow is matched after trimming and lower-casing. "Have a look" isn't a question, so the
    // title comes from the flow.
    const auto r = ask({{"status", "needs_input"}, {"needs", "Have a look"}, {"review_payload", {{"flow", " Screenplay "}}}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, RequestKind::review);
    EXPECT_EQ(r->title, "Approve the screenplay?");
    // A review can't be answered from its buttons here; the single one opens it.
    EXPECT_EQ(buttons(*r), (QStringList{"Review=open/primary"}));
    // When needs is itself a question, it is kept as the title.
    EXPECT_EQ(ask({{"status", "needs_input"}, {"needs", "Is this track right?"}, {"review_payload", {{"flow", "pipeline"}}}})->title,
              "Is this track right?");
    // Another flow is no review.
    EXPECT_EQ(ask({{"status", "needs_input"}, {"review_payload", {{"flow", "other"}}}})->kind, RequestKind::question);
}

TEST_F(RunRequestTest, FailedRuns) {
    // needs repeats the error and adds "Try again?". The title is then the error alone and the
    // body is empty, so the message isn't shown twice.
    const auto same = ask({{"status", "failed"}, {"error", "Upload failed"}, {"needs", "Upload failed. Try again?"},
                           {"finished_at", iso(-30)}});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->kind, RequestKind::problem);
    EXPECT_EQ(same->title, "Upload failed");
    EXPECT_TRUE(same->things.isEmpty());
    EXPECT_EQ(buttons(*same), (QStringList{"Try again=retry/primary", "Stop=stop/decline"}));
    EXPECT_EQ(same->askedAt, now.addSecs(-30));

    // Here needs says something else, so the title is built from the card's text and the error
    // moves into the body.
    const auto plain = ask({{"status", "abandoned"}, {"error", "Upload failed"}, {"needs", "Gave up"}, {"updated_at", iso(-5)}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->title, "'Weekly post' could not finish. Try again?");
    ASSERT_EQ(plain->things.size(), 1);
    EXPECT_EQ(std::get<RequestText>(plain->things[0]).text, "Upload failed");
    // Without finished_at the time of asking comes from updated_at.
    EXPECT_EQ(plain->askedAt, now.addSecs(-5));

    // A retry ahead means the run still works.
    EXPECT_FALSE(ask({{"status", "failed"}, {"retry_at", iso(60)}}));
    // Once the retry time has passed the run is no longer expected to recover alone, so the
    // question appears.
    EXPECT_TRUE(ask({{"status", "failed"}, {"retry_at", iso(-60)}}));
    EXPECT_FALSE(ask({{"status", "running"}}));
    EXPECT_FALSE(ask({{"status", "done"}}));
}

TEST_F(RunRequestTest, EditorWindow) {
    // The phase triggers this question rather than the status: the second run below is merely
    // queued and gets it too. Agent id and link are both padded to check trimming.
    const auto r = ask({{"status", "waiting_for_editor"}, {"phase", "waiting_for_user"}, {"editor_agent_id", " Music "},
                        {"editor_url", " https://example.test/ai "}, {"updated_at", iso(-10)}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, RequestKind::problem);
    EXPECT_EQ(r->title, "Open the music editor to carry on?");
    ASSERT_EQ(r->buttons.size(), 1);
    EXPECT_EQ(r->buttons[0].label, "Open the music editor");
    EXPECT_EQ(r->buttons[0].id, "open-work");
    EXPECT_EQ(r->buttons[0].url, "https://example.test/ai");
    EXPECT_EQ(r->askedAt, now.addSecs(-10));
    // The agent id studio is shown as "video editor", not under its own name. With no editor_url
    // the button is still offered, but carries no link.
    const auto studio = ask({{"status", "queued"}, {"phase", "waiting_for_user"}, {"editor_agent_id", "studio"}});
    EXPECT_EQ(studio->title, "Open the video editor to carry on?");
    EXPECT_FALSE(studio->buttons[0].url);
}

TEST_F(RunRequestTest, GateQuestions) {
    // The run holds nothing but its status, so the values checked below have to come from the gate
    // object.
    const Loop l = loop({{"status", "needs_input"}});
    // Asked 25 hours ago and carrying an event id, so it is past the one-day limit and must read
    // as lapsed.
    const Json gate = {{"question_id", "g1"}, {"needs", " Send the reply? "}, {"asked_options", {"Yes", "Maybe", "No"}},
                       {"approval_kind", "reply"}, {"needs_event_id", "ev9"}, {"asked_at", iso(-25 * 3600)}};
    const RequestModel r = RequestFrom::runGate(l, gate, now);
    // Loop id and question id are joined with a colon, so several gates on one loop stay distinct
    // while sourceId still leads back to the loop.
    EXPECT_EQ(r.id, "lp_1:g1");
    EXPECT_EQ(r.sourceId, "lp_1");
    EXPECT_EQ(r.questionId, "g1");
    EXPECT_EQ(r.needsEventId, "ev9");
    EXPECT_EQ(r.title, "Send the reply?");
    EXPECT_EQ(r.kind, RequestKind::approval);
    EXPECT_EQ(r.state, RequestState::lapsed);
    EXPECT_EQ(r.footnote, QString());
    // The reply kind renames "Yes" and "No" but not the middle "Maybe", which sends run. Unlike
    // "Always" in the run approval, it keeps its place and the option role.
    EXPECT_EQ(buttons(r), (QStringList{"Reply=once/primary", "Maybe=run/option", "Not now=no/decline"}));

    Json noEvent = gate;
    // Same age, but without the event id the lapse rule doesn't apply and the gate goes on
    // waiting.
    noEvent.erase("needs_event_id");
    EXPECT_EQ(RequestFrom::runGate(l, noEvent, now).state, RequestState::waiting);
    EXPECT_EQ(RequestFrom::runGate(l, {{"asked_options", {"A", "B"}}}, now).title, "Allow this step?");
    // A missing question id leaves the part after the colon empty.
    EXPECT_EQ(RequestFrom::runGate(l, {{"asked_options", {"A", "B"}}}, now).id, "lp_1:");
}

// Most rows carry competing signals, so they fix the order of the rules. A failed status beats
// needs_kind approval, a budget reason beats needs_kind question, and a pipeline review beats a
// gate: source reference. A review payload with an empty flow doesn't count, so needs_kind
// decides. Reordering the rules would change the kind for such runs.
TEST(RequestKindOfLoop, FirstMatchingRuleDecides) {
    // One run with the kind it must give; a null sourceRef means the document gets no source_ref
    // key at all.
    struct Row {
        Json run;
        const char *sourceRef;
        RequestKind kind;
    };
    const std::vector<Row> rows = {
        {{{"status", "needs_input"}, {"needs_kind", "interrupted"}}, nullptr, RequestKind::problem},
        {{{"status", "failed"}, {"needs_kind", "approval"}}, nullptr, RequestKind::problem},
        {{{"status", "running"}, {"phase", "waiting_for_user"}}, nullptr, RequestKind::problem},
        {{{"status", "needs_input"}, {"needs_reason", "unclaimed"}}, nullptr, RequestKind::problem},
        {{{"status", "needs_input"}, {"needs_reason", "budget"}, {"needs_kind", "question"}}, nullptr, RequestKind::approval},
        {{{"status", "needs_input"}, {"review_payload", {{"flow", "pipeline"}}}}, "gate:e1", RequestKind::review},
        {{{"status", "needs_input"}, {"review_payload", {{"flow", ""}}}, {"needs_kind", "approval"}}, nullptr, RequestKind::approval},
        {{{"post_card", true}}, "question:e1", RequestKind::review},
        {{{"needs_kind", "approval"}}, "idea:e1", RequestKind::review},
        {{{"needs_kind", "approval"}}, "question:e1", RequestKind::question},
        {{{"needs_kind", "question"}}, "intr:e1", RequestKind::approval},
        {{{"needs_kind", "approval"}}, "journal:j1", RequestKind::approval},
        {Json::object(), nullptr, RequestKind::question},
    };
    for (const Row &r : rows) {
        Json doc = {{"run", r.run}};
        if (r.sourceRef) doc["source_ref"] = r.sourceRef;
        EXPECT_EQ(RequestKinds::of(Loop::fromFirestore("lp", doc)), r.kind) << doc.dump();
    }
}

TEST(RequestKindOfLoop, LabelsComeFromTheActivityDocument) {
    // Plain TEST cases have no fixture SetUp, so the words are installed here by hand.
    test::installContractWords();
    EXPECT_EQ(RequestKinds::label(RequestKind::approval), "Needs your OK");
    EXPECT_EQ(RequestKinds::label(RequestKind::question), "Has a question");
    EXPECT_EQ(RequestKinds::label(RequestKind::review), "Ready to review");
    EXPECT_EQ(RequestKinds::label(RequestKind::problem), "Could not finish");
}
