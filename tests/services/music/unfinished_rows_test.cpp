// Songs not finished: the form's optimistic rows, and clearing unfinished and failed songs.
#include <gtest/gtest.h>
#include "platform/cloud/db/cloud_map.h"
#include "platform/time/clock.h"
#include "services/music/music_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using platform::cloud::CloudMap;
using namespace std::chrono_literals;

// Collects what the shared service broadcasts during a test and starts and ends with an empty
// cache, so rows of one test do not show up in another.
class UnfinishedRows : public test::SignedInCloudTest {
protected:
    // In order of arrival, so last() is the list a listener would be showing now.
    QList<QList<MusicTrack>> broadcasts;
    // Kept because the lambda holds this fixture while the service outlives it; without the
    // disconnect a later broadcast would write into a destroyed object.
    QMetaObject::Connection listening;

    UnfinishedRows() {
        // Comes before the connection, so a broadcast caused by clearing is not collected.
        MusicService::instance().clearCache();
        listening = QObject::connect(&MusicService::instance(), &MusicService::optimisticUpdates,
                                     [this](const QList<MusicTrack> &l) { broadcasts << l; });
    }
    ~UnfinishedRows() override {
        // Comes before the clearing for the same reason as in the constructor.
        QObject::disconnect(listening);
        MusicService::instance().clearCache();
    }
    // Builds a stored song whose title is its id. The run is left out unless given, and only a
    // completed song gets audio.
    static Json entry(const char *musicId, const char *status, const char *run = nullptr) {
        Json e{{"music_id", musicId}, {"status", status}, {"created_at", "2026-12-19T10:00:00Z"}, {"title", musicId}};
        if (run) e["execution_id"] = run;
        // Wrapped to compare the characters; == on two plain char pointers would compare
        // addresses.
        if (QLatin1String(status) == QLatin1String("completed")) e["music_url"] = std::string("https://a/") + musicId + ".mp3";
        return e;
    }
    // Gives the ids in stored order. A missing document and a missing songs array both give an
    // empty list, so it cannot tell a deleted bucket from an emptied one. Each entry must be a map
    // with a music_id, as the find result is used unchecked.
    QStringList songIdsOf(const QString &path) {
        QStringList ids;
        const std::optional<CloudMap> doc = admin.read(path);
        if (!doc) return ids;
        const platform::cloud::CloudValue *songs = doc->find(QStringLiteral("songs"));
        if (!songs || !songs->isArray()) return ids;
        for (const platform::cloud::CloudValue &e : songs->toArray())
            ids << e.toMap().find(QStringLiteral("music_id"))->toString();
        return ids;
    }
};

