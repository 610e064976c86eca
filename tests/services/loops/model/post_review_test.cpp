/*
 * Checks the text and lists that PostReview builds for a post awaiting approval: platform names
 * and order, post times, titles, account labels, browser notices. Each test feeds loosely typed
 * JSON to static functions and compares the exact result, so wording, separators and order are all
 * part of the contract. Tests that depend on the current year use the fixture, which swaps in a
 * manual clock; the account and browser tests run without it.
 */
#include <gtest/gtest.h>

#include "services/loops/model/post_review.h"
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
    // The global clock holds a pointer to a member of this fixture, so it has to be reset before
    // the fixture is destroyed.
    void TearDown() override { platform::Clock::setCurrent(nullptr); }
    platform::ManualClock clock;
};

} // namespace

TEST_F(PostReviewTest, PlatformsAreNamedAndOrdered) {
    // Aliases are resolved before duplicates are removed, so "IG" and "ig" give one "instagram"
    // and "twitter" gives "x". The empty entry is dropped. Names without a fixed rank, here
    // mastodon and bluesky, come last in input order.
    EXPECT_EQ(PostReview::sortPlatforms(Json::array({"IG", "twitter", "Quarnhold", "mastodon", "ig", "", "bluesky"})),
              (QStringList{"quarnhold", "instagram", "x", "mastodon", "bluesky"}));
    // A bare string is not treated as a one-item list.
    EXPECT_EQ(PostReview::sortPlatforms(Json("x")), QStringList{});
    EXPECT_EQ(PostReview::platformName("fb"), "Facebook");
    EXPECT_EQ(PostReview::platformName("bluesky"), "Bluesky");
    EXPECT_EQ(PostReview::platformName(12), "12");
    EXPECT_EQ(PostReview::platformName(Json()), "");
    // WhatsApp has its own word for a story, and "feed" adds nothing to the platform name.
    EXPECT_EQ(PostReview::placeName("whatsapp", "Story"), "WhatsApp Status");
    EXPECT_EQ(PostReview::placeName("yt", "story"), "YouTube Story");
    EXPECT_EQ(PostReview::placeName("youtube", "feed"), "YouTube");
}

