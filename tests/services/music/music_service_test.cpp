/*
 * Exercises the track rows that MusicService keeps for each run in executionScopedTracks, keyed by
 * execution id. A run begins as two generating placeholders, which are then marked failed or
 * replaced by finished tracks; merging with a cloud list lets the local rows stand in until the
 * cloud has a ready copy. The later tests write song documents to a test cloud and look up one
 * take of a run, with the local rows taking precedence. The service is one shared instance, so
 * both fixtures clear its cache before and after each test, otherwise rows would leak from one
 * test into the next.
 */
#include <gtest/gtest.h>

#include "platform/cloud/db/cloud_map.h"
#include "services/music/music_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using platform::cloud::CloudMap;

class MusicRows : public ::testing::Test {
protected:
    // Built before the constructor body and destroyed after the destructor body, so both
    // clearCache calls run under the manual clock. Creation and update times move only when a test
    // advances it.
    platform::ScopedManualClock clock;
    MusicService &service = MusicService::instance();
    MusicRows() { service.clearCache(); }
    ~MusicRows() override { service.clearCache(); }

    // Returns a copy, which later service calls do not change. A run without an entry gives an
    // empty list, and looking it up with find adds no entry that would upset the checks on the
    // map's size.
    QList<MusicTrack> rowsOf(const QString &x) {
        const auto it = service.executionScopedTracks().find(x);
        return it == service.executionScopedTracks().end() ? QList<MusicTrack>() : it->second;
    }
    // The status, ids, avatar and mood stay unset, so a test can tell which of them
    // completeExecutionTracks fills in. The emplace call returns the new title, which gives name
    // and title the same text.
    static MusicTrack finished(const QString &url) {
        MusicTrack t;
        t.name = t.title.emplace(QStringLiteral("Done"));
        t.url = t.path = url;
        return t;
    }
};

TEST_F(MusicRows, UpsertLabelsTheTwoRowsOfARun) {
    struct Case {
        bool instrumental;
        std::optional<QString> title;
        QString first, second;
    } cases[] = {
        {false, std::nullopt, QStringLiteral("Track 1"), QStringLiteral("Track 2")},
        {true, std::nullopt, QStringLiteral("Instrumental"), QStringLiteral("Instrumental 2")},
        {false, QStringLiteral("  Rain "), QStringLiteral("Rain"), QStringLiteral("Rain (Ver. 2)")},
    };
    for (const Case &c : cases) {
        // Every case uses the same run id, and rows already stored affect a later upsert, so each
        // case has to start from an empty map.
        service.clearCache();
        // The run id is trimmed before it becomes the key: " run-1 " is stored as "run-1", and the
        // second row's music id is built from that and its zero-based index, giving
        // optimistic_run-1_1. A given title is trimmed too, so "  Rain " labels the rows "Rain"
        // and "Rain (Ver. 2)".
        MusicService::upsertExecutionPlaceholders(QStringLiteral(" run-1 "), c.instrumental, QStringLiteral("lofi"), c.title,
                                                  QStringLiteral("av1"), QStringLiteral("Ava"));
        const QList<MusicTrack> rows = rowsOf(QStringLiteral("run-1"));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0].title, c.first);
        EXPECT_EQ(rows[1].title, c.second);
        EXPECT_EQ(rows[1].name, c.second + QStringLiteral(" (Generating...)"));
        EXPECT_EQ(rows[0].status, QStringLiteral("generating"));
        EXPECT_EQ(rows[1].musicId, QStringLiteral("optimistic_run-1_1"));
        EXPECT_EQ(rows[0].mood, QStringLiteral("AI Generated"));
        EXPECT_EQ(rows[0].rawArtist, QStringLiteral("Quarnhold"));
        EXPECT_EQ(rows[0].rawAvatarName, QStringLiteral("Ava"));
        EXPECT_EQ(rows[1].trackIndex, 1);
        EXPECT_EQ(rows[0].style, QStringLiteral("lofi"));
    }
    // A blank run id stores nothing, so the map still holds just the run-1 entry of the last case.
    MusicService::upsertExecutionPlaceholders(QStringLiteral("  "), false, QStringLiteral("x"));
    EXPECT_EQ(service.executionScopedTracks().size(), 1u);
}

