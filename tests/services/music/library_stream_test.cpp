// The live library stream: local rows first, the held library, then the cloud's day buckets.
#include <gtest/gtest.h>
#include <QFile>
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/prefs/kv_box.h"
#include "services/music/music_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using platform::cloud::CloudMap;

class LibraryStream : public test::SignedInCloudTest {
protected:
    // Each list the stream emits is kept in order, so tests can check the sequence and not just
    // the final state.
    QList<QList<MusicTrack>> lists;
    QStringList errors;

    LibraryStream() { MusicService::instance().clearCache(); }
    ~LibraryStream() override { MusicService::instance().clearCache(); }

    // The callbacks write into the fixture, so the subscription must not outlive it. Tests keep it
    // in a local variable, which is gone before the fixture is destroyed.
    platform::Subscription watch() {
        return MusicService::watchUserMusic([this](const QList<MusicTrack> &l) { lists << l; },
                                            [this](std::exception_ptr e) {
                                                // An exception_ptr gives no direct access to its
                                                // message; rethrowing it is the way to reach what().
                                                try {
                                                    std::rethrow_exception(e);
                                                } catch (const std::exception &x) {
                                                    errors << QString::fromUtf8(x.what());
                                                }
                                            });
    }
    // Replaces the whole day for u1, which is how later steps turn a generating song into a
    // finished one or repair a bad bucket.
    void bucket(const QString &day, Json songs) {
        admin.set(QStringLiteral("users/u1/music/") + day, CloudMap::fromJson(Json{{"songs", std::move(songs)}}));
        settle();
    }
    // A null run leaves out execution_id, so the song belongs to no run. A song still generating
    // gets no music_url.
    static Json song(const char *musicId, const char *run, const char *status, const char *created) {
        Json e{{"music_id", musicId}, {"status", status}, {"created_at", created}, {"title", musicId}};
        if (run) e["execution_id"] = run;
        if (QLatin1String(status) != QLatin1String("generating")) e["music_url"] = std::string("https://a/") + musicId + ".mp3";
        return e;
    }
    static QStringList idsOf(const QList<MusicTrack> &l) {
        QStringList ids;
        for (const MusicTrack &t : l) ids << t.musicId.value_or(t.name);
        return ids;
    }
};

// There is no settle() here: the empty list must arrive during the call itself, and the
// subscription returned has already ended.
TEST_F(LibraryStream, SignedOutGivesOneEmptyListAndEnds) {
    platform::Subscription sub = watch();
    ASSERT_EQ(lists.size(), 1);
    EXPECT_TRUE(lists[0].isEmpty());
    EXPECT_FALSE(sub.isActive());
}

TEST_F(LibraryStream, LocalRowsThenHeldLibraryThenEachSnapshotMerged) {
    signIn(QStringLiteral("u1"));
    MusicTrack held;
    held.name = QStringLiteral("held");
    held.musicId = QStringLiteral("m-held");
    held.url = held.path = QStringLiteral("https://a/held.mp3");
    // The held library and the run's rows must be in place before watch(), because the first lists
    // are made from them.
    MusicService::instance().setCachedTracks(QList<MusicTrack>{held});
    MusicService::upsertExecutionPlaceholders(QStringLiteral("run-A"), false, QStringLiteral("pop"));

    platform::Subscription sub = watch();
    settle();
    // At least two, since a snapshot from the cloud may already have added another list by now.
    ASSERT_GE(lists.size(), 2);
    ASSERT_EQ(lists[0].size(), 2) << "the run's two rows alone come first";
    EXPECT_TRUE(lists[0][0].isGenerating());
    EXPECT_EQ(idsOf(lists[1]).count(QStringLiteral("m-held")), 1) << "then the library held in memory";

    const qsizetype before = lists.size();
    bucket(QStringLiteral("2026-12-18"), Json::array({song("old", nullptr, "completed", "2026-12-18T10:00:00Z")}));
    // c1 is the cloud's row for the same run as the local placeholders, so showing both would list
    // one run twice.
    bucket(QStringLiteral("2026-12-19"), Json::array({song("c1", "run-A", "generating", "2026-12-19T10:00:00Z"),
                                                       song("new", nullptr, "completed", "2026-12-19T09:00:00Z")}));
    ASSERT_GT(lists.size(), before);
    // This refers into lists and stays valid just until another list is appended, so the checks on
    // it come before the next bucket is written.
    const QList<MusicTrack> &whileRunning = lists.last();
    EXPECT_FALSE(idsOf(whileRunning).contains(QStringLiteral("c1"))) << "the run's local rows stand in for its cloud row";
    EXPECT_FALSE(idsOf(whileRunning).contains(QStringLiteral("m-held"))) << "the snapshot replaces the held library";
    // Two local rows for the run plus "new" and "old"; c1 is hidden.
    ASSERT_EQ(whileRunning.size(), 4);
    EXPECT_EQ(idsOf(whileRunning).mid(2), (QStringList{"new", "old"})) << "generating first, then newest first";
    ASSERT_TRUE(MusicService::instance().cachedTracks());
    // Three matches the songs in the two buckets: the held library keeps the cloud's rows, while
    // the local rows are joined in for display and stored apart.
    EXPECT_EQ(MusicService::instance().cachedTracks()->size(), 3);

    // The same day is written again with c1 finished. That drops both placeholders and lets c1
    // take its place by date, ahead of "new" from an hour earlier.
    bucket(QStringLiteral("2026-12-19"), Json::array({song("c1", "run-A", "completed", "2026-12-19T10:00:00Z"),
                                                       song("new", nullptr, "completed", "2026-12-19T09:00:00Z")}));
    EXPECT_EQ(idsOf(lists.last()), (QStringList{"c1", "new", "old"})) << "a ready song of the run ends its local rows";
    EXPECT_TRUE(MusicService::instance().executionScopedTracks().empty());

    sub.cancel();
    const qsizetype atCancel = lists.size();
    // The bucket is written and settled after the cancel, so a callback still attached would have
    // had its chance to run.
    bucket(QStringLiteral("2026-12-20"), Json::array({song("later", nullptr, "completed", "2026-12-20T09:00:00Z")}));
    EXPECT_EQ(lists.size(), atCancel) << "a cancelled stream hears no more";
}