TEST_F(PostReviewTest, PostTimesAndTheMetaLine) {
    // Zero is a real time, the epoch, and must not be read as "no time set".
    EXPECT_EQ(PostReview::postTime(0), QDateTime::fromMSecsSinceEpoch(0).toLocalTime());
    EXPECT_EQ(PostReview::postTime("next tuesday"), std::nullopt);
    EXPECT_EQ(PostReview::postTime(1.5), std::nullopt);
    EXPECT_EQ(PostReview::postTime(Json()), std::nullopt);
    // The stored form counts microseconds: 1'772'000'000'123'456 becomes 1'772'000'000'123 ms, and
    // the last three digits are dropped.
    const Json stored = {{"__timestamp", std::int64_t(1'772'000'000'123'456)}};
    EXPECT_EQ(PostReview::postTime(stored)->toMSecsSinceEpoch(), 1'772'000'000'123);
    // A string without a zone is taken as local time, so 9:05 stays 9:05 in whatever zone the test
    // runs.
    EXPECT_EQ(PostReview::postTime("2026-03-03T09:05:00")->toLocalTime().time(), QTime(9, 5));

    // The clock stands in 2026, so this date is shown without its year, while the 2027 one keeps
    // it.
    const QDateTime thisYear(QDate(2026, 3, 3), QTime(9, 5));
    const QDateTime otherYear(QDate(2027, 1, 1), QTime(18, 0));
    EXPECT_EQ(PostReview::formatPostTime(thisYear), "Tue 3 Mar, 9:05 AM");
    EXPECT_EQ(PostReview::formatPostTime(otherYear), "Fri 1 Jan 2027, 6:00 PM");

    EXPECT_EQ(PostReview::metaLine("", Json(), Json::array(), std::nullopt), "No time set");
    // The name is trimmed and the platforms are put in ranked order, so Instagram precedes
    // WhatsApp although the input has them reversed. In the case above, empty parts vanish
    // together with their separators.
    EXPECT_EQ(PostReview::metaLine(" Mia ", "story", Json::array({"whatsapp", "Instagram"}), thisYear),
              "Mia · Instagram Story, WhatsApp Status · Tue 3 Mar, 9:05 AM");
    EXPECT_EQ(PostReview::metaLine("Mia", "feed", Json::array({"x", "youtube"}), std::nullopt), "Mia · YouTube, X · No time set");
}

TEST_F(PostReviewTest, TitlesSkipPlaceholders) {
    EXPECT_TRUE(PostReview::isPlaceholderTitle("Video by Mia"));
    EXPECT_TRUE(PostReview::isPlaceholderTitle("  ACTION REQUIRED "));
    EXPECT_TRUE(PostReview::isPlaceholderTitle(Json()));
    // The placeholder phrase counts only at the start of a title; a real title may contain it
    // further on.
    EXPECT_FALSE(PostReview::isPlaceholderTitle("My new video by Mia"));

    // A placeholder title falls back to the second text, which loses its "Review social post:"
    // lead-in and is cut to its first non-blank line.
    EXPECT_EQ(PostReview::postTitle("Action Required", "Review social post:   Big news\nmore\nlines"), "Big news");
    EXPECT_EQ(PostReview::postTitle(Json(), "\r\n  \r\n Second line\r\n"), "Second line");
    EXPECT_EQ(PostReview::postTitle(Json(), "   "), "Untitled post");
    EXPECT_EQ(PostReview::postTitle("Spring drop", "ignored"), "Spring drop");
    const QString ninety(90, QLatin1Char('a'));
    EXPECT_EQ(PostReview::postTitle(Json(ninety.toStdString()), ""), ninety);
    // Ninety characters pass unchanged; this string has 88 + 3 = 91. Neither a piece of "cd" nor
    // the space before it survives, so the result is 88 letters plus the ellipsis.
    const QString long91 = QString(88, QLatin1Char('b')) + QStringLiteral(" cd");
    EXPECT_EQ(PostReview::postTitle(Json(long91.toStdString()), ""), QString(88, QLatin1Char('b')) + QStringLiteral("…"));
}

TEST(PostReviewAccounts, LabelsPerPlatform) {
    // "UC" plus 22 characters has the shape of a channel id, which labels replace with the
    // avatar's name and accountDetail shows in full.
    const QString channelId = "UC" + QString(22, u'a');
    const struct {
        const char *platform;
        Json account;
        const char *avatar;
        const char *subreddit;
        // No value means that no account could be named, as for X with a blank or null account.
        // Quarnhold and WhatsApp still get a label from null. Instagram prefers the handle to the
        // name, while YouTube prefers the name.
        std::optional<QString> label;
    } rows[] = {
        {"instagram", "@luna", "Luna", "", QString("@luna")},
        {"ig", {{"account", "luna"}, {"name", "Luna Moon"}}, "Luna", "", QString("@luna")},
        {"youtube", {{"channelName", toStd(channelId)}}, "Luna", "", QString("Luna's channel")},
        {"yt", {{"channelName", toStd(channelId)}}, "  ", "", QString("this avatar's channel")},
        {"youtube", "MyChannel", "Luna", "", QString("MyChannel")},
        {"youtube", {{"handle", "x"}, {"name", "Luna TV"}}, "Luna", "", QString("Luna TV")},
        {"linkedin", {{"handle", "me"}}, "Luna", "", QString("your own profile")},
        {"linkedin", {{"handle", "123"}}, "Luna", "", QString("Luna's company page")},
        {"linkedin", {{"handle", "123"}, {"name", "Acme"}}, "Luna", "", QString("page Acme")},
        {"reddit", "u/luna", "Luna", "/r/cats", QString("u/luna in r/cats")},
        {"reddit", {{"username", "luna"}, {"subreddit", "R/dogs"}}, "Luna", "", QString("u/luna in r/dogs")},
        {"reddit", "luna", "Luna", "", QString("u/luna")},
        {"facebook", {{"pageAssetId", "p1"}, {"businessId", "b1"}}, "Luna", "", QString("Luna's page")},
        {"quarnhold", nullptr, "Luna", "", QString("Luna")},
        {"whatsapp", nullptr, "Luna", "", QString("your WhatsApp, linked on your computer")},
        {"x", "  ", "Luna", "", std::nullopt},
        {"twitter", nullptr, "Luna", "", std::nullopt},
        {"mastodon", {{"handle", "@luna"}}, "Luna", "", QString("luna")},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so the platform and account are printed to
    // tell which row failed.
    for (const auto &row : rows)
        EXPECT_EQ(PostReview::accountLabel(Json(row.platform), row.account, row.avatar, row.subreddit), row.label)
            << row.platform << " " << row.account.dump();

    EXPECT_EQ(PostReview::accountDetail("facebook", {{"pageAssetId", "p1"}, {"businessId", "b1"}}), "Page id p1 · business id b1");
    EXPECT_EQ(PostReview::accountDetail("fb", {{"pageAssetId", "p1"}}), "Page id p1");
    EXPECT_EQ(PostReview::accountDetail("linkedin", {{"handle", "me"}}), "");
    EXPECT_EQ(PostReview::accountDetail("linkedin", {{"handle", "42"}}), "Company page id 42");
    EXPECT_EQ(PostReview::accountDetail("youtube", Json(toStd(channelId))), "Channel id " + channelId);
    EXPECT_EQ(PostReview::accountDetail("youtube", "MyChannel"), "");
    // Both length and case matter: this one has only 21 characters, and the next has 24 but a
    // lowercase prefix.
    EXPECT_FALSE(PostReview::_isYoutubeId("UC" + QString(19, u'a')));
    EXPECT_FALSE(PostReview::_isYoutubeId("uc" + QString(22, u'a')));
}

TEST(PostReviewAccounts, BrowserNoticeApproveAndPlatforms) {
    EXPECT_EQ(PostReview::approveFor("Instagram and X"), "Approve for Instagram and X");
    EXPECT_EQ(PostReview::browserNotice(std::nullopt), "Posts from your computer's browser. Your desktop app must be on.");
    EXPECT_EQ(PostReview::browserNotice(QString("Studio PC")),
              "Posts from your computer's browser at Studio PC. Your desktop app must be on.");
    EXPECT_EQ(PostReview::browserPlatformsFor("IMAGE", "Story"), QStringList({"instagram", "facebook", "whatsapp"}));
    // A text story has no platform at all, while a text feed post has four.
    EXPECT_TRUE(PostReview::browserPlatformsFor("text", "story").isEmpty());
    EXPECT_EQ(PostReview::browserPlatformsFor("text", "feed"), QStringList({"quarnhold", "x", "linkedin", "reddit"}));
    EXPECT_EQ(PostReview::browserPlatformsFor("music", nullptr), QStringList({"quarnhold"}));
    EXPECT_EQ(PostReview::browserPlatformsFor("Video", nullptr).size(), 7);
    EXPECT_EQ(PostReview::browserPlatformsFor("carousel", nullptr), QStringList({"quarnhold", "instagram", "x", "linkedin", "reddit"}));
}