TEST_F(MusicRows, FailedRowsStayFailedAndAreNamedFromTheirTitles) {
    const QString x = QStringLiteral("agent_music_1");
    MusicService::upsertExecutionPlaceholders(x, false, QStringLiteral("ambient"));
    // Taken before the clock moves, so the comparison further down proves that neither the failure
    // nor the second upsert restarts the row's age.
    const auto created = rowsOf(x)[0].createdAt;
    clock->advance(std::chrono::seconds(5));
    // A blank message falls back to "Music generation failed", which takes over the title. The
    // name is made from the title the row had before: at index 1, "Track 2" gains "(Ver. 2)" and
    // then "(Failed)".
    MusicService::markExecutionPlaceholdersFailed(QStringLiteral("  "), x);
    QList<MusicTrack> rows = rowsOf(x);
    EXPECT_EQ(rows[0].name, QStringLiteral("Track 1 (Failed)"));
    EXPECT_EQ(rows[1].name, QStringLiteral("Track 2 (Ver. 2) (Failed)"));
    EXPECT_EQ(rows[1].title, QStringLiteral("Music generation failed"));
    EXPECT_EQ(rows[0].status, QStringLiteral("failed"));
    EXPECT_TRUE(rows[0].url.isEmpty());

    // A late upsert for a failed run does not turn it back to generating. The new title goes into
    // the name, while the title field becomes a failure text.
    MusicService::upsertExecutionPlaceholders(x, false, QStringLiteral("ambient"), QStringLiteral("Rain"));
    rows = rowsOf(x);
    EXPECT_EQ(rows[0].status, QStringLiteral("failed"));
    EXPECT_EQ(rows[0].title, QStringLiteral("Generation failed"));
    EXPECT_EQ(rows[0].name, QStringLiteral("Rain (Failed)"));
    EXPECT_EQ(rows[0].createdAt, created);

    // Failing a run that has no rows does not create any.
    MusicService::markExecutionPlaceholdersFailed(QStringLiteral("x"), QStringLiteral("unknown-run"));
    EXPECT_TRUE(rowsOf(QStringLiteral("unknown-run")).isEmpty());
}

TEST_F(MusicRows, CompletingReplacesTheRowsAndBorrowsFromThem) {
    const QString x = QStringLiteral("agent_music_2");
    MusicService::upsertExecutionPlaceholders(x, false, QStringLiteral("jazz"), std::nullopt, QStringLiteral("av9"),
                                              QStringLiteral("Nia"));
    const auto placeholderCreated = rowsOf(x)[0].createdAt;
    QList<QList<MusicTrack>> updates;
    const auto listening = QObject::connect(&service, &MusicService::optimisticUpdates,
                                            [&](const QList<MusicTrack> &tracks) { updates << tracks; });
    clock->advance(std::chrono::seconds(30));

    // One finished track takes the place of both placeholders. It borrows the avatar, mood and
    // creation time from them, while updatedAt is the current time, 30 seconds later.
    MusicService::completeExecutionTracks(x, {finished(QStringLiteral("https://cdn/a.mp3"))});
    QList<MusicTrack> rows = rowsOf(x);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].status, QStringLiteral("completed"));
    EXPECT_EQ(rows[0].executionId, x);
    EXPECT_EQ(rows[0].trackIndex, 0);
    EXPECT_EQ(rows[0].avatarId, QStringLiteral("av9"));
    EXPECT_EQ(rows[0].rawAvatarName, QStringLiteral("Nia"));
    EXPECT_EQ(rows[0].mood, QStringLiteral("AI Generated"));
    EXPECT_EQ(rows[0].createdAt, placeholderCreated);
    EXPECT_EQ(rows[0].updatedAt, clock->now());
    ASSERT_EQ(updates.size(), 1);
    const QList<MusicTrack> &broadcast = updates[0];
    ASSERT_EQ(broadcast.size(), 1);
    EXPECT_EQ(broadcast[0].url, QStringLiteral("https://cdn/a.mp3"));

    // An empty result removes the run's entry altogether and still emits an update, so listeners
    // learn that the rows are gone.
    MusicService::completeExecutionTracks(x, {});
    EXPECT_TRUE(service.executionScopedTracks().empty());
    EXPECT_EQ(updates.size(), 2);
    // The lambda refers to this test's local list while the service lives on, so an emission in a
    // later test would write to a list that no longer exists.
    QObject::disconnect(listening);
}

TEST_F(MusicRows, RunRowsStandInForTheCloudsRowsUntilOneIsReady) {
    const QString x = QStringLiteral("run-A");
    MusicService::upsertExecutionPlaceholders(x, false, QStringLiteral("ambient"));
    MusicTrack cloudRow;
    cloudRow.name = QStringLiteral("server row");
    cloudRow.executionId = x;
    cloudRow.status = QStringLiteral("generating");
    MusicTrack other = finished(QStringLiteral("https://cdn/old.mp3"));

    // The cloud's unfinished row for run-A gives way to the two local placeholders, which come
    // first; the unrelated song passes through, making three.
    QList<MusicTrack> merged = MusicService::mergeExecutionScopedTracks({cloudRow, other});
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0].executionId, x);
    EXPECT_NE(merged[0].name, QStringLiteral("server row"));
    EXPECT_EQ(merged[2].url, QStringLiteral("https://cdn/old.mp3"));

    // Once the cloud row is completed and has a url, the placeholders go. The merge returns just
    // the two cloud rows and also erases the run's entry from the service.
    cloudRow.status = QStringLiteral("completed");
    cloudRow.url = cloudRow.path = QStringLiteral("https://cdn/new.mp3");
    merged = MusicService::mergeExecutionScopedTracks({cloudRow, other});
    EXPECT_EQ(merged.size(), 2);
    EXPECT_TRUE(service.executionScopedTracks().empty());
}

