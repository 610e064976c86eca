/*
 * Checks how post drafts are turned into a text block for a conversation. PostDraftContext::render
 * makes one entry from one document; buildWith picks the ids, reads them through the reader it is
 * given and joins the entries under a heading; build does the same with the cloud. The block is
 * all or nothing: a read that fails or takes too long empties it, while a draft that does not
 * exist is merely left out. Most build tests use the Drafts stub and a manual clock, the last one
 * the fake cloud.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "platform/async/sleep_for.h"
#include "platform/cloud/db/cloud_json.h"
#include "services/posts/post_draft_context.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using namespace std::chrono_literals;
using platform::cloud::CloudMap;

// The head line joins id, platform labels and state with middle dots, and the text follows with
// two spaces before each line. The stored status approved is told as Scheduled.
TEST(PostDraftContextRender, EntriesSayIdPlatformsStateAndIndentedText) {
    EXPECT_EQ(PostDraftContext::render("d1", Json{{"platforms", {"linkedin", "x"}}, {"status", "approved"}, {"content", "Line one\nLine two"}}),
              "- draft_id: d1 · LinkedIn + X · Scheduled\n  Line one\n  Line two");

    // Platforms that share a label are named once, so x and twitter give a single X. A platforms
    // value that is a string and not a list counts as none and gives Post. The status Published is
    // recognised despite its capital, and an unknown or non-text status falls back to Draft.
    struct Case {
        const char *why;
        Json data;
        const char *firstLine;
    } cases[] = {
        {"missing platforms win", Json{{"missingPlatforms", {"reddit"}}, {"platforms", {"x", "reddit"}}}, "- draft_id: d · Reddit · Draft"},
        {"the snake-case name too", Json{{"missing_platforms", {"threads"}}, {"platforms", {"x"}}}, "- draft_id: d · Threads · Draft"},
        {"an empty missing list falls back", Json{{"missingPlatforms", Json::array()}, {"platforms", {"x", "twitter"}}}, "- draft_id: d · X · Draft"},
        {"no platforms", Json{{"platforms", "x"}}, "- draft_id: d · Post · Draft"},
        {"awaiting approval", Json{{"status", "awaiting_approval"}}, "- draft_id: d · Post · Waiting for approval"},
        {"posting", Json{{"status", "posting_on_device"}}, "- draft_id: d · Post · Posting…"},
        {"partial", Json{{"status", "partially_posted"}}, "- draft_id: d · Post · Partly posted"},
        {"failed", Json{{"status", "error"}}, "- draft_id: d · Post · Not posted"},
        {"posted", Json{{"status", "Published"}}, "- draft_id: d · Post · Posted"},
        {"taken off the calendar", Json{{"status", "cancelled"}}, "- draft_id: d · Post · Cancelled"},
        {"unknown status", Json{{"status", "mulling"}}, "- draft_id: d · Post · Draft"},
        {"a status that is no text", Json{{"status", 3}}, "- draft_id: d · Post · Draft"},
    };
    // section with 0, 0 keeps the part before the first line break, so the text below the head
    // line does not matter here.
    for (const Case &c : cases)
        EXPECT_EQ(PostDraftContext::render("d", c.data).section('\n', 0, 0), c.firstLine) << c.why;
}

// The blank content and the numeric body are passed over, so caption is used. Trimming takes the
// outer breaks and spaces but keeps the empty line between Cap and End.
TEST(PostDraftContextRender, TextIsTheFirstNonBlankFieldTrimmedAndCutAt1200) {
    EXPECT_EQ(PostDraftContext::render("d", Json{{"content", "  "}, {"body", 5}, {"caption", "\n Cap\n\nEnd \n"}}),
              "- draft_id: d · Post · Draft\n  Cap\n  \n  End") << "blank lines are indented too";
    // The limit is inclusive: 1200 characters stay as they are, while 1201 are cut to 1200 and get
    // an ellipsis after them.
    const QString exact(1200, u'a');
    EXPECT_EQ(PostDraftContext::render("d", Json{{"description", toStd(exact)}}).section('\n', 1), "  " + exact);
    const QString over = exact + "b";
    EXPECT_EQ(PostDraftContext::render("d", Json{{"description", toStd(over)}}).section('\n', 1), "  " + exact + "…");
    // Without any text the entry still has its second line, holding just the indent.
    EXPECT_EQ(PostDraftContext::render("d", Json::object()), "- draft_id: d · Post · Draft\n  ");
}

// Draft reads the test answers by id: a document, none, a failure, or a read that never ends.
struct Drafts {
    // Filled before the outcome is decided, so failed and hanging reads are noted too, in the
    // order they were asked.
    QStringList asked;
    QHash<QString, Json> docs;
    QString failing;
    QString hanging;
    // The reader points back at this object, which must therefore outlive the tasks built from it.
    PostDraftContext::Read read() {
        return [this](QString uid, QString id) -> QCoro::Task<std::optional<Json>> {
            asked << uid + "/" + id;
            if (id == failing) throw std::runtime_error("read refused");
            // One hour on the manual clock is far beyond the time limit, so the read stays open
            // until the test itself advances that far.
            if (id == hanging) co_await platform::sleepFor(1h);
            std::optional<Json> doc;
            if (docs.contains(id)) doc = docs.value(id);
            co_return doc;
        };
    }
};

TEST(PostDraftContextBuild, TheFirstThreeNonBlankIdsAreReadAndMissingOnesLeftOut) {
    platform::ScopedManualClock clock;
    Drafts drafts;
    // The key with the leading space is found only if the id reaches the reader untrimmed.
    drafts.docs = {{"a", Json{{"content", "A"}}}, {" c", Json{{"content", "C"}}}, {"e", Json{{"content", "E"}}}};
    // The two blank ids are dropped first, which leaves a, gone and the spaced c as the first
    // three. The missing draft still uses up its place, so e is not read in its stead.
    const QString block =
        test::runTask(PostDraftContext::buildWith({"", "a", "  ", "gone", " c", "e", "f"}, "u1", drafts.read()));
    EXPECT_EQ(drafts.asked, (QStringList{"u1/a", "u1/gone", "u1/ c"})) << "blank ids go before the three are counted; ids stay untrimmed";
    EXPECT_EQ(block, "## POST DRAFTS IN THIS CONVERSATION\n- draft_id: a · Post · Draft\n  A\n- draft_id:  c · Post · Draft\n  C");

    drafts.asked.clear();
    // The id is read but gives no entry, and then the heading is left out as well.
    EXPECT_EQ(test::runTask(PostDraftContext::buildWith({"gone"}, "u1", drafts.read())), "") << "nothing rendered";
    EXPECT_EQ(test::runTask(PostDraftContext::buildWith({" ", ""}, "u1", drafts.read())), "");
    EXPECT_EQ(test::runTask(PostDraftContext::buildWith({"a"}, "", drafts.read())), "") << "signed out";
    EXPECT_EQ(drafts.asked, (QStringList{"u1/gone"})) << "no ids or no person: nothing is read";
}

TEST(PostDraftContextBuild, OneFailedOrLateReadEmptiesTheWholeBlock) {
    platform::ScopedManualClock clock;
    Drafts drafts;
    drafts.docs = {{"a", Json{{"content", "A"}}}, {"b", Json{{"content", "B"}}}};
    drafts.failing = "b";
    // The draft a can be read, yet the exception from b discards it too and does not reach the
    // caller.
    EXPECT_EQ(test::runTask(PostDraftContext::buildWith({"a", "b"}, "u1", drafts.read())), "");

    drafts.failing.clear();
    drafts.hanging = "b";
    // Tells an unfinished build, with no value, from a finished one that gave an empty block.
    auto building = std::make_shared<std::optional<QString>>();
    // Parameters are moved into the coroutine's own frame and live until it ends, whereas captures
    // would stay in the lambda object.
    auto run = [](std::shared_ptr<std::optional<QString>> out, QCoro::Task<QString> task) -> QCoro::Task<> {
        QString block = co_await std::move(task);
        *out = block;
    };
    auto waiting = run(building, PostDraftContext::buildWith({"a", "b"}, "u1", drafts.read()));
    // 2900 ms stays under the limit, and the further 200 ms bring the total to 3100 ms, just past
    // it. Draining the events lets work that is already due run before the check.
    clock->advance(2900ms);
    test::drainEvents();
    EXPECT_FALSE(building->has_value()) << "still within the three seconds";
    clock->advance(200ms);
    ASSERT_TRUE(test::waitUntil([&] { return building->has_value(); }));
    EXPECT_EQ(**building, "") << "nothing partial: the ready draft is not told either";
    // Ends the sleeping read while drafts is still alive, because the resumed reader looks into
    // its documents.
    clock->advance(1h);  // the hanging read ends into nothing
    test::drainEvents();
}

class PostDraftContextCloud : public test::SignedInCloudTest {};

TEST_F(PostDraftContextCloud, ReadsThePersonsOwnDraftsAndNothingSignedOut) {
    admin.set("users/u1/social_post_drafts/d1",
              CloudMap::fromJson({{"platforms", {"linkedin"}}, {"status", "pending_approval"}, {"content", "Hi"}}));
    // Stored under u2, so reading d2 as u1 looks at a path where nothing exists.
    admin.set("users/u2/social_post_drafts/d2", CloudMap::fromJson({{"content", "Not yours"}}));
    EXPECT_EQ(test::runTask(PostDraftContext::build({"d1"})), "") << "signed out";
    signIn("u1");
    // Three ids fit within the limit of three, so the first and last are left out for what they
    // are and not for their place in the list.
    EXPECT_EQ(test::runTask(PostDraftContext::build({"d2", "d1", "x/../../u2/social_post_drafts/d2"})),
              "## POST DRAFTS IN THIS CONVERSATION\n- draft_id: d1 · LinkedIn · Waiting for approval\n  Hi")
        << "another person's draft and a path in an id stay unread";
}

} // namespace
} // namespace qh
