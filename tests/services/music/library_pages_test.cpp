// Page reads of the person's library: memory while fresh, else the newest day buckets.
#include <gtest/gtest.h>
#include "platform/cloud/db/cloud_map.h"
#include "platform/time/clock.h"
#include "services/music/music_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using platform::cloud::CloudMap;
using namespace std::chrono_literals;

// One id serves as both name and musicId, so expected lists can be written as plain ids. Without a
// time, createdAt stays unset.
MusicTrack made(const char *id, std::optional<qint64> createdMs) {
    MusicTrack t;
    t.name = QString::fromLatin1(id);
    t.musicId = t.name;
    if (createdMs) t.createdAt = platform::Timestamp::fromMillis(*createdMs);
    return t;
}

// A row that has no musicId is listed under its name.
QStringList idsOf(const QList<MusicTrack> &l) {
    QStringList ids;
    for (const MusicTrack &t : l) ids << t.musicId.value_or(t.name);
    return ids;
}

TEST(LibraryPage, TakesTheFirstOnesOrThoseMadeStrictlyBeforeTheDate) {
    // 2024-03-07T12:00:00Z and the two hours around it.
    const qint64 noon = 1'709'812'800'000;
    const QList<MusicTrack> list{made("late", noon + 3'600'000), made("noon", noon), made("early", noon - 3'600'000),
                                 made("undated", std::nullopt), made("earliest", noon - 7'200'000)};
    struct Case { int limit; std::optional<QString> after; QStringList ids; };
    // With a date, the filter runs before the limit and the order of the list is kept. At noon
    // exactly, "noon" itself drops out; one millisecond later it counts as before and, with a
    // limit of 1, is the whole page. Text that is no date acts as if none were given.
    const Case cases[] = {
        {2, std::nullopt, {"late", "noon"}},
        {10, QStringLiteral("2024-03-07T12:00:00Z"), {"early", "earliest"}},  // strictly before, dated only
        {1, QStringLiteral("2024-03-07T12:00:00.001Z"), {"noon"}},
        {2, QStringLiteral("not a date"), {"late", "noon"}},
        {0, std::nullopt, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(idsOf(MusicService::pageOf(list, c.limit, c.after)), c.ids) << c.after.value_or("-").toStdString();
}

class LibraryPages : public test::SignedInCloudTest {
protected:
    // The service outlives a test, so its memory is cleared on both sides: a library held by
    // another test would answer here without a read.
    LibraryPages() { MusicService::instance().clearCache(); }
    ~LibraryPages() override { MusicService::instance().clearCache(); }

    // The path is fixed to u1, so a test must sign in as u1 to see these songs. Setting a day
    // again replaces its whole song list.
    void bucket(const QString &day, Json songs) {
        admin.set(QStringLiteral("users/u1/music/") + day, CloudMap::fromJson(Json{{"songs", std::move(songs)}}));
        settle();
    }
    static Json song(const char *musicId, const char *created) {
        return Json{{"music_id", musicId}, {"status", "completed"}, {"created_at", created}, {"title", musicId},
                    {"music_url", std::string("https://a/") + musicId + ".mp3"}};
    }
    // Runs the task to its end. Without force, what is held in memory may answer instead of the
    // cloud.
    QList<MusicTrack> list(int limit, bool force = false, std::optional<QString> after = std::nullopt) {
        return test::runTask(MusicService::listUserMusic(limit, force, std::move(after)));
    }
};

TEST_F(LibraryPages, SignedOutNothingAndRunsInProgressAnswerWithoutAReadUntilForced) {
    EXPECT_TRUE(list(20, true).isEmpty());
    signIn(QStringLiteral("u1"));
    bucket(QStringLiteral("2026-12-18"), Json::array({song("old", "2026-12-18T10:00:00Z")}));
    MusicService::upsertExecutionPlaceholders(QStringLiteral("run-A"), false, QStringLiteral("pop"));
    const QList<MusicTrack> rows = list(20);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].isGenerating() && rows[1].isGenerating()) << "the run's rows, nothing read";
    // A read would have left its songs held in memory, so an empty cache shows that the bucket was
    // not touched.
    EXPECT_FALSE(MusicService::instance().cachedTracks());
    // The first two rows are the run's placeholders, so mid(2) leaves just the songs from the
    // bucket.
    EXPECT_EQ(idsOf(list(20, true)).mid(2), QStringList{"old"}) << "forced: the buckets, after the run's rows";
}

