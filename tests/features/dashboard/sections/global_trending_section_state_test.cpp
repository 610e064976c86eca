/*
 * Covers the trending songs section, from raw counts to the cards and their messages.
 * Recommendations arrive from the server and are stored, so that a later section can paint at
 * once. Live counts come separately: `watch` asks for a song's document, and `itemAt` then merges
 * it over the recommendation. Those reads are kept until they are dropped, which needs either
 * enough elapsed time or the forced form, so the order of watching, advancing the clock and
 * dropping matters in the last test.
 */
#include <gtest/gtest.h>

#include "features/dashboard/sections/global_trending_section_state.h"
#include "features/home/home_controller.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

TEST(TrendingCounts, ReadsOnlyPositiveNumbersAsWholeCountsAndShortensThem) {
    // Fractions are cut, not rounded, so 12.9 plays count as 12. Anything that is not a positive
    // number, or is absent, counts as 0.
    const TrendingCounts c = TrendingCounts::of({{"viewCount", 12.9}, {"likeCount", "12"}, {"commentCount", -3}});
    EXPECT_EQ(c.plays, 12);
    EXPECT_EQ(c.likes, 0) << "a count given as text";
    EXPECT_EQ(c.comments, 0) << "a negative count";
    EXPECT_EQ(TrendingCounts::of(Json::object()).plays, 0);

    // The unit is chosen before rounding: 999999 is still below a million, so it is divided by
    // 1000 and 999.999 is printed as "1000.0K". From 1000000 on the unit is M, and 2450000 gives
    // 2.45, shown as "2.5M".
    const std::pair<qint64, const char *> forms[] = {{0, "0"},         {999, "999"},          {1000, "1.0K"},
                                                     {1500, "1.5K"},   {999999, "1000.0K"},   {1000000, "1.0M"},
                                                     {2450000, "2.5M"}};
    for (const auto &[n, text] : forms) EXPECT_EQ(GlobalTrendingSectionState::shortCount(n), text) << n;
}

class GlobalTrendingTest : public SignedInCloudTest {
protected:
    // Ends only when the home controller reports the avatar, because the section asks for
    // recommendations under that id. Each test uses its own id, which keeps a list stored by one
    // from showing up in another.
    void enter(const char *avatarId) {
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        signIn("u1");
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", avatarId}, {"name", "Nova"}}}});
        auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
        ASSERT_TRUE(waitUntil([&] { return home->currentAvatarIdSync() == QString::fromLatin1(avatarId); }));
    }
    // Gives every song an address unless the caller passes an empty one, which makes it
    // unplayable.
    static Json song(const char *id, const char *title, const char *url = "https://cdn/s.mp3") {
        return {{"music_id", id}, {"music_title", title}, {"music_url", url}, {"creator_id", "u2"}, {"artist", "Rae"}};
    }
    std::unique_ptr<GlobalTrendingSectionState> open() {
        auto state = std::make_unique<GlobalTrendingSectionState>();
        state->classBegin();
        state->componentComplete();
        return state;
    }
    static QStringList titles(const GlobalTrendingSectionState &s) {
        QStringList out;
        for (int i = 0; i < s.count(); ++i) out << s.itemAt(i).value("title").toString();
        return out;
    }
};

TEST_F(GlobalTrendingTest, AStoredListStaysWhenTheFreshAnswerIsEmptyAndSevenSongsMakeThreeColumns) {
    enter("t1");
    Json seven = Json::array();
    // The temporary strings behind `c_str()` live until the end of this statement, and `song` has
    // copied their text into the JSON by then.
    for (int i = 0; i < 7; ++i) seven.push_back(song(("m" + std::to_string(i)).c_str(), ("Song " + std::to_string(i)).c_str()));
    server.on("GET", "/api/music/recommendations/{id}").replyJson(200, {{"music", seven}});
    auto first = open();
    ASSERT_TRUE(waitUntil([&] { return !first->loading(); }));
    EXPECT_EQ(first->count(), 7);
    EXPECT_EQ(first->columnCount(), 3);
    EXPECT_EQ(server.requestsTo("GET", "/api/music/recommendations/{id}").first().query.queryItemValue("limit"), "10");

    // The next section paints the stored answer at once; the server now has nothing.
    server.on("GET", "/api/music/recommendations/{id}").replyJson(200, {{"music", Json::array()}});
    // The first section is destroyed before the second is opened, so the seven songs can come only
    // from what was stored, not from a live section.
    first.reset();
    auto again = open();
    EXPECT_FALSE(again->loading()) << "painted from the stored answer";
    settle();
    EXPECT_EQ(again->count(), 7);
}

