/*
 * Checks the static helpers of PostReview, which turn loosely typed post fields into the text a
 * reader sees. The fixture puts a manual clock in place before each test, because a post time
 * drops its year when it falls in the clock's year. The first two tests build up to the meta line,
 * which joins name, places and time; the last covers how a title is chosen when the stored one is
 * missing or a stock phrase.
 */
#include <gtest/gtest.h>

#include "features/loops/model/post_review.h"
#include "platform/time/clock.h"

using namespace qh;

namespace {

// Pins "now" so that the year of a post time is known.
class PostReviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.setNow(platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(12, 0))));
        platform::Clock::setCurrent(&clock);
    }
    // The clock is a fixture member, so the global pointer to it has to be cleared before the
    // fixture is destroyed.
    void TearDown() override { platform::Clock::setCurrent(nullptr); }
    platform::ManualClock clock;
};

} // namespace

TEST_F(PostReviewTest, PlatformsAreNamedAndOrdered) {
    // Aliases are resolved before duplicates go, so IG and ig give one instagram and twitter
    // becomes x. Known platforms take a fixed order; unknown ones follow in the order given, and
    // the empty name is dropped.
    EXPECT_EQ(PostReview::sortPlatforms(Json::array({"IG", "twitter", "Quarnhold", "mastodon", "ig", "", "bluesky"})),
              (QStringList{"quarnhold", "instagram", "x", "mastodon", "bluesky"}));
    EXPECT_EQ(PostReview::sortPlatforms(Json("x")), QStringList{});
    EXPECT_EQ(PostReview::platformName("fb"), "Facebook");
    EXPECT_EQ(PostReview::platformName("bluesky"), "Bluesky");
    EXPECT_EQ(PostReview::platformName(12), "12");
    EXPECT_EQ(PostReview::platformName(Json()), "");
    EXPECT_EQ(PostReview::placeName("whatsapp", "Story"), "WhatsApp Status");
    EXPECT_EQ(PostReview::placeName("yt", "story"), "YouTube Story");
    EXPECT_EQ(PostReview::placeName("youtube", "feed"), "YouTube");
}

TEST_F(PostReviewTest, PostTimesAndTheMetaLine) {
    EXPECT_EQ(PostReview::postTime(0), QDateTime::fromMSecsSinceEpoch(0).toLocalTime());
    EXPECT_EQ(PostReview::postTime("next tuesday"), std::nullopt);
    EXPECT_EQ(PostReview::postTime(1.5), std::nullopt);
    EXPECT_EQ(PostReview::postTime(Json()), std::nullopt);
    // Stored times count microseconds; the last three digits, 456, are dropped to reach
    // milliseconds.
    const Json stored = {{"__timestamp", std::int64_t(1'772'000'000'123'456)}};
    EXPECT_EQ(PostReview::postTime(stored)->toMSecsSinceEpoch(), 1'772'000'000'123);
    EXPECT_EQ(PostReview::postTime("2026-03-03T09:05:00")->toLocalTime().time(), QTime(9, 5));

    const QDateTime thisYear(QDate(2026, 3, 3), QTime(9, 5));
    const QDateTime otherYear(QDate(2027, 1, 1), QTime(18, 0));
    EXPECT_EQ(PostReview::formatPostTime(thisYear), "Tue 3 Mar, 9:05 AM");
    EXPECT_EQ(PostReview::formatPostTime(otherYear), "Fri 1 Jan 2027, 6:00 PM");

    EXPECT_EQ(PostReview::metaLine("", Json(), Json::array(), std::nullopt), "No time set");
    EXPECT_EQ(PostReview::metaLine(" Mia ", "story", Json::array({"whatsapp", "Instagram"}), thisYear),
              "Mia · Instagram Story, WhatsApp Status · Tue 3 Mar, 9:05 AM");
    EXPECT_EQ(PostReview::metaLine("Mia", "feed", Json::array({"x", "youtube"}), std::nullopt), "Mia · YouTube, X · No time set");
}

TEST_F(PostReviewTest, TitlesSkipPlaceholders) {
    EXPECT_TRUE(PostReview::isPlaceholderTitle("Video by Mia"));
    EXPECT_TRUE(PostReview::isPlaceholderTitle("  ACTION REQUIRED "));
    EXPECT_TRUE(PostReview::isPlaceholderTitle(Json()));
    EXPECT_FALSE(PostReview::isPlaceholderTitle("My new video by Mia"));

    // The stock title is passed over for the text, which loses its leading label and keeps its
    // first line.
    EXPECT_EQ(PostReview::postTitle("Action Required", "Review social post:   Big news\nmore\nlines"), "Big news");
    EXPECT_EQ(PostReview::postTitle(Json(), "\r\n  \r\n Second line\r\n"), "Second line");
    EXPECT_EQ(PostReview::postTitle(Json(), "   "), "Untitled post");
    EXPECT_EQ(PostReview::postTitle("Spring drop", "ignored"), "Spring drop");
    const QString ninety(90, QLatin1Char('a'));
    EXPECT_EQ(PostReview::postTitle(Json(ninety.toStdString()), ""), ninety);
    // 91 characters, one over the 90 that pass whole. The cut lands before the c, and the space
    // left at the end goes too, so the ellipsis follows the last b.
    const QString long91 = QString(88, QLatin1Char('b')) + QStringLiteral(" cd");
    EXPECT_EQ(PostReview::postTitle(Json(long91.toStdString()), ""), QString(88, QLatin1Char('b')) + QStringLiteral("…"));
}
