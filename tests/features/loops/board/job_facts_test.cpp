/*
 * Checks how JobFacts words a loop's agent task: one line each on scripts, videos and posting,
 * plus the plan's rows and short day names. jfCard builds each card in memory and the static
 * functions read it directly, so no cloud or signed-in user is involved. The last test turns to
 * ActivityRow, which words credit amounts and run states.
 */
#include <gtest/gtest.h>

#include "features/loops/board/job_facts.h"
#include "services/loops/model/loop.h"

using namespace qh;

namespace {

// A null task leaves agent_task out of the document altogether, which is how a card with no task
// of its own is made; extra then carries the fields that stand beside it.
Loop jfCard(Json task, Json extra = Json::object()) {
    extra["text"] = "Weekly videos";
    if (!task.is_null()) extra["agent_task"] = std::move(task);
    return Loop::fromFirestore("lp_job", extra);
}

} // namespace

TEST(JobFactsLines, ScriptsMakingAndPosting) {
    // No plan: the run writes its scripts whatever the authorisation says.
    EXPECT_EQ(JobFacts::linesOf(jfCard({{"series", {{"title", "S"}}}, {"authorization", {{"script", "person"}}}})),
              QStringList({"Scripts: writes them itself", "Videos: made each time it runs, within your credits per job",
                           "Posting: asks you first"}));

    // The plan with its boardId moves the videos line from "each time it runs" to "on each row's
    // date". Below, 12.6 credits round up to 13, and "Twitter" and "twitter" merge into one X,
    // listed after Quarnhold, which is named without being in publish_to.
    const Json planned = {{"title", "S"}, {"plan", {{"boardId", "bd_1"}}}};
    EXPECT_EQ(JobFacts::linesOf(jfCard({{"series", planned},
                                        {"budget", {{"creditsMax", 12.6}, {"explicit", true}}},
                                        {"authorization", {{"publish", "auto"}, {"publish_to", {"Twitter", "instagram", "twitter"}}}}})),
              QStringList({"Scripts: uses approved ones, asks about the rest", "Videos: made on each row's date, up to 13 credits each",
                           "Posting: posts by itself to Quarnhold, X, Instagram"}));
    EXPECT_EQ(JobFacts::linesOf(jfCard({{"series", planned}, {"authorization", {{"script", "agent"}}}}))[0],
              "Scripts: writes them itself");

    // Picks the videos line. An amount is shown when it is above zero and marked explicit; 20
    // without the mark, or an explicit 0, falls back to the general wording. The text "20" under
    // credits_max reads like a number.
    const auto credits = [&](Json budget) { return JobFacts::linesOf(jfCard({{"series", planned}, {"budget", budget}}))[1]; };
    EXPECT_EQ(credits({{"credits_max", "20"}, {"explicit", true}}), "Videos: made on each row's date, up to 20 credits each");
    EXPECT_EQ(credits({{"creditsMax", 20}}), "Videos: made on each row's date, within your credits per job");
    EXPECT_EQ(credits({{"creditsMax", 0}, {"explicit", true}}), "Videos: made on each row's date, within your credits per job");

    // Picks the posting line. Besides a list, publish_to may be null or comma-separated text,
    // where spaces are trimmed and the empty piece after the last comma is dropped.
    const auto posting = [&](Json to) {
        return JobFacts::linesOf(jfCard({{"series", planned}, {"authorization", {{"publish", "auto"}, {"publish_to", to}}}}))[2];
    };
    EXPECT_EQ(posting(nullptr), "Posting: posts by itself to Quarnhold");
    EXPECT_EQ(posting(" mastodon, x ,"), "Posting: posts by itself to Quarnhold, Mastodon, X");
}

TEST(JobFactsLines, WhichCardsAreVideoJobs) {
    EXPECT_TRUE(JobFacts::linesOf(jfCard({{"series", {{"kind", "posts"}}}})).isEmpty());
    EXPECT_TRUE(JobFacts::linesOf(jfCard(nullptr, {{"context", {{"plan_kind", "video"}}}})).isEmpty());  // no series link
    EXPECT_TRUE(JobFacts::linesOf(jfCard(nullptr, {{"series_loop_id", "lp_s"}, {"context", {{"plan_kind", "posts"}}}})).isEmpty());
    // An episode card of a series, planned by its row.
    const QStringList episode =
        JobFacts::linesOf(jfCard(nullptr, {{"series_loop_id", "lp_s"}, {"context", {{"plan_kind", "video"}, {"plan_row_id", "r1"}}}}));
    ASSERT_EQ(episode.size(), 3);
    EXPECT_EQ(episode[1], "Videos: made on each row's date, within your credits per job");
}

TEST(JobFactsLines, PlanRowsAndDayWords) {
    // Four rows go in and two come out: a blank title or an entry that is no object drops the row.
    // An unreadable date is kept as written, and a missing status reads as asking first.
    const Loop card = jfCard({{"series", {{"rows", Json::array({{{"date", "2025-03-04T10:00"}, {"status", "Script Approved"}, {"title", " One "}},
                                                                {{"date", "next week"}, {"title", "Two"}},
                                                                {{"date", "2025-03-05"}, {"title", "  "}},
                                                                "not a row"})}}}});
    EXPECT_EQ(JobFacts::planRowsOf(card), (QList<JobFacts::PlanRow>{{"Tue 4 Mar", "Approved", "One"}, {"next week", "Asks you first", "Two"}}));
    // February 2025 has 28 days, so day 30 runs two days over, into 2 March.
    EXPECT_EQ(JobFacts::dayWords("2025-02-30"), "Sun 2 Mar");
    EXPECT_EQ(JobFacts::dayWords("4 March"), "4 March");
}

#include "features/loops/board/activity_row.h"
#include "features/loops/board/run_status_view.h"

TEST(ActivityRowWords, CreditsAndStatusWord) {
    // Decimals shrink as the amount grows: two for 0.5, one for 2.5, none for 12.5. 1.04 is shown
    // as 1 and so takes the singular.
    EXPECT_EQ(ActivityRow::creditsLabel(12.5), "13 credits");
    EXPECT_EQ(ActivityRow::creditsLabel(1.0), "1 credit");
    EXPECT_EQ(ActivityRow::creditsLabel(1.04), "1 credit");
    EXPECT_EQ(ActivityRow::creditsLabel(2.5), "2.5 credits");
    EXPECT_EQ(ActivityRow::creditsLabel(0.5), "0.50 credits");
    // The step text is set to differ from the answer, which shows that the word for a working run
    // does not come from text.
    RunStatusView working;
    working.key = "working";
    working.text = "Writing the script";
    EXPECT_EQ(ActivityRow::word(working), "Working");
    RunStatusView queued;
    queued.key = "queued";
    queued.text = "Queued";
    EXPECT_EQ(ActivityRow::word(queued), "Queued");
}
