#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include "json_fixtures.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/device/browser/post_outcomes.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

class PostOutcomesTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    PostOutcomes outcomes;
    const Json post{{"platform", " X "}, {"draft_id", "d1"}, {"account", "@me"}, {"caption", "Hello"}};

    std::optional<Json> guard(const Json &arguments, bool confirmed = false) {
        return test::runTask(outcomes.guard(arguments, confirmed));
    }
    // The account check sees the account (or not) and finds the post at `url` (or nothing).
    void accountShows(bool checked, std::optional<QString> url = std::nullopt) {
        outcomes.findPosted = [checked, url](Json, platform::Timestamp) -> QCoro::Task<PostOutcomes::Check> {
            PostOutcomes::Check check;
            check.checked = checked;
            check.url = url;
            co_return check;
        };
    }
};

} // namespace

TEST(PostOutcomesKeys, DraftsCaptionsAndStoriesMakeTheirOwnKeys) {
    EXPECT_EQ(PostOutcomes::keyOf(Json{{"platform", " X "}, {"draft_id", " d1 "}}), "d1:x");
    EXPECT_EQ(PostOutcomes::keyOf(Json{{"platform", "instagram"}, {"placement", "story"}, {"draft_id", "d1"}}),
              "d1:instagram_story");
    // Without a draft the account and the caption name the post, whatever its white space.
    const QString a = PostOutcomes::keyOf(Json{{"platform", "x"}, {"account", "@me"}, {"caption", " Hello \n  world "}});
    const QString b = PostOutcomes::keyOf(Json{{"platform", "x"}, {"account", "@me"}, {"caption", "Hello world"}});
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.startsWith("cap:") && a.endsWith(":x")) << a.toStdString();
    EXPECT_EQ(a.size(), QString("cap:").size() + 16 + 2);
    EXPECT_NE(a, PostOutcomes::keyOf(Json{{"platform", "x"}, {"account", "@you"}, {"caption", "Hello world"}}));
    EXPECT_EQ(PostOutcomes::platformName("youtube"), "YouTube");
    EXPECT_EQ(PostOutcomes::platformName("mastodon"), "mastodon");
}

TEST_F(PostOutcomesTest, ALivePostIsAnsweredFromTheLedgerAndNotPostedAgain) {
    EXPECT_EQ(guard(post), std::nullopt);
    test::runTask(outcomes.recordPosted("d1", "x", "https://x.com/me/status/1"));
    test::runTask(outcomes.recordPosted("", "x", "https://x.com/me/status/2"));
    EXPECT_EQ(guard(post), (Json{{"ok", true},
                                 {"platform", "x"},
                                 {"url", "https://x.com/me/status/1"},
                                 {"alreadyPosted", true},
                                 {"message", "already posted: https://x.com/me/status/1"}}));
    // A story of the same draft is another post; a dry run is never held back.
    Json story = post;
    story["placement"] = "story";
    EXPECT_EQ(guard(story), std::nullopt);
    Json dry = post;
    dry["dry_run"] = true;
    EXPECT_EQ(guard(dry), std::nullopt);
    EXPECT_EQ(test::readJsonFile(PostOutcomes::ledgerPath()).size(), 1);
}

TEST_F(PostOutcomesTest, AnUnclearAttemptHoldsTheSamePostBackUntilItIsFoundOrTimeHasPassed) {
    test::runTask(outcomes.markUnclear(post, platform::now(), Json{{"step", "submit"}, {"error", "timed out"}}));

    // The account can be looked at and the post is not there yet.
    accountShows(true);
    clock->advance(2min + 5s);
    std::optional<Json> held = guard(post);
    ASSERT_TRUE(held);
    EXPECT_EQ(json::text(*held, "refused"), "unclear_earlier_attempt");
    EXPECT_EQ(json::text(*held, "error"), "An earlier try (2 min ago) may still be going up on X: it is not on the "
                                          "account yet. Nothing was posted now. Check again in a few minutes; do not "
                                          "post it twice.");
    clock->advance(8min);
    EXPECT_EQ(guard(post), std::nullopt);

    // The account cannot be looked at: held however old, until the person says it is not there.
    accountShows(false);
    clock->advance(3h);
    held = guard(post);
    ASSERT_TRUE(held);
    EXPECT_EQ(json::text(*held, "error"), "An earlier try (190 min ago) may already have posted this to X, and the "
                                          "account cannot be checked from here. Nothing was posted now. Look at the X "
                                          "account: if the post is there, it is done.");
    EXPECT_TRUE(json::isTrue(*held, "needsUser"));
    EXPECT_FALSE(json::text(*held, "next").isEmpty());
    EXPECT_EQ(guard(post, /*confirmedNotPosted=*/true), std::nullopt);

    // Found on the account: answered as posted, and the attempt is forgotten.
    accountShows(true, QStringLiteral("https://x.com/me/status/9"));
    EXPECT_EQ(json::text(*guard(post), "url"), "https://x.com/me/status/9");
    EXPECT_EQ(test::runTask(outcomes._pending(post)), std::nullopt);
}

TEST_F(PostOutcomesTest, MarkingTwiceKeepsTheFirstSinceAndTheLatestTry) {
    const platform::Timestamp first = platform::now();
    test::runTask(outcomes.markUnclear(post, first, Json{{"step", "submit"}, {"error", "a"}}));
    clock->advance(1min);
    const platform::Timestamp later = platform::now();
    test::runTask(outcomes.markUnclear(post, later, Json{{"error", QString(1000, 'e').toStdString()}}));
    const std::optional<PostOutcomes::Pending> pending = test::runTask(outcomes._pending(post));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->since, first);
    EXPECT_EQ(pending->at, later);
    const Json entry = test::readJsonFile(PostOutcomes::pendingPath())["d1:x"];
    EXPECT_EQ(entry["step"], Json());
    EXPECT_EQ(json::text(entry, "error").size(), 300);
    EXPECT_EQ(entry.begin().key(), "platform");
    EXPECT_EQ(json::text(entry, "platform"), " X ");
}

// A record of live posts that cannot be read is set aside, never written over: the next
// write would otherwise forget every post that went out and let them go out again.
TEST_F(PostOutcomesTest, AnUnreadableLedgerIsKeptAsideNotOverwritten) {
    {
        QFile file(PostOutcomes::ledgerPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"d0:x\": {\"url\": \"https://x.com/1\"");
    }
    test::runTask(outcomes.recordPosted("d1", "x", "https://x.com/me/status/1"));
    const QDir folder(QFileInfo(PostOutcomes::ledgerPath()).absolutePath());
    const QStringList aside = folder.entryList({"posted-ledger.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(folder.filePath(aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "{\"d0:x\": {\"url\": \"https://x.com/1\"");
    EXPECT_EQ(json::text(test::readJsonFile(PostOutcomes::ledgerPath())["d1:x"], "url"), "https://x.com/me/status/1");
}