TEST_F(LibraryStream, OnlyTheNewest75BucketsAreFollowed) {
    signIn(QStringLiteral("u1"));
    for (int d = 1; d <= 76; ++d) {
        // Gives consecutive days in months of 28: d = 1 is 2026-01-02, d = 28 is 2026-02-01 and d
        // = 76 is 2026-03-21. The zero padding makes the order of the names match the order of the
        // dates.
        const QString day = QStringLiteral("2026-%1-%2").arg(d / 28 + 1, 2, 10, QLatin1Char('0')).arg(d % 28 + 1, 2, 10, QLatin1Char('0'));
        const std::string id = "m" + std::to_string(d);
        // All songs share one created_at, so it is the day in the bucket's name that decides which
        // one falls out.
        admin.set(QStringLiteral("users/u1/music/") + day,
                  CloudMap::fromJson(Json{{"songs", Json::array({song(id.c_str(), nullptr, "completed", "2026-01-01T00:00:00Z")})}}));
    }
    platform::Subscription sub = watch();
    settle();
    ASSERT_FALSE(lists.isEmpty());
    // With one song in each bucket, the length of the list equals the number of buckets followed.
    // There is one bucket more than the limit, and m1 is in the oldest.
    EXPECT_EQ(lists.last().size(), MusicService::LiveBucketLimit);
    EXPECT_FALSE(idsOf(lists.last()).contains(QStringLiteral("m1"))) << "the oldest day is left to the page reads";
}

TEST_F(LibraryStream, ErrorsReachOnlyAnEmptyScreenAndNeverEndTheStream) {
    signIn(QStringLiteral("u1"));
    Json bad = song("bad", nullptr, "completed", "2026-12-19T09:00:00Z");
    // A number in place of the artist's name makes the song unreadable.
    bad["artist"] = 42;
    bucket(QStringLiteral("2026-12-19"), Json::array({bad}));
    platform::Subscription sub = watch();
    settle();
    ASSERT_EQ(errors.size(), 1) << "a malformed bucket fails the whole snapshot while nothing is held";
    EXPECT_TRUE(lists.isEmpty());

    // Overwriting the same day removes the bad song, so the next snapshot can be read as a whole.
    bucket(QStringLiteral("2026-12-19"), Json::array({song("good", nullptr, "completed", "2026-12-19T09:00:00Z")}));
    ASSERT_FALSE(lists.isEmpty()) << "the stream goes on after an error";
    EXPECT_EQ(idsOf(lists.last()), QStringList{"good"});

    const qsizetype shown = lists.size();
    // The good day is still intact, but the snapshot fails as a whole. The held song decides that
    // the error is not reported and that no new list is emitted.
    bucket(QStringLiteral("2026-12-18"), Json::array({bad}));
    EXPECT_EQ(errors.size(), 1) << "with a library held, the error is swallowed";
    EXPECT_EQ(lists.size(), shown) << "and the last list stays on screen";
    EXPECT_EQ(MusicService::instance().cachedTracks()->size(), 1);
}

