/*
 * Runs SceneListService against a test cloud: the admin handle writes documents straight into u1's
 * scene_lists, and the service reads or archives them as the signed-in user. The tests cover
 * reading with defaults, paging with an avatar filter, and deletion. Paging depends on lastDoc,
 * which the caller hands back to get the next page, and the order rests on updated_at, newest
 * first.
 */
#include <gtest/gtest.h>

#include "platform/cloud/db/document_snapshot.h"
#include "services/recommendations/scene_list_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

class SceneListServiceTest : public test::SignedInCloudTest {
protected:
    // Signing in as u1 matters because put writes below users/u1, where the service looks for that
    // user's lists.
    SceneListServiceTest() { signIn(QStringLiteral("u1")); }
    // A list updated `minute` minutes into the last day; later minutes come first.
    void put(const QString &id, int minute, Json fields = Json::object()) {
        CloudMap map = CloudMap::fromJson(fields);
        // A caller's own updated_at is kept, which lets a test store an unreadable one.
        if (!map.find(QStringLiteral("updated_at")))
            map.insert(QStringLiteral("updated_at"), CloudValue(platform::Timestamp::fromMicros(start.micros() + minute * 60 * 1000000LL)));
        admin.set(QStringLiteral("users/u1/scene_lists/") + id, map);
    }
    // Collects sceneListId, which can differ from the document id: the document "named" shows up
    // as "own-id".
    static QStringList ids(const SceneListService::Page &page) {
        QStringList out;
        for (const auto &l : page.items) out << l.sceneListId;
        return out;
    }
    SceneListService service;
    // One day back, so that the minutes added by put stay in the past and a time read as now sorts
    // ahead of them.
    const platform::Timestamp start = platform::Timestamp::fromMicros(platform::now().micros() - 86400LL * 1000000);
};

TEST_F(SceneListServiceTest, ReadsDefaultsAndSkipsDocumentsOfTheWrongKind) {
    put(QStringLiteral("bare"), 50);
    put(QStringLiteral("named"), 40, Json{{"scene_list_id", "own-id"}, {"title", "Morning"}, {"total_scenes", 4},
                                          {"status", "completed"}, {"cover_image_url", "https://x/c.jpg"},
                                          {"video_segments", Json::array({Json{{"segment_index", 1}, {"processed_at", "2026-01-02T10:00:00Z"}}})}});
    put(QStringLiteral("bad-date"), 30, Json{{"updated_at", "not a date"}});
    // This list and the next two each hold one value of the wrong kind: a text as count, an
    // unreadable processed_at, and a number in place of a segment. Each loses its own document but
    // not the page, so three of the six remain. An unreadable updated_at, by contrast, is
    // tolerated.
    put(QStringLiteral("text-count"), 20, Json{{"total_scenes", "four"}});
    put(QStringLiteral("bad-segment"), 10, Json{{"video_segments", Json::array({Json{{"processed_at", "soon"}}})}});
    put(QStringLiteral("not-a-map"), 5, Json{{"video_segments", Json::array({1})}});

    const auto page = test::runTask(service.getSceneListsPaginated(std::nullopt, std::nullopt));
    EXPECT_EQ(ids(page), (QStringList{QStringLiteral("bad-date"), QStringLiteral("bare"), QStringLiteral("own-id")}))
        << "an unreadable updated_at is now, so it sorts first";
    const SceneListMetadata &bare = page.items[1];
    EXPECT_EQ(bare.title, QStringLiteral("Untitled Scene List"));
    EXPECT_EQ(bare.status, QStringLiteral("active"));
    EXPECT_EQ(bare.automationStatus, QStringLiteral("none"));
    const SceneListMetadata &named = page.items[2];
    EXPECT_EQ(named.totalScenes, 4);
    // The document has no thumbnail of its own; cover_image_url fills the field.
    EXPECT_EQ(named.thumbnailUrl, QStringLiteral("https://x/c.jpg"));
    ASSERT_EQ(named.videoSegments.size(), 1u);
    EXPECT_EQ(named.videoSegments[0].status, QStringLiteral("pending"));
    EXPECT_TRUE(named.videoSegments[0].processedAt.has_value());
    EXPECT_FALSE(page.hasMore);
}