TEST_F(UnfinishedRows, AnOptimisticBatchIsTwoGeneratingRowsNamedByTitleOrKind) {
    struct Case { std::optional<QString> title; bool instrumental; QStringList names, titles; };
    // With a title both rows share one name and only the second title gets "(Ver. 2)". Without
    // one, instrumental rows are identical and the others are numbered from 1.
    const Case cases[] = {
        {QStringLiteral("Rain"), false, {"Rain (Generating...)", "Rain (Generating...)"}, {"Rain", "Rain (Ver. 2)"}},
        {std::nullopt, true, {"Generating Instrumental...", "Generating Instrumental..."},
         {"Creating Instrumental...", "Creating Instrumental..."}},
        {std::nullopt, false, {"Generating Track 1...", "Generating Track 2..."}, {"Creating Track 1...", "Creating Track 2..."}},
    };
    for (const Case &c : cases) {
        const QString key = MusicService::addOptimisticPlaceholders(QStringLiteral("av1"), QStringLiteral("Nova"),
                                                                    c.instrumental, QStringLiteral("calm"),
                                                                    QStringLiteral("lofi"), c.title);
        ASSERT_TRUE(key.startsWith("optimistic_"));
        const QList<MusicTrack> rows = MusicService::instance().executionScopedTracks().at(key);
        // An assertion rather than an expectation, since the loop below indexes both rows.
        ASSERT_EQ(rows.size(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(rows[i].name, c.names[i]);
            EXPECT_EQ(rows[i].title, c.titles[i]);
            // The id suffix counts from 0, unlike the numbers shown in the names, and keeps two
            // rows with the same name apart.
            EXPECT_EQ(rows[i].musicId, key + "_" + QString::number(i));
            EXPECT_TRUE(rows[i].isGenerating());
            EXPECT_TRUE(rows[i].url.isEmpty());
        }
        ASSERT_FALSE(broadcasts.isEmpty());
        // Two rather than four also shows that the batch of the previous case is gone.
        EXPECT_EQ(broadcasts.last().size(), 2) << "shown at once";
        MusicService::discardOptimisticPlaceholders(key);
        EXPECT_FALSE(MusicService::instance().executionScopedTracks().contains(key));
        EXPECT_TRUE(broadcasts.last().isEmpty());
    }
}

TEST_F(UnfinishedRows, ABatchStillGeneratingAfterTenMinutesTurnsIntoTimedOutRows) {
    // Must be in place before the batch is added, so that the batch's age is measured on the clock
    // the test moves and no real time has to pass.
    platform::ScopedManualClock clock;
    const QString key = MusicService::addOptimisticPlaceholders(std::nullopt, std::nullopt, false, "", "pop",
                                                                QStringLiteral("Rain"));
    // Stops one millisecond short of the limit, where the cleanup must change nothing; the 2 ms
    // added later put the batch one millisecond past it.
    clock->advance(MusicService::OptimisticLimit - 1ms);
    MusicService::cleanupStaleOptimisticPlaceholders();
    EXPECT_TRUE(MusicService::instance().executionScopedTracks().at(key)[0].isGenerating());
    clock->advance(2ms);
    MusicService::cleanupStaleOptimisticPlaceholders();
    // The rows stay under the same key and are turned into failed ones instead of being removed,
    // so the person still sees what happened. The title now carries the reason.
    const QList<MusicTrack> rows = MusicService::instance().executionScopedTracks().at(key);
    for (const MusicTrack &t : rows) {
        EXPECT_TRUE(t.isFailed());
        EXPECT_EQ(t.name, "Rain (Failed...)");
        EXPECT_EQ(t.title, "Generation timed out");
    }
    MusicService::discardOptimisticPlaceholders(QStringLiteral("run-1"));
    EXPECT_TRUE(MusicService::instance().executionScopedTracks().contains(key)) << "only optimistic keys are discarded";
}

TEST_F(UnfinishedRows, AnUnfinishedSongLeavesItsBucketItsMirrorAndTheHeldLibrary) {
    signIn(QStringLiteral("u1"));
    const QString bucket = QStringLiteral("users/u1/music/2026-12-19");
    // Covers each outcome: two unfinished entries of the run, one finished entry of the same run,
    // and one entry of another run.
    admin.set(bucket, CloudMap::fromJson(Json{{"songs", Json::array({entry("g1", "generating", "run-1"),
                                                                       entry("g2", "failed", "run-1"),
                                                                       entry("done", "completed", "run-1"),
                                                                       entry("other", "generating", "run-2")})}}));
    // The mirror document of g1, which has to disappear together with its bucket entry.
    admin.set(QStringLiteral("users/u1/music_tracks/g1"), CloudMap::fromJson(Json{{"x", 1}}));
    settle();
    // Puts held rows under the run's key, so the check that the key is gone afterwards means
    // something.
    MusicService::upsertExecutionPlaceholders(QStringLiteral("run-1"), false, QStringLiteral("pop"));
    MusicTrack row;
    row.name = QStringLiteral("g1");
    // The blanks must be trimmed before matching, or no entry would belong to this run.
    row.executionId = QStringLiteral(" run-1 ");
    row.documentId = QStringLiteral("2026-12-19");
    // The row has no music id, so the run decides: g1 and g2 go, which makes 2. The mirror and the
    // held rows are not part of the count.
    EXPECT_EQ(test::runTask(MusicService::removeUnfinishedRows(row)), 2);
    settle();
    EXPECT_EQ(songIdsOf(bucket), (QStringList{"done", "other"})) << "a finished song of the run stays";
    EXPECT_FALSE(admin.read(QStringLiteral("users/u1/music_tracks/g1")));
    EXPECT_FALSE(MusicService::instance().executionScopedTracks().contains("run-1"));

    // No run is given this time, so the single entry with this music id is removed.
    MusicTrack byId;
    byId.musicId = QStringLiteral("other");
    byId.documentId = QStringLiteral("2026-12-19");
    EXPECT_EQ(test::runTask(MusicService::removeUnfinishedRows(byId)), 1);
    settle();
    EXPECT_EQ(songIdsOf(bucket), QStringList{"done"});
}

TEST_F(UnfinishedRows, EveryFailedEntryIsRemovedFromEveryBucket) {
    EXPECT_EQ(test::runTask(MusicService::cleanupFailedPlaceholdersFromFirestore()), 0) << "signed out";
    signIn(QStringLiteral("u1"));
    admin.set(QStringLiteral("users/u1/music/2026-12-18"),
              CloudMap::fromJson(Json{{"songs", Json::array({entry("f1", "failed"), entry("ok", "completed")})}}));
    admin.set(QStringLiteral("users/u1/music/2026-12-19"),
              CloudMap::fromJson(Json{{"songs", Json::array({entry("f2", "failed"), entry("f3", "failed"),
                                                             entry("g", "generating")})}}));
    settle();
    // An empty list still counts as a held library, so the sweep has to drop it for the last check
    // to hold.
    MusicService::instance().setCachedTracks(QList<MusicTrack>{});
    // One failed entry on the first day and two on the second make 3; the generating one is left
    // alone.
    EXPECT_EQ(test::runTask(MusicService::cleanupFailedPlaceholdersFromFirestore()), 3);
    settle();
    EXPECT_EQ(songIdsOf("users/u1/music/2026-12-18"), QStringList{"ok"});
    EXPECT_EQ(songIdsOf("users/u1/music/2026-12-19"), QStringList{"g"});
    EXPECT_FALSE(MusicService::instance().cachedTracks()) << "the next page read goes to the cloud";
}

TEST_F(UnfinishedRows, AFailedSweepThrowsInsteadOfCountingNothing) {
    signIn(QStringLiteral("u1"));
    admin.set(QStringLiteral("users/u1/music/2026-12-18"), CloudMap::fromJson(Json{{"songs", Json::array({entry("f1", "failed")})}}));
    settle();
    // Reads stay allowed, so the sweep finds f1 and fails only when it tries to write the bucket
    // back.
    admin.denyPath(QStringLiteral("users/u1/music"), /*reads=*/false, /*writes=*/true);
    // A result of 0 would look the same as having nothing to clean, so the failure must reach the
    // caller.
    EXPECT_ANY_THROW(test::runTask(MusicService::cleanupFailedPlaceholdersFromFirestore()));
    EXPECT_EQ(songIdsOf("users/u1/music/2026-12-18"), QStringList{"f1"});
}

} // namespace
} // namespace qh