TEST_F(LibraryStream, SnapshotsAfterThePersonLeftAreDroppedAndNamesReEmit) {
    signIn(QStringLiteral("u1"));
    admin.set(QStringLiteral("avatars/av1"), CloudMap::fromJson(Json{{"name", "Nova"}}));
    Json mine = song("mine", nullptr, "completed", "2026-12-19T09:00:00Z");
    // The link to the avatar is what lets a change to the avatar's document alter this song's
    // artist, although the song itself is not written again.
    mine["avatar_id"] = "av1";
    bucket(QStringLiteral("2026-12-19"), Json::array({mine}));
    platform::Subscription sub = watch();
    settle();
    ASSERT_FALSE(lists.isEmpty());
    const qsizetype before = lists.size();
    admin.set(QStringLiteral("avatars/av1"), CloudMap::fromJson(Json{{"name", "Nova Two"}}));
    settle();
    ASSERT_GT(lists.size(), before) << "an avatar's new name re-emits the latest list";
    EXPECT_EQ(lists.last().first().artist(), QStringLiteral("Nova Two"));

    signOut();
    // Counted after the sign-out, so a list emitted by the sign-out itself would not disturb the
    // check; what matters is that the later write to u1's library adds none.
    const qsizetype atSignOut = lists.size();
    bucket(QStringLiteral("2026-12-20"), Json::array({song("theirs", nullptr, "completed", "2026-12-20T09:00:00Z")}));
    EXPECT_EQ(lists.size(), atSignOut);
    // Either nothing is held or what is held lacks the late song; both are accepted.
    EXPECT_FALSE(MusicService::instance().cachedTracks() &&
                 idsOf(*MusicService::instance().cachedTracks()).contains(QStringLiteral("theirs")));
}

TEST_F(LibraryStream, TheDiskCopyPaintsTheLastLibraryFirstAndOnlyForItsPerson) {
    signIn(QStringLiteral("u1"));
    bucket(QStringLiteral("2026-12-19"), Json::array({song("a", nullptr, "completed", "2026-12-19T09:00:00Z"),
                                                       song("b", nullptr, "completed", "2026-12-19T10:00:00Z")}));
    {
        // The subscription lives just in this block, so it does not take part in the restart
        // played out below.
        platform::Subscription sub = watch();
        settle();
    }
    EXPECT_TRUE(MusicService::hasPersistedTracks()) << "every snapshot is written to disk";
    // Copied out before clearCache(), which forgets the time along with the library.
    const platform::Timestamp savedAt = *MusicService::instance().cacheTime();
    // Puts an hour between reading the library and loading it from disk; without the gap, the two
    // times could not be told apart below.
    advance(std::chrono::hours(1));

    // A restart: nothing in memory; the disk copy is the first list, before the cloud answers.
    MusicService::instance().clearCache();
    EXPECT_FALSE(MusicService::hasPersistedTracks()) << "forgetting the library forgets its count";
    lists.clear();
    // No settle() follows, so the single list must come from the disk during the call, before a
    // cloud snapshot can be delivered.
    platform::Subscription sub = watch();
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(idsOf(lists[0]), (QStringList{"b", "a"}));
    ASSERT_TRUE(MusicService::instance().cacheTime());
    // Compared in milliseconds, the precision of the timestamp in the disk file.
    EXPECT_EQ(MusicService::instance().cacheTime()->millis(), savedAt.millis())
        << "the held library keeps the time it was read, not the time of the load";
    sub.cancel();

    // Once something else filled the memory, the disk changes nothing.
    MusicTrack fresh;
    fresh.name = QStringLiteral("fresh");
    fresh.url = fresh.path = QStringLiteral("https://a/fresh.mp3");
    // The disk still holds "a" and "b" for u1, so a load that overwrote memory would show two
    // songs instead of "fresh".
    MusicService::instance().setCachedTracks(QList<MusicTrack>{fresh});
    MusicService::upsertExecutionPlaceholders(QStringLiteral("run-F"), true, QStringLiteral("lofi"));
    MusicService::loadCachedTracksFromDisk();
    ASSERT_EQ(MusicService::instance().cachedTracks()->size(), 1);
    EXPECT_EQ(MusicService::instance().cachedTracks()->first().name, QStringLiteral("fresh"));

    // The change of account forgets "fresh", and the load then runs for u2, for whom nothing was
    // saved. u1's file must not stand in for it.
    signIn(QStringLiteral("u2"));
    MusicService::loadCachedTracksFromDisk();
    EXPECT_FALSE(MusicService::instance().cachedTracks()) << "another person's disk copy is never loaded";
    EXPECT_FALSE(MusicService::hasCachedTracks());
}

