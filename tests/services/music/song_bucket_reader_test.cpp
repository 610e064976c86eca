// The day-bucket reader every song list goes through.
#include <gtest/gtest.h>
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "services/music/music_service.h"
#include "run_task.h"
#include "signed_in_cloud.h"

using namespace qh;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

// The reader looks for its rows under songs, so a bare array would not do.
CloudMap songBucket(CloudArray songs) { return CloudMap{{QStringLiteral("songs"), CloudValue(std::move(songs))}}; }
CloudValue bucketRow(const Json &fields) { return CloudValue::fromJson(fields); }

} // namespace

// Seven rows go in and five come out: the finished row without audio and the text are left out,
// while generating and failed rows stay although they have no audio either.
TEST(SongBucketReader, KeepsRowsWithAudioOrInGenerationAndNamesThem) {
    const CloudMap data = songBucket({
        bucketRow({{"status", "completed"}, {"music_url", ""}, {"title", "No audio"}}),  // dropped
        CloudValue("not a map"),                                                 // skipped, but counted
        bucketRow({{"status", "generating"}}),                                           // position 3
        bucketRow({{"status", "generating"}, {"track_index", 0}}),
        bucketRow({{"status", "failed"}, {"error_message", "Out of tune"}}),
        bucketRow({{"music_url", "https://h/a/My_first-song.v2.mp3?x=1"}}),
        bucketRow({{"music_url", "https://h/a/x.mp3"}, {"title", "   "}}),
    });
    const QList<MusicTrack> tracks = MusicService::parseSongsArraySync(data, QStringLiteral("2026-12-19"));
    ASSERT_EQ(tracks.size(), 5);
    // Without a track_index the number is the row's place in the stored array, counted from one.
    // The two rows left out before it still count, so index 2 gives 3.
    EXPECT_EQ(tracks[0].name, "Generating Track 3...");
    // A stored track_index is used as it stands, without adding one.
    EXPECT_EQ(tracks[1].name, "Generating Track 0...");
    EXPECT_TRUE(tracks[2].isFailed());
    EXPECT_TRUE(tracks[2].url.isEmpty());
    // With no title the name is made from the last part of the link: the query and the final
    // extension are cut from My_first-song.v2.mp3?x=1, underscore and hyphen become blanks, and
    // the inner dot stays.
    EXPECT_EQ(tracks[3].name, "My first song.v2");
    EXPECT_EQ(tracks[4].name, "x") << "a title of blanks is not the name";
    EXPECT_EQ(tracks[4].title, "   ") << "but stays the title";
    EXPECT_EQ(tracks[3].contentType, "audio/mpeg");
    // The document id is the second argument of the call; the rows do not carry it.
    EXPECT_EQ(tracks[3].documentId, "2026-12-19");
    EXPECT_FALSE(tracks[3].status) << "an absent status stays absent";
}