TEST_F(GlobalTrendingTest, NothingStoredAndNothingAnsweredIsTheEmptyState) {
    enter("t2");
    // A server error must end the loading state just as an answer does; with nothing stored, the
    // result is an empty strip.
    server.on("GET", "/api/music/recommendations/{id}").reply(500, "{}");
    auto state = open();
    EXPECT_TRUE(state->loading());
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
    EXPECT_EQ(state->count(), 0);
}

TEST_F(GlobalTrendingTest, ACardShowsItsDocumentsCountsReadOnceUntilTheReadsAreDropped) {
    enter("t3");
    // The document has a "name" but no "title", and an artist that stands for none, so both
    // fallbacks can be seen on one card. The second song has no document, title or address.
    admin.set("music/m1", {{"name", "Live Name"}, {"artist", "Unknown Artist"}, {"viewCount", 1500}, {"likeCount", 3}});
    server.on("GET", "/api/music/recommendations/{id}").replyJson(200, {{"music", Json::array({song("m1", "Rec Title"), song("m2", "", "")})}});
    auto state = open();
    ASSERT_TRUE(waitUntil([&] { return state->count() == 2; }));

    EXPECT_EQ(state->itemAt(0).value("title"), "Rec Title") << "before the read ends: the recommendation's own";
    EXPECT_EQ(state->itemAt(0).value("artist"), "Rae");
    // Nothing has read the documents so far; these calls start the reads, which finish later, so
    // the check after them has to wait.
    state->watch(0);
    state->watch(1);
    ASSERT_TRUE(waitUntil([&] { return state->itemAt(0).value("plays") == "1.5K"; }));
    EXPECT_EQ(state->itemAt(0).value("title"), "Live Name") << "\"name\" stands in for a missing \"title\"";
    // The document wins even when it yields no artist: "Rae" from the recommendation does not come
    // back.
    EXPECT_EQ(state->itemAt(0).value("artist"), "") << "\"Unknown Artist\" gives no artist line";
    EXPECT_EQ(state->itemAt(0).value("likes"), "3");
    EXPECT_EQ(state->itemAt(1).value("title"), "Unknown Track") << "no document and no title";
    EXPECT_EQ(state->itemAt(1).value("plays"), "0");

    // Within 30 s only the forced drop (the full player closed) clears the reads.
    EXPECT_FALSE(state->dropStats());
    EXPECT_TRUE(state->hasStatsRead("m1"));
    // Moves past the 30 s limit, so the unforced drop now succeeds. It returns true when it
    // cleared something, and the forced drop after it returns false because the reads are already
    // gone.
    advance(std::chrono::seconds(31));
    EXPECT_TRUE(state->dropStats());
    EXPECT_FALSE(state->hasStatsRead("m1"));
    EXPECT_FALSE(state->dropStats(true)) << "nothing left to drop";
    // This read is requested before the document changes. The forced refresh then clears it
    // although no time has passed, so the next `watch` fetches the new title and count.
    state->watch(0);
    admin.set("music/m1", {{"title", "Renamed"}, {"viewCount", 2}});
    state->refreshStats(true);
    state->watch(0);
    ASSERT_TRUE(waitUntil([&] { return state->itemAt(0).value("title") == "Renamed"; }));
    EXPECT_EQ(state->itemAt(0).value("plays"), "2");

    // A song without an address cannot be played and says so.
    const int before = platform::Navigator::instance().snackbar().serial();
    // The serial is compared as well as the text, since it must grow by one: that shows a message
    // was raised by this call and not left over from an earlier one.
    state->play(1);
    EXPECT_EQ(platform::Navigator::instance().snackbar().serial(), before + 1);
    EXPECT_EQ(platform::Navigator::instance().snackbar().text(), "Music file not available");
}

} // namespace