TEST_F(LibraryStream, ADiskCopyThatCannotBeReadLoadsNothing) {
    signIn(QStringLiteral("u1"));
    const struct {
        const char *what;
        QByteArray content;
    } cases[] = {
        {"no timestamp", R"({"tracks":[{"url":"https://a/x.mp3","path":"https://a/x.mp3","name":"x"}]})"},
        {"not JSON", "{tracks"},
        {"a track without an address", R"({"timestamp":"2026-12-19T09:00:00.000Z","tracks":[{"name":"x"}]})"},
    };
    for (const auto &c : cases) {
        // A library already in memory would keep the disk copy from being loaded, so each case
        // starts empty.
        MusicService::instance().clearCache();
        QFile f(MusicService::tracksCacheDir(QStringLiteral("u1")) + QStringLiteral("/tracks_cache.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        // Closing flushes the content, so the load that follows sees the complete file.
        f.close();
        MusicService::loadCachedTracksFromDisk();
        EXPECT_FALSE(MusicService::instance().cachedTracks()) << c.what;
        EXPECT_FALSE(MusicService::instance().filled()) << c.what;
    }
    // The counterpart to the first case: the same track with a timestamp added does load, so the
    // failures above come from the content and not from the path or the account.
    QFile f(MusicService::tracksCacheDir(QStringLiteral("u1")) + QStringLiteral("/tracks_cache.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(R"({"timestamp":"2026-12-19T09:00:00.000Z","tracks":[{"url":"https://a/x.mp3","path":"https://a/x.mp3","name":"x"}]})");
    f.close();
    MusicService::loadCachedTracksFromDisk();
    ASSERT_TRUE(MusicService::instance().cachedTracks()) << "the same file made whole loads";
    // The age of the library comes from the file, so an old disk copy does not count as freshly
    // read.
    EXPECT_EQ(MusicService::instance().cacheTime()->toDateTime(), QDateTime(QDate(2026, 12, 19), QTime(9, 0), Qt::UTC));
}

// Who is signed in is followed as it changes: a sign-out or a switch of account forgets the
// library, the local rows and the disk count before any music call is made again.
TEST_F(LibraryStream, ASignOutOrASwitchOfAccountClearsTheLibraryAtOnce) {
    platform::prefs::KvBox &box = platform::prefs::KvBox::instance();
    // Fills the three places that must be forgotten: the library in memory, the local rows of a
    // run and the stored count. The uid is used for the count's key alone, so it must name the
    // person signed in.
    auto hold = [&](const QString &uid) {
        MusicTrack held;
        held.name = QStringLiteral("held");
        held.url = held.path = QStringLiteral("https://a/held.mp3");
        MusicService::instance().setCachedTracks(QList<MusicTrack>{held});
        MusicService::upsertExecutionPlaceholders(QStringLiteral("run-H"), false, QStringLiteral("pop"));
        box.setInt(MusicService::diskTrackCountKey(uid), 3);
        settle();
        // A failed ASSERT returns from this lambda and not from the test, and it needs a function
        // that returns void.
        ASSERT_TRUE(MusicService::instance().cachedTracks());
    };
    signIn(QStringLiteral("u1"));
    hold(QStringLiteral("u1"));
    signOut();
    // Checked right after signOut() with no music call in between, so the clearing must be driven
    // by the change of account itself.
    EXPECT_FALSE(MusicService::instance().cachedTracks()) << "signed out";
    EXPECT_TRUE(MusicService::instance().executionScopedTracks().empty());
    EXPECT_FALSE(box.getInt(MusicService::diskTrackCountKey(QStringLiteral("u1"))))
        << "the count of the person who left is forgotten";

    signIn(QStringLiteral("u1"));
    hold(QStringLiteral("u1"));
    // u2 signs in while u1 is still signed in, so the switch has to clear everything without a
    // sign-out made by the test.
    signIn(QStringLiteral("u2"));
    EXPECT_FALSE(MusicService::instance().cachedTracks()) << "another account";
    EXPECT_TRUE(MusicService::instance().executionScopedTracks().empty());
    // The key is that of u1, who left: the count must be removed under the earlier uid and not
    // under the one now signed in.
    EXPECT_FALSE(box.getInt(MusicService::diskTrackCountKey(QStringLiteral("u1"))));
}

} // namespace
} // namespace qh
