/*
 * Checks the rules that turn account details and drafts into publishing defaults: the platform
 * list, display names, Facebook page ids, subreddits and a video title. The functions are called
 * without an object and the tests share no state, so their order doesn't matter. The longer tests
 * walk a local table and print the case name on failure. Two of them then check the single-value
 * lookup against one row of the same table and against an empty object.
 */
#include <gtest/gtest.h>

#include "features/publishing/publish_platform_defaults.h"

using namespace qh;
using D = PublishPlatformDefaults;

namespace {

std::optional<QString> none() { return std::nullopt; }

} // namespace

// The feed's id moves to the front even when it is given second, and a repeated id keeps its first
// place. An empty list still yields the feed.
TEST(PublishPlatformDefaults, DefaultPlatformsPutOurFeedFirstAndDropRepeats) {
    EXPECT_EQ(D::buildDefaultPlatforms({"tiktok", "quarnhold", "tiktok", "bluesky"}),
              (QStringList{"quarnhold", "tiktok", "bluesky"}));
    EXPECT_EQ(D::buildDefaultPlatforms({}), QStringList{"quarnhold"});
}

TEST(PublishPlatformDefaults, DisplayNamesMatchIdsExactly) {
    EXPECT_EQ(D::platformDisplayName("quarnhold"), "Quarnhold");
    EXPECT_EQ(D::platformDisplayName("x"), "X");
    EXPECT_EQ(D::platformDisplayName("QUARNHOLD"), "QUARNHOLD") << "capitals make it no known id";
    // An id with no known name is returned as it stands, and an empty one stays empty.
    EXPECT_EQ(D::platformDisplayName("mastodon"), "mastodon");
    EXPECT_EQ(D::platformDisplayName(""), "");
    EXPECT_EQ(D::platformDisplayNames({"quarnhold", "tiktok", "bluesky"}), "Quarnhold, TikTok, Bluesky");
    EXPECT_EQ(D::platformDisplayNames({}), "");
}

TEST(PublishPlatformDefaults, FacebookPageIds) {
    struct Case {
        const char *name;
        Json details;
        QStringList ids;
    };
    // Ids under the facebook map come before the top-level one, a repeat is dropped, and the JSON
    // number 789012 comes out as text. In "page 12 34" the short runs are joined to 1234, while in
    // the web address the later of the two long runs, 678901, is taken and 12345 is left out.
    const Case cases[] = {
        {"nested list and top-level repeat",
         Json{{"facebook", {{"page_ids", Json::array({"123456", 789012})}}}, {"facebookPageId", "123456"}},
         {"123456", "789012"}},
        {"key in other case", Json{{"Facebook", {{"pageId", "55"}}}}, {"55"}},
        {"meta only without a facebook map", Json{{"meta", {{"page_id", "77"}}}}, {"77"}},
        {"meta ignored beside a facebook map", Json{{"facebook", {{"page_id", "1"}}}, {"meta", {{"page_id", "2"}}}}, {"1"}},
        {"a truth value under facebook is passed over",
         Json{{"facebook", true}, {"FACEBOOK", {{"page_id", "9"}}}}, {"9"}},
        {"comma separated", Json{{"facebook", {{"page_id", "111, 222"}}}}, {"111", "222"}},
        {"digits gathered", Json{{"facebook", {{"page_id", "page 12 34"}}}}, {"1234"}},
        {"last long run wins", Json{{"facebook", {{"page_id", "https://fb.com/12345/posts/678901"}}}}, {"678901"}},
        {"no digits", Json{{"facebook", {{"page_id", "my page"}}}}, {}},
        {"maps and flags skipped", Json{{"facebook", {{"page_ids", Json::array({Json::object(), true, "3"})}}}}, {"3"}},
        {"nothing", Json::object(), {}},
    };
    for (const Case &c : cases) EXPECT_EQ(D::facebookPageIds(c.details), c.ids) << c.name;
    // Reads the first table row by position, so a new case must not go in front of it.
    EXPECT_EQ(D::facebookPageId(cases[0].details), QString("123456"));
    EXPECT_EQ(D::facebookPageId(Json::object()), none());
}

TEST(PublishPlatformDefaults, Subreddits) {
    struct Case {
        const char *name;
        Json details;
        QStringList subs;
    };
    // Names end up in lower case without the "r/" prefix, and an entry with nothing left after the
    // prefix is dropped. Dots and slashes inside a name are removed, but the underscore in
    // "ask_science" stays.
    const Case cases[] = {
        {"prefix and blanks", Json{{"reddit", {{"subreddit", "  r/Funny "}}}}, {"funny"}},
        {"slashed upper prefix", Json{{"reddit", {{"subreddit", "/R/Ask_Science"}}}}, {"ask_science"}},
        {"prefix alone", Json{{"reddit", {{"subreddit", "r/"}}}}, {}},
        {"comma and line break", Json{{"reddit", {{"subreddits", "funny, pics\nAskReddit"}}}}, {"funny", "pics", "askreddit"}},
        {"web address run together", Json{{"reddit", {{"subreddit", "reddit.com/r/x"}}}}, {"redditcomrx"}},
        {"top level after nested", Json{{"reddit", {{"subreddit_name", "a"}}}, {"subreddit", "b"}}, {"a", "b"}},
        {"no second name for reddit", Json{{"meta", {{"subreddit", "a"}}}}, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(D::redditSubreddits(c.details), c.subs) << c.name;
    // Index 3 is the comma and line break row; the first of its three names is the one returned.
    EXPECT_EQ(D::redditSubreddit(cases[3].details), QString("funny"));
    EXPECT_EQ(D::redditSubreddit(Json::object()), none());
}

TEST(PublishPlatformDefaults, TitleFromDraft) {
    const QString long250 = QString(250, QLatin1Char('a'));
    // The space is character 200, so cutting to 200 leaves it at the end and a second trim brings
    // the title down to 199.
    const QString cut = QString(199, QLatin1Char('b')) + QStringLiteral(" ") + QString(50, QLatin1Char('c'));
    struct Case {
        const char *name;
        std::optional<Json> draft;
        std::optional<QString> title;
    };
    // A blank or non-text value doesn't end the search: the next title key is tried. Only the
    // first line of the value found is kept, trimmed.
    const Case cases[] = {
        {"blank first key, two lines in the next", Json{{"video_title", "  "}, {"post_title", " First line \r\nSecond"}},
         QString("First line")},
        {"long line cut to 200", Json{{"video_title", toStd(long250)}}, QString(200, QLatin1Char('a'))},
        {"cut then trimmed again", Json{{"video_title", toStd(cut)}}, QString(199, QLatin1Char('b'))},
        {"number skipped", Json{{"video_title", 5}, {"short_title", "Short"}}, QString("Short")},
        {"absent draft", std::nullopt, std::nullopt},
        {"no title keys", Json{{"title", "Not read"}}, std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(D::structuredVideoTitleFromDraft(c.draft), c.title) << c.name;
}
