/*
 * Pins the words of an activity row: its question, title, status line and meta parts, along with
 * the contract's helpers for request titles, counts and question templates. Cards are built from
 * JSON and status views by hand, so nothing here needs a cloud or a running clock. The question
 * table covers the order in which a card's own text, its run's needs and the fixed sentences are
 * tried.
 */
#include <gtest/gtest.h>

#include "features/loops/board/activity_row.h"
#include "features/loops/board/run_status_view.h"
#include "services/loops/model/loop.h"
#include "services/agent/runs/contract_tables.h"

using namespace qh;
using platform::Timestamp;

namespace {

// The text is filled in only when the key is absent, so a case can pass an empty text and keep it.
Loop rowCard(const char *id, Json doc) {
    if (!doc.contains("text")) doc["text"] = "Write the newsletter";
    return Loop::fromFirestore(id, doc);
}

// Only the key and text are set. A test that depends on the kind, detail or steps sets them on the
// returned view.
RunStatusView rowView(const char *key, QString text = {}) {
    RunStatusView v;
    v.key = key;
    v.text = std::move(text);
    return v;
}

} // namespace

TEST(ActivityRowQuestion, ApprovalCardsByKindThenRequestKind) {
    // Cards with ar_ ids take their fixed sentence from the word before the colon in source_ref.
    // What the run needs replaces that sentence when it is itself a question: "Spend 4 credits?"
    // is used as it stands, while "spend credits" in an approval gives way to "Allow this step?".
    // A card of kind question takes "Which tone" even without the mark.
    const struct {
        const char *name;
        const char *id;
        // Among the post platforms blank names are dropped, and one without a known label is kept
        // as written: x, mastodon and youtube read "X, mastodon and YouTube".
        Json doc;
        RequestKind kind;
        // The title shows only in sentences that name the job, such as "'Post daily' needs your
        // OK. Go ahead?". An empty title must not leave empty quotes, so that case has wording
        // without a name.
        const char *title;
        const char *question;
    } cases[] = {
        {"gate with text", "ar_1", {{"text", " Send it now? "}, {"source_ref", "gate:e1"}}, RequestKind::approval, "t", "Send it now?"},
        {"question, no text", "ar_2", {{"text", ""}, {"source_ref", "question:e2"}}, RequestKind::question, "t", "What should it do next?"},
        {"intr, needs asks", "ar_3", {{"source_ref", "intr:e3"}, {"run", {{"needs", "Reply to Ana?"}}}}, RequestKind::approval, "t", "Reply to Ana?"},
        {"intr, default", "ar_4", {{"source_ref", "intr:e4"}}, RequestKind::approval, "t", "Approve this interaction?"},
        {"story", "ar_5", {{"source_ref", "story:e5"}}, RequestKind::review, "t", "Save this journal entry?"},
        {"idea storyboarding", "ar_6", {{"source_ref", "idea:e6"}, {"run", {{"idea_stage", "storyboarding"}}}}, RequestKind::review, "t",
         "Lay out the shots for this idea?"},
        {"idea", "ar_7", {{"source_ref", "idea:e7"}}, RequestKind::review, "t", "Publish this draft?"},
        {"draft, two platforms", "ar_8", {{"source_ref", "draft:e8"}, {"run", {{"post_platforms", {"instagram", " ", "TikTok"}}}}},
         RequestKind::review, "t", "Post to Instagram and TikTok?"},
        {"draft, unknown label", "ar_9", {{"source_ref", "draft:e9"}, {"run", {{"post_platforms", {"x", "mastodon", "youtube"}}}}},
         RequestKind::review, "t", "Post to X, mastodon and YouTube?"},
        {"draft, none", "ar_10", {{"source_ref", "draft:e10"}}, RequestKind::review, "t", "Publish this post?"},
        // Stored cards go by the request kind, even with an approval source.
        {"stored gate card", "c1", {{"text", "Own text"}, {"source_ref", "gate:e1"}}, RequestKind::question, "t", "What should it do next?"},
        {"approval, needs asks", "c2", {{"run", {{"needs", "Spend 4 credits?"}}}}, RequestKind::approval, "t", "Spend 4 credits?"},
        {"approval, empty title", "c3", {{"run", {{"needs", "spend credits"}}}}, RequestKind::approval, "", "Allow this step?"},
        {"approval, job", "c4", Json::object(), RequestKind::approval, "Post daily", "'Post daily' needs your OK. Go ahead?"},
        {"question, needs", "c5", {{"run", {{"needs", "Which tone"}}}}, RequestKind::question, "t", "Which tone"},
        {"review, flow", "c6", {{"run", {{"review_payload", {{"flow", "screenplay"}}}}}}, RequestKind::review, "t", "Approve the screenplay?"},
        {"review, unknown flow", "c7", {{"run", {{"review_payload", {{"flow", "mixdown"}}}}}}, RequestKind::review, "t", "Approve this work?"},
        {"review, payload not a map", "c8", {{"run", {{"review_payload", "screenplay"}}}}, RequestKind::review, "t", "Approve this work?"},
        {"problem, failed", "c9", {{"run", {{"status", "failed"}}}}, RequestKind::problem, "Cut", "'Cut' could not finish. Try again?"},
        {"problem, needs asks", "c10", {{"run", {{"status", "failed"}, {"needs", "Retry with less?"}}}}, RequestKind::problem, "Cut",
         "Retry with less?"},
    };
    for (const auto &c : cases) EXPECT_EQ(ActivityRow::question(rowCard(c.id, c.doc), c.kind, c.title), c.question) << c.name;
}

