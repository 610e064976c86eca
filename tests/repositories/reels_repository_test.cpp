/*
 * Runs ReelsRepository against documents seeded through admin and HTTP replies scripted on server.
 * The fixture signs in u1, registers a home controller and replaces the video backend factory, so
 * a load goes from the recommendations reply through the document lookups to the feed and its
 * players without real media. Tests finish asynchronous calls with runTask and pass delays with
 * advance or a manual clock. The documents l1 to l4 exist before each test body, which overwrites
 * or adds to them before loading.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QUrlQuery>
#include "base/api/home_controller_port.h"
#include "platform/json_fields.h"
#include "platform/media/video_backend.h"
#include "platform/media/video_player_handle.h"
#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "fake_reply.h"
#include "repositories/reels_repository.h"
#include "services/videos/video_cache_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

// Supplies the avatar whose id, me-avatar, ends up in the path of the recommendations request.
class FixedHome : public HomeControllerPort {
public:
    std::optional<Json> avatar = Json{{"id", "me-avatar"}, {"name", "Me"}};
    bool hasCurrentAvatar() const override { return true; }
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override {
        // The task hands out a copy, so a caller that changes its result leaves avatar as it was.
        std::optional<Json> copy = avatar;
        co_return copy;
    }
    QString getCombinedUserId() const override { return {}; }
    QCoro::Task<bool> setCurrentAvatar(Json) override { co_return false; }
};

// A player that is ready as soon as it is asked to prepare.
class ReadyBackend : public VideoBackend {
public:
    explicit ReadyBackend(QString source) : source(std::move(source)) {}
    // Emits from inside the call, so a listener connected after initialize returns misses the
    // signal.
    void initialize() override { emit initialized(); }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    void setLooping(bool l) override { looping = l; }
    void setVideoSink(QVideoSink *) override {}
    void seekTo(qint64) override {}
    bool isPlaying() const override { return playing; }
    qint64 positionMs() const override { return 0; }
    qint64 durationMs() const override { return 1000; }
    double aspectRatio() const override { return 0.5625; }
    QString source;
    bool playing = false;
    bool looping = true;
};

// One entry of a recommendations reply. It carries no avatar id and no like count, so a feed that
// shows them must have read them from the documents.
Json loop(const QString &id, const QString &creator = QStringLiteral("u2")) {
    return Json{{"video_id", id.toStdString()}, {"creator_id", creator.toStdString()},
                {"video_url", ("https://v/" + id + ".mp4").toStdString()}, {"thumbnail_url", "https://v/t.jpg"},
                {"scene_text", ("Scene " + id).toStdString()}, {"match_score", 80}};
}

// total is independent of the number of loops, so a reply can announce more videos than it sends.
Json reply(const std::vector<Json> &loops, int total) {
    Json videos = Json::array();
    for (const Json &l : loops) videos.push_back(l);
    return Json{{"videos", videos}, {"total_count", total}, {"recommendation_type", "vector"}, {"user_profile_used", true}};
}

// Keeps order and duplicates, so comparing the result also checks the sequence of the feed.
QStringList idsOf(const QList<Json> &items) {
    QStringList out;
    for (const Json &i : items) out << json::string(i, "id");
    return out;
}

class ReelsRepositoryTest : public test::SignedInCloudTest {
protected:
    std::shared_ptr<FixedHome> home = std::make_shared<FixedHome>();
    std::unique_ptr<VideoCacheService> cache;
    // Observes the backends without owning them: each belongs to whoever receives the factory's
    // unique_ptr, and its QPointer turns null once it is destroyed.
    QList<QPointer<ReadyBackend>> players;
    ReelsRepositoryTest() {
        signIn(QStringLiteral("u1"));
        platform::Registry::instance().put<HomeControllerPort>(home);
        cache = std::make_unique<VideoCacheService>(test::TempHome::current()->path() + QStringLiteral("/video_cache"));
        VideoBackend::setFactoryForTesting([this](bool, const QString &source) {
            auto b = std::make_unique<ReadyBackend>(source);
            // Recorded before the unique_ptr is returned, because b is empty afterwards.
            players << b.get();
            return b;
        });
        // Avatar a2 belongs to u2, the default creator in loop. User u3 reaches the same avatar
        // only through currentAvatar, which gives a loop by u3 its fallback.
        admin.set("avatars/a2", CloudMap{{"name", "Ann"}, {"imageUrl", "https://i/ann.png"}, {"userId", "u2"}});
        admin.set("users/u3", CloudMap{{"currentAvatar", CloudMap{{"id", "a2"}}}});
        // All four share the creation time 1000, so newest-first gives no particular order among
        // them and tests of the fallback compare counts, not ids.
        for (const char *id : {"l1", "l2", "l3", "l4"})
            admin.set(QStringLiteral("videos/") + id, CloudMap{{"avatarId", "a2"}, {"likeCount", CloudValue(2)}, {"videoUrl", "https://v/x.mp4"},
                                                               {"createdAt", CloudValue(platform::Timestamp::fromMillis(1000))}});
    }
    // The installed factory captures this and is not tied to the fixture's lifetime. Left in
    // place, it would append to a destroyed players list when a later test makes a player.
    ~ReelsRepositoryTest() override { VideoBackend::setFactoryForTesting({}); }
    // Each call gives a repository with its own feed and pool over the same documents and cache.
    // It receives a raw cache pointer, so it must not outlive the fixture; a test's local
    // repositories are destroyed before the fixture's members.
    std::shared_ptr<ReelsRepository> make() {
        auto repo = std::make_shared<ReelsRepository>();
        repo->setVideoCache(cache.get());
        return repo;
    }
};

TEST_F(ReelsRepositoryTest, FirstLoadKeepsOnlyLoopsThePersonMaySeeWithTheirDetails) {
    // Of the seven loops sent, l1 and l6 remain: l2 is deleted, l3 has the count 3.0, l5 belongs
    // to a private avatar of u9, the second l1 is a duplicate and missing has no document.
    admin.set("videos/l2", CloudMap{{"avatarId", "a2"}, {"isDeleted", true}});
    admin.set("videos/l3", CloudMap{{"avatarId", "a2"}, {"likeCount", CloudValue(3.0)}});  // a count that is not an integer
    admin.set("videos/l5", CloudMap{{"avatarId", "priv"}});
    admin.set("avatars/priv", CloudMap{{"userId", "u9"}, {"profileSettings", CloudMap{{"privateProfile", true}}}});
    admin.set("videos/l6", CloudMap{});  // no avatar: the creator's current one
    // The like is stored under the signed-in person's uid; this document is what makes is_liked
    // true for l1.
    admin.set("videos/l1/likes/u1", CloudMap{{"userId", "u1"}});
    server.on("GET", "/videos/recommendations/{avatarId}")
        .replyJson(200, reply({loop("l1"), loop("l2"), loop("l3"), loop("l5"), loop("l6", "u3"), loop("l1"), loop("missing")}, 20));

    auto repo = make();
    const QList<Json> feed = test::runTask(repo->getVideos());
    EXPECT_EQ(idsOf(feed), (QStringList{"l1", "l6"}));
    const Json &first = feed[0];
    EXPECT_EQ(first["creator"]["name"], "Ann");
    EXPECT_EQ(first["creator"]["avatarId"], "a2");
    EXPECT_EQ(first["creator"]["id"], "u2") << "the creator's account, not the avatar";
    // The reply has no likes, so this 2 is the likeCount seeded in the document.
    EXPECT_EQ(first["engagement"]["likes"], 2);
    EXPECT_EQ(first["is_liked"], true);
    // The reply's match_score of 80 becomes 0.8, a share of one instead of a percentage.
    EXPECT_DOUBLE_EQ(first["similarity_score"].get<double>(), 0.8);
    EXPECT_EQ(first["title"], first["scene_text"]);
    EXPECT_EQ(feed[1]["creator"]["avatarId"], "a2") << "found through the creator's current avatar";
    EXPECT_TRUE(repo->hasMore()) << "2 of 20";
    EXPECT_EQ(repo->feedVersion(), 1);

    const auto sent = server.requestsTo("GET", "/videos/recommendations/{avatarId}");
    ASSERT_EQ(sent.size(), 1);
    // The path carries the avatar id from FixedHome, not the uid u1.
    EXPECT_EQ(sent[0].path, "/videos/recommendations/me-avatar");
    EXPECT_EQ(sent[0].query.queryItemValue("limit"), "10");
    EXPECT_FALSE(sent[0].query.hasQueryItem("exclude_ids")) << "nothing seen yet";
}

// The start-up's prefetch keeps the list and makes no player: the media framework would start
// on the app's thread for a feed no screen shows. A feed screen's own load prepares its head,
// also when it joins a prefetch already running.
TEST_F(ReelsRepositoryTest, APrefetchKeepsTheListAndAScreensLoadPreparesTheHead) {
    // The head is prepared once its clip is downloaded: the clips come from this computer, as a
    // name looked up outside takes as long as the resolver likes under the manual clock.
    server.on("GET", "/clips/{name}").reply(200, QByteArray(4096, 'v'));
    const auto served = [&](const QString &id) {
        Json l = loop(id);
        l["video_url"] = server.url(QStringLiteral("/clips/") + id + QStringLiteral(".mp4")).toString().toStdString();
        return l;
    };
    server.on("GET", "/videos/recommendations/{avatarId}").replyJson(200, reply({served("l1"), served("l3")}, 2));
    auto repo = make();
    test::runTask(repo->prefetchVideos());
    EXPECT_EQ(idsOf(repo->videos()), (QStringList{"l1", "l3"}));
    EXPECT_EQ(repo->feedVersion(), 1);
    // The result is ignored on purpose: the wait only gives an unwanted player up to 300 ms to
    // appear before the count is checked.
    test::waitUntil([&] { return repo->controllerCount() > 0; }, std::chrono::milliseconds(300));
    EXPECT_EQ(repo->controllerCount(), 0) << "no player for a prefetch";

    ASSERT_EQ(test::runTask(repo->getVideos()).size(), 2);
    EXPECT_TRUE(test::waitUntil([&] { return repo->controllerIndices().contains(0); })) << "the screen's load prepares the head";

    auto joined = make();
    // A QCoro task starts running when called, so the prefetch is already under way when getVideos
    // comes in. The task is kept and finished below, so it does not outlast the test.
    auto prefetching = joined->prefetchVideos();
    const QList<Json> shown = test::runTask(joined->getVideos());
    test::runTask(std::move(prefetching));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(test::waitUntil([&] { return joined->controllerIndices().contains(0); })) << "joined a running prefetch";
}

// The videos home's tiles: the document's own picture before the reply's, a signed storage
// address kept without its signature, and a loop with no picture at all left out.
TEST_F(ReelsRepositoryTest, TheHomeGridTakesTheDocumentsPictureWithoutItsSignature) {
    // The stored address has blanks around it and a query behind it. The grid must show it without
    // either, ending in l1.jpg.
    admin.set("videos/l1", CloudMap{{"avatarId", "a2"}, {"thumbnailUrl", " https://storage.googleapis.com/b/l1.jpg?GoogleAccessId=x&Signature=y "}});
    admin.set("videos/l2", CloudMap{{"avatarId", "a2"}});
    admin.set("videos/l3", CloudMap{{"avatarId", "a2"}});
    Json bare = loop("l3");
    // Blanks alone count as no picture, and the document of l3 has none to offer, so l3 drops out
    // of the grid.
    bare["thumbnail_url"] = "  ";
    QList<LoopItem> items;
    for (const Json &j : {loop("l1"), loop("l2"), bare}) items << LoopItem::fromJson(j);
    auto repo = make();
    const QList<Json> grid = test::runTask(repo->_processLoopItems(items, {.skipKnown = false, .preferDocumentThumbnail = true}));
    ASSERT_EQ(idsOf(grid), (QStringList{"l1", "l2"}));
    EXPECT_EQ(grid[0]["thumbnail_url"], "https://storage.googleapis.com/b/l1.jpg");
    EXPECT_EQ(grid[1]["thumbnail_url"], "https://v/t.jpg") << "no picture of its own: the reply's";
}

TEST_F(ReelsRepositoryTest, ExcludedIdsCannotAddParametersToTheRequest) {
    // Unencoded, the slash would add a path segment, the ampersand would start a second limit
    // parameter and the hash would turn the rest into a fragment.
    const QString path = VideoRecommendationService::requestPath(QStringLiteral("a/b"), 10, 5,
                                                                 {QStringLiteral("x&limit=999"), QStringLiteral("y#z")});
    const QUrl url(QStringLiteral("http://h") + path);
    // Asked for in encoded form, since a decoded path would read a/b whether or not the slash had
    // been escaped.
    EXPECT_EQ(url.path(QUrl::FullyEncoded), "/videos/recommendations/a%2Fb");
    const QUrlQuery query(url);
    // An unescaped ampersand inside the ids would make this four.
    EXPECT_EQ(query.queryItems().size(), 3);
    EXPECT_EQ(query.queryItemValue("limit"), "10");
    EXPECT_EQ(query.queryItemValue("exclude_ids", QUrl::FullyDecoded), "x&limit=999,y#z");
}

TEST_F(ReelsRepositoryTest, AFailedOrMalformedReplyFallsBackToTheNewestVideos) {
    struct Case {
        const char *name;
        int status;
        QByteArray body;
    };
    // The first case fails by its status. The other two answer 200, but a total of 1.5 or a
    // missing type makes the whole reply unusable, so their empty videos list must not be taken
    // for an empty feed.
    const Case cases[] = {
        {"unavailable", 503, "{}"},
        {"total not an integer", 200, R"({"videos":[],"total_count":1.5,"recommendation_type":"x","user_profile_used":true})"},
        {"type missing", 200, R"({"videos":[],"total_count":1,"user_profile_used":true})"},
    };
    // The route is registered once and captures this pointer by reference, so reassigning it in
    // the loop changes what the next request is answered.
    const Case *current = &cases[0];
    server.on("GET", "/videos/recommendations/{avatarId}").handle([&current](const test::RecordedRequest &) {
        return test::FakeReply::json(current->status, current->body);
    });
    for (const Case &c : cases) {
        current = &c;
        // A new repository per case, so the videos loaded by one case cannot satisfy the next.
        auto repo = make();
        const QList<Json> feed = test::runTask(repo->getVideos());
        EXPECT_EQ(feed.size(), 4) << c.name;
        EXPECT_FALSE(repo->hasMore()) << c.name << ": fewer than 10 documents";
    }
}

TEST_F(ReelsRepositoryTest, AHungRecommendationsCallGivesUpAfterThirtySecondsAndLaterLoadsStillWork) {
    platform::ScopedManualClock clock;
    // The replies are used in order: the first request is never answered, the second gets l1 and
    // l4.
    server.on("GET", "/videos/recommendations/{avatarId}")
        .reply(test::FakeReply::never())
        .replyJson(200, reply({loop("l1"), loop("l4")}, 2));
    auto repo = make();
    std::optional<QList<Json>> first;
    // Repository and slot are parameters because a coroutine keeps its parameters in its own
    // frame, while captures stay in the lambda object. Both are references, so they must outlive
    // the task.
    auto drive = [](ReelsRepository &r, std::optional<QList<Json>> &slot) -> QCoro::Task<> { slot = co_await r.getVideos(); };
    auto loading = drive(*repo, first);
    // The clock may move only once the request has arrived; otherwise the advance could pass
    // before the call's time limit is running.
    ASSERT_TRUE(server.waitForRequest("GET", "/videos/recommendations/{avatarId}"));
    // At 29,999 ms the load must still be waiting; the single millisecond added below completes
    // the 30,000.
    clock->advance(std::chrono::milliseconds(29'999));
    EXPECT_FALSE(test::waitUntil([&] { return first.has_value(); }, std::chrono::milliseconds(300)));
    EXPECT_TRUE(repo->isLoading());
    clock->advance(std::chrono::milliseconds(1));
    test::runTask(std::move(loading));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 4) << "the newest videos stand in once the call is given up";
    EXPECT_FALSE(repo->isLoading());

    repo->clearCache();
    const QList<Json> again = test::runTask(repo->getVideos());
    EXPECT_EQ(idsOf(again), (QStringList{"l1", "l4"})) << "a later load is not held by the hung one";
}

TEST_F(ReelsRepositoryTest, ALoadRunningWhenThePersonSignsOutLeavesTheFeedEmpty) {
    server.on("GET", "/videos/recommendations/{avatarId}").replyJson(200, reply({loop("l1"), loop("l4")}, 2));
    auto repo = make();
    auto loading = repo->getVideos();  // runs up to the request
    // Clearing the cache stands for the sign-out here; the account itself stays signed in.
    repo->clearCache();
    // The interrupted load is run to its end, so its reply has had every chance to land before the
    // list is checked.
    test::runTask(std::move(loading));
    EXPECT_TRUE(repo->videos().isEmpty()) << "the previous person's loops never land";
    EXPECT_FALSE(repo->isLoading());
}

TEST_F(ReelsRepositoryTest, ALinksLoopIdNamesOneDocumentOrTheOrdinaryFeedOpens) {
    // Appended to videos/, the id l1/likes/secret would be the path of this existing document with
    // a video address. An id containing slashes must therefore not be looked up as it stands.
    admin.set("videos/l1/likes/secret", CloudMap{{"userId", "u9"}, {"videoUrl", "https://v/evil.mp4"}});
    server.on("GET", "/videos/recommendations/{avatarId}").replyJson(200, reply({loop("l4")}, 1));
    auto repo = make();
    const QList<Json> feed = test::runTask(repo->getVideosWithTarget(QStringLiteral("l1/likes/secret")));
    EXPECT_EQ(idsOf(feed), QStringList{"l4"}) << "the ordinary feed, not the nested document";

    auto target = make();
    const QList<Json> opened = test::runTask(target->getVideosWithTarget(QStringLiteral("l2")));
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_EQ(json::string(opened[0], "id"), "l2");
    // The requested loop comes from its document, not from a scored reply. It gets the full score
    // and stands ahead of the feed's l4.
    EXPECT_DOUBLE_EQ(opened[0]["similarity_score"].get<double>(), 1.0);
    EXPECT_EQ(idsOf(opened), (QStringList{"l2", "l4"}));
}

TEST_F(ReelsRepositoryTest, ThePoolKeepsThreePlayersEitherSideOfTheLastPrepared) {
    QList<Json> items;
    // Indices 0 to 15 have an address, 16 is the silent entry with an empty one, and 17 lies past
    // the end.
    for (int i = 0; i < 16; ++i)
        items << Json{{"id", QStringLiteral("p%1").arg(i).toStdString()}, {"video_url", QStringLiteral("https://v/%1.mp4").arg(i).toStdString()}};
    items << Json{{"id", "silent"}, {"video_url", ""}};
    auto repo = make();
    repo->setVideos(items, 0);
    const ReelsRepository::Player six = test::runTask(repo->getController(6));
    const ReelsRepository::Player seven = test::runTask(repo->getController(7));
    const ReelsRepository::Player ten = test::runTask(repo->getController(10));
    ASSERT_TRUE(ReelsRepository::isControllerUsable(ten));
    EXPECT_FALSE(ten->isDisposed());
    EXPECT_EQ(ten->source(), "https://v/10.mp4") << "streams while the cache has no copy";
    // Preparing 10 keeps the indices 7 to 13, so 7 survives exactly on the edge while 6 is
    // dropped.
    QList<int> kept = repo->controllerIndices();
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (QList<int>{7, 10})) << "6 went when 10 was prepared";
    EXPECT_TRUE(six->isDisposed());
    // The window moves to 10 to 16, which drops 7 and still holds 10.
    ASSERT_TRUE(test::runTask(repo->getController(13)));
    EXPECT_TRUE(seven->isDisposed()) << "the window follows the last prepared index";
    EXPECT_EQ(test::runTask(repo->getController(10)), ten) << "one player per index";
    EXPECT_FALSE(test::runTask(repo->getController(16))) << "no address, no player";
    EXPECT_FALSE(test::runTask(repo->getController(17))) << "past the end";
    // Players 10 and 13 are left; the two refused requests added none.
    EXPECT_EQ(repo->controllerCount(), 2);

    // The hand-back slot outlives disposing the pool; disposed handles stay safe to ask.
    repo->returnedController = ten;
    // Held by its own pointer, so the handle can still be questioned after the pool has let go of
    // it.
    const ReelsRepository::Player thirteen = repo->getControllerSync(13);
    repo->disposeAllControllers();
    EXPECT_TRUE(thirteen->isDisposed());
    EXPECT_FALSE(ReelsRepository::isControllerUsable(thirteen));
    // On a disposed handle this only has to return without touching a backend.
    thirteen->play();
    EXPECT_EQ(repo->returnedController, ten);
}

TEST_F(ReelsRepositoryTest, InstallingAPlaylistKeepsTheGivenPlayerAndDisposesTheRestLater) {
    QList<Json> items;
    for (int i = 0; i < 5; ++i)
        items << Json{{"id", QStringLiteral("p%1").arg(i).toStdString()}, {"video_url", QStringLiteral("https://v/%1.mp4").arg(i).toStdString()}};
    auto repo = make();
    repo->setVideos(items, 0);
    const auto two = test::runTask(repo->getController(2));
    const auto three = test::runTask(repo->getController(3));
    // Item 3 of the old list is item 0 of the new one, so its player is passed along and filed
    // under index 0 instead of being made again.
    repo->setVideos({items[3], items[4]}, 0, three);
    EXPECT_EQ(repo->getControllerSync(0), three);
    EXPECT_TRUE(repo->isCustomPlaylist());
    EXPECT_FALSE(two->isDisposed()) << "not before 150 ms";
    // Time passes only through this call, which is why the player at 2 could be seen alive just
    // before it.
    advance(std::chrono::milliseconds(150));
    EXPECT_TRUE(two->isDisposed());
    EXPECT_FALSE(three->isDisposed());

    repo->setVideos({}, 0);
    EXPECT_FALSE(repo->hasMore());
}

TEST_F(ReelsRepositoryTest, TheSavedIndexIsWrittenAfterThePersonStops) {
    auto repo = make();
    // Both saves fall within one pause, so only the later index, 7, is written. lastIndex changes
    // at once, while the stored preference stays empty until 700 ms have passed.
    repo->saveState(4, 1200);
    repo->saveState(7, 300);
    EXPECT_EQ(repo->lastIndex(), 7);
    EXPECT_FALSE(platform::prefs::Prefs::instance().getInt(ReelsRepository::LastIndexKey).has_value());
    advance(std::chrono::milliseconds(700));
    EXPECT_EQ(platform::prefs::Prefs::instance().getInt(ReelsRepository::LastIndexKey), 7);
    auto fresh = make();
    // A new repository learns the saved index from init, which reads the preference.
    test::runTask(fresh->init());
    EXPECT_EQ(fresh->lastIndex(), 7);
    // Clearing removes the stored index too, not just the one in memory.
    fresh->clearCache();
    EXPECT_FALSE(platform::prefs::Prefs::instance().getInt(ReelsRepository::LastIndexKey).has_value());
}

} // namespace
} // namespace qh
