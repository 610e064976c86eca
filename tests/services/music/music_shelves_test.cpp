/*
 * Checks how MusicShelves scores, orders, filters and deduplicates lists of tracks for the
 * library's shelves. Its functions take a list and return a new one or a verdict, and the tests
 * compare the resulting ids in order. Scores depend on a song's age, so the fixture installs a
 * manual clock and expresses ages as hours before its current time.
 */
#include <gtest/gtest.h>
#include "platform/time/clock.h"
#include "services/music/music_shelves.h"

using namespace qh;
using platform::Timestamp;

namespace {

// An hour in microseconds, the unit of Timestamp. The LL suffix matters because 3,600,000,000 does
// not fit in a 32-bit int.
constexpr qint64 kShelfHour = 3600LL * 1'000'000;

// The id doubles as the title, so songs with different ids are not merged by the shelf that keeps
// one card per title. With a url and no status, the song counts as ready.
MusicTrack shelfSong(const QString &id, qint64 plays = 0) {
    MusicTrack t;
    t.musicId = id;
    t.url = t.path = "https://s/" + id;
    t.title = id;
    t.playCount = plays;
    return t;
}

QStringList shelfIds(const QList<MusicTrack> &tracks) {
    QStringList ids;
    for (const MusicTrack &t : tracks) ids << t.musicId.value_or(t.path);
    return ids;
}

class MusicShelvesTest : public ::testing::Test {
protected:
    Timestamp ago(qint64 hours) const { return Timestamp::fromMicros(time.clock.now().micros() - hours * kShelfHour); }
    platform::ScopedManualClock time;
    // A reference into the member above, which must therefore be declared first.
    const platform::ManualClock &clock = time.clock;
};

} // namespace

TEST_F(MusicShelvesTest, ScoresPlaysRecencyAndExtras) {
    struct Case {
        qint64 hoursAgo;
        qint64 score;
    };
    // Without plays the score falls in steps: 86 at 36 hours, 46 at 49 hours, 21 at exactly 30
    // days and 6 one day later. A last play 5 hours in the future scores like a recent one.
    for (const Case c : {Case{36, 86}, Case{49, 46}, Case{30 * 24, 21}, Case{31 * 24, 6}, Case{-5, 86}}) {
        MusicTrack t = shelfSong("a");
        t.lastPlayed = ago(c.hoursAgo);
        EXPECT_EQ(MusicShelves::libraryScoreOf(t, clock.now()), c.score) << c.hoursAgo << " hours ago";
    }
    MusicTrack rich = shelfSong("b", 2);
    rich.hasLyrics = true;
    rich.videoUrl = " v ";
    rich.isPublished = true;
    EXPECT_EQ(MusicShelves::libraryScoreOf(rich, clock.now()), 200 + 14 + 10 + 6) << "no date at all: the epoch, no recency";
}

TEST_F(MusicShelvesTest, GeneratingSortsFirstButNeverReachesAShelf) {
    MusicTrack making = shelfSong("making");
    making.status = "generating";
    making.url.clear();
    const MusicTrack loved = shelfSong("loved", 50);
    // A negative result places the first argument ahead, so the unfinished song outranks one with
    // 50 plays. The lists below still leave it out.
    EXPECT_LT(MusicShelves::compareByLibraryScore(making, loved, clock.now()), 0);
    const QList<MusicTrack> all{loved, making};
    EXPECT_EQ(shelfIds(MusicShelves::ranked(all)), QStringList{"loved"});
    EXPECT_EQ(shelfIds(MusicShelves::quickPicks(all, {})), QStringList{"loved"});
    EXPECT_EQ(shelfIds(MusicShelves::shelf(all)), QStringList{"loved"});
    EXPECT_EQ(shelfIds(MusicShelves::recentlyAdded(all, std::nullopt, 5)), QStringList{"loved"});
}