TEST(ActivityRowTexts, TitleStatusAndMeta) {
    // A waiting card reads as its question, capped and capitalised.
    RunStatusView yours = rowView("yours", "Needs your OK");
    yours.kind = RequestKind::question;
    const Loop asking = rowCard("c1", {{"run", {{"status", "needs_input"}, {"needs", "which tone should it use?"}}}});
    EXPECT_EQ(ActivityRow::title(asking, yours), "Which tone should it use?");
    // The same card under another key keeps its own text as title, although its run still has a
    // question.
    EXPECT_EQ(ActivityRow::title(asking, rowView("working")), "Write the newsletter");
    // When the title is the question, the status adds the card's text so that the job can still be
    // recognised. It is left out when the title already contains it, as in "Write the newsletter
    // today?", and for the ar_ card.
    EXPECT_EQ(ActivityRow::status(asking, yours, "Which tone should it use?"), "Needs your OK · Write the newsletter");
    EXPECT_EQ(ActivityRow::status(asking, yours, "Write the newsletter today?"), "Needs your OK");
    EXPECT_EQ(ActivityRow::status(rowCard("ar_1", {{"source_ref", "gate:e"}}), yours, "x"), "Needs your OK");

    RunStatusView working = rowView("working", "Working");
    EXPECT_EQ(ActivityRow::status(asking, working, "x"), "Working");
    working.detail = "Drafting the intro";
    EXPECT_EQ(ActivityRow::status(asking, working, "x"), "Working · Drafting the intro");
    EXPECT_EQ(ActivityRow::status(asking, rowView("paused", "Paused"), "x"), "Paused");

    // A fixed time makes the age exact: a start 5 * 60'000 ms earlier reads "5 min".
    platform::Timestamp now = platform::Timestamp::fromMillis(1'780'000'000'000);
    const std::string started = Loop::_iso(platform::Timestamp::fromMillis(now.millis() - 5 * 60'000))->toStdString();
    const Loop busy = rowCard("c2", {{"run", {{"status", "running"}, {"attempt_started_at", started}, {"credits", 2.5}}}});
    RunStatusView steps = rowView("working");
    steps.step = 2;
    steps.stepCount = 4;
    EXPECT_EQ(ActivityRow::meta(busy, steps, "Studio Mac", now), (QStringList{"step 2 of 4", "5 min", "2.5 credits", "on Studio Mac"}));
    // Once done, the running time and the device no longer matter, and only the credits stay.
    EXPECT_EQ(ActivityRow::meta(busy, rowView("done"), "Studio Mac", now), QStringList{"2.5 credits"});
    // An amount as small as 0.004 is not shown. With no steps, start time or device name either,
    // the list is empty.
    const Loop cheap = rowCard("c3", {{"run", {{"status", "running"}, {"credits", 0.004}}}});
    EXPECT_EQ(ActivityRow::meta(cheap, rowView("working"), "", now), QStringList{});
}

TEST(ActivityContractRowWords, RequestTitleAndCount) {
    EXPECT_EQ(ActivityContract::requestTitle("  post it?  "), "Post it?");
    EXPECT_EQ(ActivityContract::requestTitle("   "), "");
    // Exactly 280 characters still fit, so nothing is cut and only the first letter changes.
    const QString exact(280, QLatin1Char('a'));
    EXPECT_EQ(ActivityContract::requestTitle(exact), "A" + exact.mid(1));
    // These 281 characters are one too many. The cut falls just after the space, which is dropped
    // before the ellipsis is added: 278 letters and one mark make 279.
    const QString longer = QString(278, QLatin1Char('b')) + QStringLiteral(" cc");
    EXPECT_EQ(ActivityContract::requestTitle(longer), "B" + QString(277, QLatin1Char('b')) + QStringLiteral("…"));
    EXPECT_EQ(ActivityContract::requestTitle(longer).size(), 279);

    EXPECT_EQ(ActivityContract::countLabel(0), "");
    EXPECT_EQ(ActivityContract::countLabel(-3), "");
    EXPECT_EQ(ActivityContract::countLabel(9), "9");
    EXPECT_EQ(ActivityContract::countLabel(10), "9+");
    // The template comes back with its placeholder unfilled, and an unknown key gives an empty
    // string.
    EXPECT_EQ(ActivityContract::question("review", "post"), "Post to {platforms}?");
    EXPECT_EQ(ActivityContract::question("review", "nope"), "");
    EXPECT_EQ(ActivityRow::_joinAnd({}), "");
    EXPECT_EQ(ActivityRow::_joinAnd({"X"}), "X");
}