TEST_F(MusicRows, AFinishedLocalTrackLeavesWhenItsMusicIdIsReadyInTheCloud) {
    MusicTrack take = finished(QStringLiteral("https://cdn/t.mp3"));
    take.musicId = QStringLiteral("m-1");
    MusicService::completeExecutionTracks(QStringLiteral("run-B"), {take});
    // This row carries no execution id, so the shared music id is what ties it to the local take.
    MusicTrack cloud = finished(QStringLiteral("https://cdn/t.mp3"));
    cloud.musicId = QStringLiteral("m-1");
    const QList<MusicTrack> merged = MusicService::mergeExecutionScopedTracks({cloud});
    EXPECT_EQ(merged.size(), 1);
    EXPECT_TRUE(service.executionScopedTracks().empty());
}

class AgentTrackLookup : public test::SignedInCloudTest {
protected:
    AgentTrackLookup() { MusicService::instance().clearCache(); }
    ~AgentTrackLookup() override { MusicService::instance().clearCache(); }
    static Json entry(const char *run, int index, const char *url, const char *musicId) {
        return Json{{"execution_id", run}, {"track_index", index}, {"music_url", url}, {"music_id", musicId}, {"title", "T"}};
    }
};

TEST_F(AgentTrackLookup, FindsTheWantedTakeOfARunInTheCloud) {
    signIn(QStringLiteral("u1"));
    // The stray string at the front of the array shows that an element that is not a map is passed
    // over without losing the songs after it.
    admin.set(QStringLiteral("users/u1/music/2026-01-01"),
              CloudMap::fromJson(Json{{"songs", Json::array({"not a map", entry("run-9", 0, "https://a/0.mp3", "m0"),
                                                            entry("run-9", 1, "https://a/1.mp3", "m1")})}}));
    std::optional<MusicTrack> t = test::runTask(MusicService::resolveAgentTrack(QStringLiteral("run-9"), std::nullopt, 1));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->musicId, QStringLiteral("m1"));
    EXPECT_EQ(t->status, QStringLiteral("completed"));
    EXPECT_EQ(t->type, QStringLiteral("music"));

    t = test::runTask(MusicService::resolveAgentTrack(QStringLiteral("run-9"), std::nullopt, 7));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->musicId, QStringLiteral("m0")) << "no take of that index: the first of the run";

    // With a music id and no run id the index does not matter: m1 is found although its index is 1
    // and 0 is asked for.
    t = test::runTask(MusicService::resolveAgentTrack(std::nullopt, QStringLiteral("m1"), 0));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->url, QStringLiteral("https://a/1.mp3"));
}

TEST_F(AgentTrackLookup, PrefersTheLocalRowsAndFailsQuietly) {
    signIn(QStringLiteral("u1"));
    MusicTrack take;
    take.name = QStringLiteral("local");
    take.url = take.path = QStringLiteral("https://local/1.mp3");
    take.trackIndex = 1;
    MusicService::completeExecutionTracks(QStringLiteral("run-L"), {take});
    std::optional<MusicTrack> t = test::runTask(MusicService::resolveAgentTrack(QStringLiteral("run-L"), std::nullopt, 1));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->url, QStringLiteral("https://local/1.mp3"));

    // A number where the artist's text belongs makes the entry unreadable, and the lookup then
    // answers with no track instead of throwing.
    Json bad = entry("run-X", 0, "https://a/x.mp3", "mx");
    bad["artist"] = 42;
    admin.set(QStringLiteral("users/u1/music/2026-01-02"), CloudMap::fromJson(Json{{"songs", Json::array({bad})}}));
    EXPECT_FALSE(test::runTask(MusicService::resolveAgentTrack(QStringLiteral("run-X"), std::nullopt, 0)));

    // The run-L row was found a moment ago, but without a signed-in user even a local row is not
    // handed out.
    signOut();
    EXPECT_FALSE(test::runTask(MusicService::resolveAgentTrack(QStringLiteral("run-L"), std::nullopt, 1)));
}

TEST_F(AgentTrackLookup, AnotherPersonNeverSeesTheLastOnesSongs) {
    signIn(QStringLiteral("u1"));
    MusicTrack take;
    take.name = QStringLiteral("mine");
    take.url = take.path = QStringLiteral("https://local/mine.mp3");
    take.musicId = QStringLiteral("m-mine");
    take.executionId = QStringLiteral("run-P");
    // The song goes into both the run rows and the cached track list, so the change of user is
    // checked against each store. The lookup that succeeds for u1 shows that the later miss comes
    // from the change of user.
    MusicService::completeExecutionTracks(QStringLiteral("run-P"), {take});
    MusicService::instance().setCachedTracks(QList<MusicTrack>{take});
    ASSERT_TRUE(test::runTask(MusicService::resolveAgentTrack(QStringLiteral("run-P"), std::nullopt, 0)));

    signIn(QStringLiteral("u2"));
    // Both the run id and the music id are passed, so a match by either one would expose the first
    // user's song.
    EXPECT_FALSE(test::runTask(MusicService::resolveAgentTrack(QStringLiteral("run-P"), QStringLiteral("m-mine"), 0)));
    EXPECT_TRUE(MusicService::instance().executionScopedTracks().empty());
    EXPECT_FALSE(MusicService::instance().cachedTracks());
}

} // namespace
} // namespace qh