TEST_F(MusicShelvesTest, QuickPicksTakeVarietyThenFillAndNeverAnExcludedSong) {
    QList<MusicTrack> same;
    // Plays run from 30 down to 1, so rank order equals id order, and the zero-padded ids make the
    // expected lists easy to follow.
    for (int i = 0; i < 30; ++i) {
        MusicTrack t = shelfSong(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')), 30 - i);
        t.mood = "Calm";
        t.style = "folk ";
        same << t;
    }
    // All songs share one mood and style, so the list is filled by rank up to 12 songs: s00, then
    // s02 to s12, with the excluded s01 skipped.
    const QStringList picks = shelfIds(MusicShelves::quickPicks(same, {"s01"}));
    EXPECT_EQ(picks, (QStringList{"s00", "s02", "s03", "s04", "s05", "s06", "s07", "s08", "s09", "s10", "s11", "s12"}));

    // The last of the 14 climbs to third place: after two songs of the same mood and style, the
    // new mood comes before s02 to s12.
    QList<MusicTrack> varied = same.mid(0, 14);
    varied[13].mood = "bright";  // the lowest-ranked, but a new mood
    EXPECT_EQ(shelfIds(MusicShelves::quickPicks(varied, {})).mid(0, 3), (QStringList{"s00", "s01", "s13"}));
}

TEST_F(MusicShelvesTest, SpeedDialPutsLikedSongsFirst) {
    MusicTrack liked = shelfSong("l");
    liked.globalMusicId = " g1 ";
    // The liked song leads with no plays at all, its global id matching once the spaces are
    // trimmed. The two entries with the id "hit" yield one place.
    QList<MusicTrack> tracks{shelfSong("hit", 50), liked, shelfSong("hit", 60)};
    EXPECT_EQ(shelfIds(MusicShelves::speedDial(tracks, {"g1"})), (QStringList{"l", "hit"}));
    EXPECT_TRUE(MusicShelves::isLiked(shelfSong("m"), {"m"}));
    EXPECT_FALSE(MusicShelves::isLiked(liked, {}));
}

TEST_F(MusicShelvesTest, RecentlyAddedPlayedShelfAndAvatarFilters) {
    MusicTrack older = shelfSong("old"), newer = shelfSong("new"), rain = shelfSong("r1"), rain2 = shelfSong("r2");
    older.createdAt = ago(48);
    newer.createdAt = ago(1);
    // Ids in the optional set are left out. Without a set the newest creation time comes first, so
    // a limit of 1 keeps "new".
    EXPECT_EQ(shelfIds(MusicShelves::recentlyAdded({older, newer}, QSet<QString>{"new"}, 5)), QStringList{"old"});
    EXPECT_EQ(shelfIds(MusicShelves::recentlyAdded({older, newer}, std::nullopt, 1)), QStringList{"new"});

    MusicTrack byGlobal = shelfSong("x");
    byGlobal.globalMusicId = "p";
    // The result follows the order of the id list, not that of the tracks.
    EXPECT_EQ(shelfIds(MusicShelves::recentlyPlayed({byGlobal, shelfSong("p"), older}, {"p", "zz", "old", "p"}, std::nullopt)),
              (QStringList{"p", "old"}))
        << "the musicId match wins, unknown and repeated ids are skipped";
    EXPECT_EQ(MusicShelves::recentlyPlayed({older}, {"old"}, 0).size(), 1) << "a limit is checked after each song";

    // One card per title, lower-cased and trimmed, the first one met.
    rain.title = "Rain";
    rain2.title = "rain ";
    EXPECT_EQ(shelfIds(MusicShelves::shelf({rain, rain2, newer, rain})), (QStringList{"r1", "new"}));
    // The two takes of one request have titles of their own, and both stand on the shelf.
    MusicTrack take1 = shelfSong("job_track_1"), take2 = shelfSong("job_track_2");
    take1.executionId = take2.executionId = QStringLiteral("job");
    take1.title = QStringLiteral("Dawn");
    take2.title = QStringLiteral("Dawn (Ver. 2)");
    EXPECT_EQ(shelfIds(MusicShelves::shelf({take2, take1})), (QStringList{"job_track_2", "job_track_1"}));
    // Without a title a song is known by its id.
    MusicTrack untitled1 = shelfSong("u1"), untitled2 = shelfSong("u2");
    untitled1.title = untitled2.title = QStringLiteral("  ");
    EXPECT_EQ(shelfIds(MusicShelves::shelf({untitled1, untitled2})), (QStringList{"u1", "u2"}));
    // The empty id also leaves the title empty, and with no music id or path nothing is left to
    // serve as a key. The url stays set, so the song is not dropped for lacking one.
    MusicTrack noKey = shelfSong("");
    noKey.musicId.reset();
    noKey.path.clear();
    EXPECT_EQ(shelfIds(MusicShelves::shelf({noKey, newer})), QStringList{"new"}) << "a song with no key is skipped";

    older.avatarId = "a1";
    // No avatar, or an empty id, gives no list at all, meaning that no filter applies. That
    // differs from the empty list returned for an avatar without songs, so callers must check
    // before dereferencing.
    EXPECT_FALSE(MusicShelves::filterForAvatar({older}, std::nullopt));
    EXPECT_FALSE(MusicShelves::filterForAvatar({older}, QString()));
    EXPECT_EQ(MusicShelves::filterForAvatar({older}, QStringLiteral("a2"))->size(), 0);
    EXPECT_EQ(MusicShelves::filterForAvatar({older, newer}, QStringLiteral("a1"))->size(), 2) << "a song with no avatar is every avatar's";
    newer.avatarId = "a2";
    EXPECT_EQ(shelfIds(*MusicShelves::filterForAvatar({older, newer}, QStringLiteral("a1"))), QStringList{"old"});
}
