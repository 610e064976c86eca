/*
 * Checks how an avatar's counts and sums become its totals of content, plays and likes, first from
 * scripted answers and then from documents in the test cloud. ProfileEngagement can aggregate or
 * scan the documents; calculate() tries aggregation, falls back to the scan and reuses a result
 * for thirty minutes. It returns the totals and also hands them to a callback, but just while the
 * caller is still current.
 */
#include <gtest/gtest.h>

#include "features/profile/engagement_totals.h"
#include "message_capture.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// Answers every count and sum from a table, recording what was asked.
struct Scripted {
    // A collection that is not listed gives the same empty answer as one listed with nullopt.
    QHash<QString, std::optional<qint64>> counts;
    QHash<QString, QHash<QString, std::optional<double>>> sums;
    QStringList asked;

    EngagementAggregates::Count count() {
        // The lambda holds a pointer to this object, which must outlive the run. The name is taken
        // by value, so the coroutine owns its copy.
        return [this](QString collection) -> QCoro::Task<std::optional<qint64>> {
            asked << "count " + collection;
            const std::optional<qint64> n = counts.value(collection);
            co_return n;
        };
    }
    EngagementAggregates::Sums sum() {
        return [this](QString collection, QStringList fields) -> QCoro::Task<QHash<QString, std::optional<double>>> {
            asked << "sum " + collection + " " + fields.join(',');
            const QHash<QString, std::optional<double>> out = sums.value(collection);
            co_return out;
        };
    }
};

TEST(EngagementAggregates, SumsAreTruncatedPerSourceAndJournalsHaveNoPlays) {
    Scripted s;
    // Content is 2 + 0 + 3 = 5, plays 2 + 2 = 4 and likes 1 + 0 + 4 = 5. Adding before truncating
    // would make 5 plays. The journals' 100 views are not asked for.
    s.counts = {{"music", 2}, {"videos", std::nullopt}, {"journals", 3}};
    s.sums = {{"music", {{"viewCount", 2.7}, {"likeCount", 1.9}}},
              {"videos", {{"viewCount", 2.7}, {"likeCount", std::nullopt}}},
              {"journals", {{"likesCount", 4.0}, {"viewCount", 100.0}}}};
    const EngagementTotals t = runTask(EngagementAggregates::total(s.count(), s.sum()));
    EXPECT_EQ(t, (EngagementTotals{5, 4, 5})) << "2.7 and 2.7 make 4; a missing count or sum is 0";
    EXPECT_EQ(s.asked, (QStringList{"count music", "count videos", "count journals", "sum music viewCount,likeCount",
                                    "sum videos viewCount,likeCount", "sum journals likesCount"}));
}

class ProfileEngagementTest : public SignedInCloudTest {
protected:
    ProfileEngagement &engagement = ProfileEngagement::instance();
    void SetUp() override {
        signIn("u1");
        admin.set("music/m1", {{"avatarId", "av"}, {"viewCount", 10}, {"likeCount", 2}});
        admin.set("music/m2", {{"avatarId", "av"}, {"viewCount", 2.5}, {"likeCount", 1}});
        // Another avatar's large numbers would stand out at once if the filter on avatarId failed.
        admin.set("music/other", {{"avatarId", "someone"}, {"viewCount", 1000}, {"likeCount", 1000}});
        admin.set("videos/v1", {{"avatarId", "av"}, {"viewCount", "15"}, {"likeCount", "abc"}});
        admin.set("journals/j1", {{"avatarId", "av"}, {"likesCount", 4}, {"viewCount", 99}});
    }
    // The return value and `applied` are separate results: the first comes back even when
    // `current` is false, the second is then left untouched.
    std::optional<EngagementTotals> calculate(const QString &id, bool current = true, EngagementTotals *applied = nullptr) {
        return runTask(engagement.calculate(id, [current] { return current; },
                                            [applied](const EngagementTotals &t) { if (applied) *applied = t; }));
    }
};

TEST_F(ProfileEngagementTest, AggregationAndTheScanGiveTheSameMeaning) {
    // The aggregate sums only numbers, so the text "15" adds nothing there but 15 when scanning.
    EXPECT_EQ(runTask(ProfileEngagement::aggregate("av")), (EngagementTotals{4, 12, 7}));
    EXPECT_EQ(runTask(ProfileEngagement::scan("av")), (EngagementTotals{4, 27, 7}));
    EXPECT_EQ(runTask(ProfileEngagement::aggregate("nobody")), (EngagementTotals{0, 0, 0}));
    EXPECT_EQ(runTask(ProfileEngagement::scan("nobody")), (EngagementTotals{0, 0, 0}));
}

TEST_F(ProfileEngagementTest, WhenAggregationFailsTheTotalsComeFromTheScan) {
    runTask(ProfileEngagement::scan("av"));  // the documents are now on this computer too
    // Offline, aggregation fails while the scan can still use the local documents, so 27 plays
    // instead of 12 show which path ran.
    admin.goOffline();
    MessageCapture capture;
    EngagementTotals applied;
    EXPECT_EQ(calculate("av", true, &applied), (EngagementTotals{4, 27, 7}));
    EXPECT_EQ(applied, (EngagementTotals{4, 27, 7}));
    EXPECT_TRUE(capture.texts().join('\n').contains("[PROFILE] Aggregate stats unavailable, scanning instead: "));
}

TEST_F(ProfileEngagementTest, TheCacheServesAnAvatarForThirtyMinutesEvenToAScreenThatMovedOn) {
    // No calculation gives -1, so these values prove that the callback was not run.
    EngagementTotals applied{-1, -1, -1};
    EXPECT_EQ(calculate("av", /*current=*/false, &applied), (EngagementTotals{4, 12, 7}));
    EXPECT_EQ(applied, (EngagementTotals{-1, -1, -1})) << "a screen that moved on is not written";
    // A fresh calculation would include this song, so the unchanged totals must come from the
    // cache.
    admin.set("music/m3", {{"avatarId", "av"}, {"viewCount", 1}, {"likeCount", 1}});
    advance(29min);
    EXPECT_EQ(calculate("av", true, &applied), (EngagementTotals{4, 12, 7})) << "served from the cache";
    EXPECT_EQ(applied, (EngagementTotals{4, 12, 7}));
    // Brings the age to exactly thirty minutes, which already counts as expired.
    advance(1min);
    EXPECT_EQ(calculate("av"), (EngagementTotals{5, 13, 8})) << "thirty minutes old: computed again";
}

TEST_F(ProfileEngagementTest, AnEmptyIdOrUserIsRefused) {
    MessageCapture capture;
    EXPECT_EQ(calculate(""), std::nullopt);
    EXPECT_EQ(calculate("User"), std::nullopt);
    EXPECT_EQ(capture.texts().count("⚠️ [PROFILE] Invalid avatar ID for stats calculation"), 2);
}

} // namespace
