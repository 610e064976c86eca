/*
 * Checks the controller behind the list of recorded takes against an in-memory key-value box and
 * real, empty files in a temporary home. The fixture writes one script and its takes as JSON into
 * the box; the controller reads them through a VideoTakesLibrary laid over a TeleprompterStore,
 * and is reloaded before its list is read. Tests then page, star, rename and delete, comparing the
 * controller's view with the store and with the files on disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "features/recordings/video_library_controller.h"
#include "platform/prefs/key_value_store.h"
#include "run_task.h"
#include "services/recordings/teleprompter_store.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;

namespace {

class VideoLibraryControllerTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the home has to exist before
    // anything asks for a path, and the box has to outlive the store that is given its address.
    TempHome home;
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test]")};
    TeleprompterStore store{&box};
    // Answers at once with no thumbnail, so the empty .mp4 files never need decoding.
    TakeThumbnails thumbs{[](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }};
    QString dir;
    void SetUp() override { dir = runTask(TeleprompterStore::takesDir()); }

    // `count` takes of one script "s", a minute apart, newest first; files for those with `here`.
    void putTakes(int count, const std::function<bool(int)> &here = [](int) { return true; }) {
        // Counting down puts the newest first: with 30 takes, t30 is stamped 09:30 and heads the
        // list, while t1 is stamped 09:01 and ends it.
        Json takes = Json::array();
        for (int i = count; i >= 1; --i) {
            const QString id = QStringLiteral("t%1").arg(i);
            takes.push_back({{"id", id.toStdString()},
                             {"filePath", (id + ".mp4").toStdString()},
                             {"createdAt", QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(60 * i).toString(Qt::ISODateWithMs).toStdString()},
                             {"sizeBytes", 1000},
                             {"durationMs", 65000}});
            if (here(i)) {
                QFile f(dir + "/" + id + ".mp4");
                // The file stays empty; the sizes the tests expect come from sizeBytes in the
                // JSON. A failed ASSERT leaves only this helper, not the test that called it.
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            }
        }
        Json scripts = Json::array({{{"id", "s"}, {"title", "Pitch"}, {"takes", takes}}});
        // Overwrites the whole value under the key, so a later call replaces the earlier takes
        // instead of adding to them.
        box.setString(TeleprompterStore::BoxKey, QString::fromStdString(scripts.dump()));
    }
    std::unique_ptr<VideoLibraryController> make() {
        auto c = std::make_unique<VideoLibraryController>(VideoTakesLibrary(&store), &thumbs);
        runTask(c->reload());
        return c;
    }
    static QStringList ids(const VideoLibraryController &c) {
        QStringList out;
        for (const VideoTakeEntry &e : c.visible()) out << e.take.id;
        return out;
    }
};

TEST_F(VideoLibraryControllerTest, PagesOfTwelveOnlyOfTakesWhoseFileIsHere) {
    struct Case {
        int takes;
        int missingEvery; // 0: none missing
        // The first number is what reload() shows, each later one what one more loadMore() shows.
        // The repeated 30 in the third case checks that asking past the end changes nothing.
        QList<int> shownAfterEachMore;
        int count;
    };
    // In the last case 15 takes less 3 without a file leave 12, exactly one page, so hasMore() has
    // to be false although the box still lists 15.
    const Case cases[] = {
        {0, 0, {0}, 0},
        {12, 0, {12}, 12},
        {30, 0, {12, 24, 30, 30}, 30},
        {15, 5, {12}, 12}, // t5, t10, t15 have no file
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.takes);
        // Files of the case before would make missing takes look present: t5.mp4 from the run of
        // 30 would spoil the last case. The wipe removes the directory itself and QFile does not
        // create one, hence the second takesDir().
        QDir(dir).removeRecursively();
        dir = runTask(TeleprompterStore::takesDir());
        TeleprompterStore fresh(&box);
        putTakes(k.takes, [&](int i) { return k.missingEvery == 0 || i % k.missingEvery != 0; });
        VideoLibraryController c(VideoTakesLibrary(&fresh), &thumbs);
        runTask(c.reload());
        EXPECT_FALSE(c.loading());
        EXPECT_EQ(c.count(), k.count);
        // Only takes with a file are summed: 12000 in the last case, not 15000.
        EXPECT_EQ(c.bytes(), qint64(k.count) * 1000);
        for (int i = 0; i < k.shownAfterEachMore.size(); ++i) {
            if (i > 0) c.loadMore();
            EXPECT_EQ(c.shown(), k.shownAfterEachMore[i]) << "after " << i << " more";
            EXPECT_EQ(c.hasMore(), c.shown() < k.count);
            EXPECT_FALSE(c.loadingMore());
        }
    }
}

TEST_F(VideoLibraryControllerTest, ActionsChangeTheStoreAndShowTheFirstPageAgain) {
    putTakes(30);
    auto c = make();
    EXPECT_EQ(ids(*c).front(), "t30") << "newest first";
    c->loadMore();
    ASSERT_EQ(c->shown(), 24);

    // Star a take of the second page: stored, and the tab is back to its first 12.
    const VideoTakeEntry second = c->visible()[15];
    runTask(c->toggleFavourite(second));
    EXPECT_TRUE(store.byId("s")->takes[15].favourite);
    EXPECT_EQ(c->shown(), 12);
    runTask(c->toggleFavourite(c->visible()[0]));
    runTask(c->toggleFavourite(c->visible()[0]));
    EXPECT_FALSE(store.byId("s")->takes[0].favourite) << "a second toggle takes the star away";

    // Rename: trimmed; blanks only change nothing; the title holds for every take of the script.
    runTask(c->rename(c->visible()[3], "  Launch day  "));
    EXPECT_EQ(store.byId("s")->title, "Launch day");
    runTask(c->rename(c->visible()[3], "   "));
    EXPECT_EQ(store.byId("s")->title, "Launch day");
    for (const VideoTakeEntry &e : c->visible()) EXPECT_EQ(e.scriptTitle, "Launch day");
    // An entry whose script the store does not know: renaming it must leave the one real script
    // alone.
    VideoTakeEntry orphan = c->visible()[0];
    orphan.scriptId = "nope";
    runTask(c->rename(orphan, "Other"));
    EXPECT_EQ(store.byId("s")->title, "Launch day");

    // Delete: the take, its file and its place in the list go.
    runTask(c->remove(c->visible()[0]));
    EXPECT_EQ(c->count(), 29);
    EXPECT_EQ(ids(*c).front(), "t29");
    EXPECT_FALSE(QFile::exists(dir + "/t30.mp4"));

    // A take whose file went away meanwhile is not playable and leaves the list on the reload.
    QFile::remove(dir + "/t29.mp4");
    // No reload comes between the removal and this question, so the answer has to come from the
    // disk and not from the loaded list.
    EXPECT_FALSE(c->playable("t29"));
    EXPECT_TRUE(c->playable("t28"));
}

TEST_F(VideoLibraryControllerTest, TilesAreGroupedByDayAndLabelledByTheirNumber) {
    putTakes(3);
    auto c = make();
    const QVariantList groups = c->groups();
    ASSERT_EQ(groups.size(), 1);
    const QVariantMap day = groups[0].toMap();
    EXPECT_EQ(day["key"], "2026-03-01");
    EXPECT_EQ(day["count"], 3);
    QStringList metas;
    // The meta text holds several parts joined by a dot; only the first, the take's label, is
    // compared.
    for (const QVariant &tile : day["entries"].toList()) metas << tile.toMap()["meta"].toString().section(" · ", 0, 0);
    // Numbers count from the oldest take, so they fall while the list runs newest first.
    EXPECT_EQ(metas, (QStringList{"Take 3 of 3", "Take 2 of 3", "Take 1 of 3"}));
    EXPECT_EQ(day["entries"].toList()[0].toMap()["duration"], "01:05");
    VideoTakeEntry only;
    only.takeNumber = 1;
    only.takeTotal = 1;
    EXPECT_EQ(VideoLibraryController::takeLabel(only), "Take 1");
    EXPECT_EQ(VideoLibraryController::renameNote(1), "Takes are named after their script, so this renames all 1 take of it.");
    EXPECT_EQ(VideoLibraryController::renameNote(3), "Takes are named after their script, so this renames all 3 takes of it.");
}

TEST(VideoLibrarySizes, FormatSizeByPowersOf1024) {
    // One decimal below 10 units, none from 10 on, and the choice is made before rounding: 10199 /
    // 1024 is 9.96 and prints as 10.0 KB, while 10240 is exactly 10 and prints as 10 KB. GB is the
    // largest unit, so 2 * 1024^4 bytes stay 2048 GB. Zero and negative sizes give a dash.
    const std::pair<qint64, const char *> cases[] = {
        {0, "—"},           {-5, "—"},          {512, "512 B"},          {1023, "1023 B"},
        {1024, "1.0 KB"},   {1536, "1.5 KB"},   {10199, "10.0 KB"},      {10240, "10 KB"},
        {734003200, "700 MB"}, {5368709120LL, "5.0 GB"}, {2199023255552LL, "2048 GB"},
    };
    for (const auto &[bytes, text] : cases) EXPECT_EQ(VideoLibraryController::formatSize(bytes), QString::fromUtf8(text)) << bytes;
}

} // namespace