TEST_F(SceneListServiceTest, PagesByAvatarAndAlwaysMoveOn) {
    // 25 lists, newest first: 12 of a1, then 8 of a2, then 5 without an avatar.
    for (int i = 0; i < 25; ++i) {
        const char *avatar = i < 12 ? "a1" : i < 20 ? "a2" : nullptr;
        // l00 gets minute 100 and l24 minute 76, so the names run in the order the pages return
        // them.
        put(QStringLiteral("l%1").arg(i, 2, 10, QLatin1Char('0')), 100 - i, avatar ? Json{{"avatar_id", avatar}} : Json::object());
    }
    const auto first = test::runTask(service.getSceneListsPaginated(QStringLiteral("a1"), std::nullopt));
    EXPECT_EQ(first.items.size(), 10u);
    EXPECT_TRUE(first.hasMore);
    ASSERT_TRUE(first.lastDoc);
    // Twelve lists belong to a1 but a page holds ten. The cursor is then the last list kept, l09,
    // not the last document read; otherwise l10 and l11 would be skipped.
    EXPECT_EQ(first.lastDoc->id(), QStringLiteral("l09"));

    const auto second = test::runTask(service.getSceneListsPaginated(QStringLiteral("a1"), first.lastDoc));
    // After l09 come fifteen documents: l10 and l11 match, l12 to l19 belong to a2, and l20 to l24
    // have no avatar, which lets them through for whichever avatar is asked for here.
    EXPECT_EQ(ids(second), (QStringList{"l10", "l11", "l20", "l21", "l22", "l23", "l24"})) << "a2's lists are left out";
    EXPECT_TRUE(second.hasMore) << "fifteen documents came back";
    const auto third = test::runTask(service.getSceneListsPaginated(QStringLiteral("a1"), second.lastDoc));
    // The cursor now stands on l24, the oldest list, so nothing follows.
    EXPECT_TRUE(third.items.empty());
    EXPECT_FALSE(third.hasMore);

    // A page that keeps nothing (twenty lists of other avatars) still hands on the last
    // document it read, so the next page moves on instead of starting over.
    const auto none = test::runTask(service.getSceneListsPaginated(QStringLiteral("a3"), std::nullopt));
    EXPECT_TRUE(none.items.empty());
    EXPECT_TRUE(none.hasMore);
    ASSERT_TRUE(none.lastDoc);
    // A page read twenty documents, l00 to l19, all of them a1's or a2's.
    EXPECT_EQ(none.lastDoc->id(), QStringLiteral("l19"));
    const auto after = test::runTask(service.getSceneListsPaginated(QStringLiteral("a3"), none.lastDoc));
    EXPECT_EQ(ids(after), (QStringList{"l20", "l21", "l22", "l23", "l24"}));
}

TEST_F(SceneListServiceTest, DeleteArchivesTheListAndTheHistoryNoLongerShowsIt) {
    put(QStringLiteral("keep"), 10, Json{{"title", "Keep"}});
    put(QStringLiteral("gone"), 5, Json{{"title", "Gone"}, {"total_scenes", 3}});
    clock->advance(platform::Micros(86400LL * 1000000));
    test::runTask(service.deleteSceneList(QStringLiteral("gone")));

    // The document is still there after the delete; its status is what hides it from the listing
    // below.
    const Json stored = admin.read(QStringLiteral("users/u1/scene_lists/gone"))->toJson();
    EXPECT_EQ(stored["status"], "archived");
    EXPECT_EQ(stored["title"], "Gone") << "only the two fields are written";
    EXPECT_EQ(stored["total_scenes"], 3);
    const auto page = test::runTask(service.getSceneListsPaginated(std::nullopt, std::nullopt));
    EXPECT_EQ(ids(page), QStringList{QStringLiteral("keep")});

    // An id without a document is an error, not a silent success.
    EXPECT_ANY_THROW(test::runTask(service.deleteSceneList(QStringLiteral("missing"))));
    // Signed out, the two calls differ: reading gives an empty page, while deleting throws, so the
    // caller learns that nothing was archived.
    signOut();
    EXPECT_TRUE(test::runTask(service.getSceneListsPaginated(std::nullopt, std::nullopt)).items.empty());
    try {
        test::runTask(service.deleteSceneList(QStringLiteral("keep")));
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "User not authenticated");
    }
}

} // namespace
} // namespace qh