TEST_F(LibraryPages, TheLimitCountsDayBucketsNewestFirstAndTheReadIsHeld) {
    signIn(QStringLiteral("u1"));
    bucket(QStringLiteral("2026-12-17"), Json::array({song("oldest", "2026-12-17T10:00:00Z")}));
    bucket(QStringLiteral("2026-12-18"), Json::array({song("b1", "2026-12-18T10:00:00Z"), song("b2", "2026-12-18T11:00:00Z")}));
    bucket(QStringLiteral("2026-12-19"), Json::array({song("c1", "2026-12-19T10:00:00Z")}));
    // The limit is used twice: it picks the two newest buckets, which hold three songs, and then
    // cuts the page to two songs. All three stay in memory for later pages.
    EXPECT_EQ(idsOf(list(2, true)), (QStringList{"c1", "b2"})) << "newest first, two of them";
    ASSERT_TRUE(MusicService::instance().cachedTracks());
    EXPECT_EQ(idsOf(*MusicService::instance().cachedTracks()), (QStringList{"c1", "b2", "b1"}))
        << "two buckets read, three songs held";
    EXPECT_TRUE(MusicService::isCacheValid());
    // Of the held songs, just b1 at 10:00 lies before 10:30. "oldest" would match the date too,
    // but its bucket was never read, so its absence shows that memory answered.
    EXPECT_EQ(idsOf(list(10, false, QStringLiteral("2026-12-18T10:30:00Z"))), QStringList{"b1"})
        << "a further page from what is held";
}

TEST_F(LibraryPages, WhatIsHeldAnswersForLessThanADayThenTheBucketsAreReadAgain) {
    signIn(QStringLiteral("u1"));
    bucket(QStringLiteral("2026-12-19"), Json::array({song("first", "2026-12-19T10:00:00Z")}));
    // Time stands still from here on, so the age of the held library is exactly what the test
    // advances.
    platform::ScopedManualClock clock(platform::now());
    ASSERT_EQ(idsOf(list(20, true)), QStringList{"first"});
    // The cloud now has a second song; whether it appears tells a new read from an answer out of
    // memory.
    bucket(QStringLiteral("2026-12-19"), Json::array({song("first", "2026-12-19T10:00:00Z"),
                                                       song("second", "2026-12-19T11:00:00Z")}));
    clock->advance(24h - 1us);
    EXPECT_EQ(idsOf(list(20)), QStringList{"first"}) << "still fresh";
    // This completes exactly 24 hours. The limit itself counts as stale, so the next unforced call
    // goes back to the buckets.
    clock->advance(1us);
    EXPECT_FALSE(MusicService::isCacheValid()) << "a day exactly is stale";
    EXPECT_EQ(idsOf(list(20)), (QStringList{"second", "first"}));
}

TEST_F(LibraryPages, AMalformedBucketAnswersWithWhatIsHeld) {
    signIn(QStringLiteral("u1"));
    bucket(QStringLiteral("2026-12-19"), Json::array({song("good", "2026-12-19T10:00:00Z")}));
    ASSERT_EQ(idsOf(list(20, true)), QStringList{"good"});
    Json bad = song("bad", "2026-12-20T10:00:00Z");
    // A number where text is expected makes the song unreadable.
    bad["title"] = 7;
    bucket(QStringLiteral("2026-12-20"), Json::array({bad}));
    // One bad bucket spoils the whole forced read: even the readable day is not merged in afresh,
    // and the caller gets the held list.
    EXPECT_EQ(idsOf(list(20, true)), QStringList{"good"});
    EXPECT_EQ(MusicService::instance().cachedTracks()->size(), 1) << "the held library is not replaced";
}

} // namespace
} // namespace qh