TEST(SongBucketReader, ReadsFieldsWithTheirFallbacks) {
    const platform::Timestamp at = platform::Timestamp::fromMicros(1'766'000'000'123'456);
    // Mixes snake-case and camel-case keys with unusable values. The null image_url is passed over
    // for cover_url, and the number under image does not fail the read.
    CloudMap entry = CloudMap::fromJson({{"music_url", "u"},
                                         {"image_url", nullptr},
                                         {"cover_url", "cover"},
                                         {"image", 5},
                                         {"avatarId", "av"},
                                         {"avatar_name", "Ann"},
                                         {"play_count", "many"},
                                         {"playCount", 4},
                                         {"lastPlayed", "2026-12-01T10:00:00Z"},
                                         {"has_lyrics", "yes"},
                                         {"isPublished", true},
                                         {"tags", {"a", "b"}},
                                         {"track_index", 1.5}});
    // Inserted as a Timestamp rather than as text, with microseconds that rounding to milliseconds
    // would lose.
    entry.insert(QStringLiteral("created_at"), at);
    const MusicTrack t = MusicService::parseSongsArraySync(songBucket({CloudValue(entry)}), "d").front();
    EXPECT_EQ(t.artworkUrl, "cover");
    EXPECT_EQ(t.avatarId, "av");
    EXPECT_EQ(t.rawAvatarName, "Ann");
    EXPECT_EQ(t.playCount, 4) << "non-numeric text falls through to the next key";
    EXPECT_EQ(t.createdAt, at) << "to the microsecond";
    EXPECT_TRUE(t.lastPlayed);
    // The text "yes" is not read as true, and it does not fail the bucket either.
    EXPECT_FALSE(t.hasLyrics);
    EXPECT_TRUE(t.isPublished);
    EXPECT_EQ(t.tags, QStringList({"a", "b"}));
    EXPECT_FALSE(t.trackIndex) << "a real index reads as absent where no name is built from it";
    // With neither play count key present the count is 0 rather than absent.
    EXPECT_EQ(MusicService::parseSongsArraySync(songBucket({bucketRow({{"music_url", "u"}})}), "d").front().playCount, 0);
}

TEST(SongBucketReader, AWrongKindFailsTheWholeBucket) {
    // Unlike a play count, which falls through to its next key, a wrong kind in these fields
    // throws.
    const Json wrong[] = {
        {{"music_url", "u"}, {"title", 3}},
        {{"music_url", "u"}, {"tags", "a,b"}},
        {{"status", "generating"}, {"track_index", "1"}},  // the name is built from it
        {{"music_url", 7}},
    };
    // The good row stands first, so a reader that returned what it had read before the bad row
    // would be caught.
    for (const Json &w : wrong)
        EXPECT_THROW(MusicService::parseSongsArraySync(songBucket({bucketRow({{"music_url", "ok"}}), bucketRow(w)}), "d"),
                     MusicService::BucketFormatError)
            << w.dump();
    // A songs field that is not an array, or none at all, is an empty day and not a format error.
    EXPECT_TRUE(MusicService::parseSongsArraySync(CloudMap{{QStringLiteral("songs"), "x"}}, "d").isEmpty());
    EXPECT_TRUE(MusicService::parseSongsArraySync(CloudMap{}, "d").isEmpty());
}

TEST(SongBucketReader, ValueReaders) {
    // One input with the results of both readers; nullopt means the value cannot be read that way.
    struct Case {
        CloudValue in;
        std::optional<qint64> integer, ms;
    };
    // toInt cuts towards zero, so -2.5 gives -2. toDurationMs takes numbers up to 10000 as seconds
    // and larger ones as milliseconds: 10000 becomes 10000000, while 10001 stays 10001. Fractions
    // of a millisecond are rounded, so 0.0005 s, half a millisecond, gives 1. Text may be padded
    // or hexadecimal, and "2.25" is a duration but not an integer. Infinity and booleans are
    // neither.
    const Case cases[] = {
        {CloudValue(180), 180, 180000},
        {CloudValue(10000), 10000, 10000000},
        {CloudValue(10001), 10001, 10001},
        {CloudValue(15000), 15000, 15000},
        {CloudValue(2.5), 2, 2500},
        {CloudValue(-2.5), -2, -2500},
        {CloudValue(0.0005), 0, 1},
        {CloudValue("200"), 200, 200000},
        {CloudValue(" -12 "), -12, -12000},
        {CloudValue("0x1F"), 31, 31000},
        {CloudValue("2.25"), std::nullopt, 2250},
        {CloudValue("abc"), std::nullopt, std::nullopt},
        {CloudValue(std::numeric_limits<double>::infinity()), std::nullopt, std::nullopt},
        {CloudValue(true), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MusicService::toInt(&c.in), c.integer) << c.in.debugString().toStdString();
        EXPECT_EQ(MusicService::toDurationMs(&c.in), c.ms) << c.in.debugString().toStdString();
    }
    // The readers take pointers, so the null of a field that was not found can be passed straight
    // in.
    EXPECT_FALSE(MusicService::toInt(nullptr));
    const CloudValue iso("2026-12-19T08:00:00.123456Z"), junk("soon"), number(5);
    // The remainder leaves the part below one second, which shows that all six decimals survive
    // the parsing.
    EXPECT_EQ(MusicService::toDateTime(&iso)->micros() % 1'000'000, 123456);
    EXPECT_FALSE(MusicService::toDateTime(&junk));
    EXPECT_FALSE(MusicService::toDateTime(&number));
}

namespace {

class PlayCounts : public test::SignedInCloudTest {
protected:
    // Reads the raw stored rows, so a test also sees the keys and odd entries that the track
    // reader would skip. The day's document must exist.
    Json songsOf(const QString &day) { return admin.read("users/u1/music/" + day)->toJson()["songs"]; }
};

} // namespace

TEST_F(PlayCounts, CountsInTheGivenBucketElseTheFirstThatHoldsTheSongKeepingTheRest) {
    signIn(QStringLiteral("u1"));
    // The count is stored as text and the second row is not a map, so this bucket checks both the
    // conversion and that the rewrite keeps rows it cannot read.
    admin.set("users/u1/music/2026-01-01", CloudMap::fromJson({{"songs", {{{"music_id", "m1"}, {"play_count", "7"}}, "not a map"}}}));
    admin.set("users/u1/music/2026-01-02",
              CloudMap::fromJson({{"songs", {{{"music_id", "other"}}, {{"music_id", "x"}, {"global_music_id", "g2"}, {"playCount", 3}}}}}));
    admin.set("users/u1/music/2026-01-03", CloudMap::fromJson({{"songs", {{{"music_id", "m1"}, {"play_count", 1}}}}}));

    // m1 also stands in the bucket of 2026-01-03; naming a day makes that day's copy the one that
    // counts.
    test::runTask(MusicService::trackPlay(QStringLiteral("2026-01-01"), QStringLiteral("m1")));
    EXPECT_EQ(songsOf("2026-01-01")[0]["play_count"], 8) << "text 7 reads as 7";
    EXPECT_TRUE(songsOf("2026-01-01")[0].contains("last_played"));
    EXPECT_EQ(songsOf("2026-01-01")[1], "not a map");
    EXPECT_EQ(songsOf("2026-01-03")[0]["play_count"], 1) << "counted once";

    // An empty day starts the scan, which reaches 2026-01-03 before 2026-01-01 and raises its
    // count from 1 to 2.
    test::runTask(MusicService::trackPlay(QString(), QStringLiteral("m1")));
    EXPECT_EQ(songsOf("2026-01-03")[0]["play_count"], 2) << "the scan goes newest first";

    // The named day has no g2, so the search goes on to the other buckets and finds it in the
    // second row of 2026-01-02. The count starts from the old playCount of 3 and is written as
    // play_count 4.
    test::runTask(MusicService::trackPlay(QStringLiteral("2026-01-03"), QStringLiteral("g2")));
    const Json moved = songsOf("2026-01-02");
    EXPECT_EQ(moved[1]["play_count"], 4) << "matched by its global id, wherever it moved";
    EXPECT_EQ(moved[1]["playCount"], 3) << "the old key stays as it was";
    EXPECT_EQ(moved[0], (Json{{"music_id", "other"}}));

    signOut();
    test::runTask(MusicService::trackPlay(QStringLiteral("2026-01-03"), QStringLiteral("m1")));
    signIn(QStringLiteral("u1"));
    EXPECT_EQ(songsOf("2026-01-03")[0]["play_count"], 2) << "signed out, nothing is written";
}
