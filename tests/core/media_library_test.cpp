/*
 * Files finished media through MediaLibrary::saveRender and checks both the moved file and the
 * manifest that lists it. Tests write a scratch source, run the task to its end and then compare
 * the returned item, the folder or the JSON. The uid u/1 becomes the folder u-1, and file names
 * are made of a date stamp, a slug of the title and the extension. Files on disk and manifest
 * entries must stay in step, also when titles repeat or filings overlap.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "core/media_library.h"
#include "core/quarnhold_paths.h"
#include "platform/json.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "temp_home.h"

using qh::Json;
using qh::MediaItem;
using qh::MediaLibrary;
using qh::QuarnholdPaths;
using qh::SaveRenderOptions;
using qh::test::runTask;

namespace {

class MediaLibraryTest : public ::testing::Test {
protected:
    qh::platform::ManualClock clock;
    const QDateTime created{QDate(2024, 5, 1), QTime(21, 30, 7)};

    void SetUp() override {
        // The global clock points at a member of the fixture, so TearDown must take it away before
        // the fixture is destroyed.
        qh::platform::Clock::setCurrent(&clock);
    }
    void TearDown() override {
        qh::platform::Clock::setCurrent(nullptr);
    }

    // A source file in a scratch folder outside the product folder.
    QString source(const QString &name, const QByteArray &content = "movie-bytes") {
        const QString dir = qh::test::TempHome::current()->path() + "/scratch";
        QDir().mkpath(dir);
        QFile f(dir + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        // The file is closed by the destructor on return, which also writes out buffered bytes, so
        // saveRender sees the full content.
        return f.fileName();
    }
    std::optional<MediaItem> save(const QString &src, const QString &title, const QString &uid = "u/1",
                                  SaveRenderOptions options = {}) {
        return runTask(MediaLibrary::saveRender(created, src, "hyperframes", title, uid, options));
    }
    static QString renders() { return QuarnholdPaths::root() + "/quarnhold-projects/u-1/agent/renders"; }
    // Null stands for a manifest that cannot be opened, which the refusal test uses to show that
    // nothing was recorded.
    static Json manifest() {
        QFile f(QuarnholdPaths::root() + "/quarnhold-projects/u-1/agent/manifest.json");
        if (!f.open(QIODevice::ReadOnly)) return Json();
        return Json::parse(f.readAll().toStdString());
    }
};

} // namespace

TEST_F(MediaLibraryTest, FilesAMoveAndRecordsIt) {
    const QString src = source("out.mp4", "0123456789");
    SaveRenderOptions options;
    options.width = 1920;
    options.height = 1080;
    options.durationMs = 4500;
    options.prompt = "a sunset";
    const auto item = save(src, "  My Video!! ", "u/1", options);
    ASSERT_TRUE(item);
    const QString path = renders() + "/2024-05-01-2130-my-video.mp4";
    EXPECT_EQ(item->path, path);
    EXPECT_EQ(item->libraryPath, "quarnhold-projects/u-1/agent/renders/2024-05-01-2130-my-video.mp4");
    EXPECT_EQ(item->kind, "render");
    EXPECT_EQ(item->title, "  My Video!! ");
    EXPECT_EQ(item->bytes, 10);
    EXPECT_EQ(item->width, 1920);
    EXPECT_EQ(item->durationMs, 4500);
    EXPECT_FALSE(QFileInfo::exists(src));
    EXPECT_TRUE(QFileInfo(path).isFile());

    const Json expected = Json::parse(R"({"project":"agent","entries":[{
        "kind":"render","role":"my-video","label":"  My Video!! ","localPath":")" + path.toStdString() + R"(",
        "bytes":10,"mirroredAt":")" + qh::platform::text::isoLocal(clock.now()).toStdString() + R"(",
        "source":"agent","model":"hyperframes","width":1920,"height":1080,"durationMs":4500,"prompt":"a sunset"}]})");
    EXPECT_EQ(manifest().dump(), expected.dump());
    QFile written(QuarnholdPaths::root() + "/quarnhold-projects/u-1/agent/manifest.json");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(), expected.dump(2));
}

TEST_F(MediaLibraryTest, NamesFromTitleAndExtension) {
    struct Case { const char *title; const char *extension; const char *kind; const char *file; };
    // A title with nothing left after slugging takes the name render; the extension loses its dots
    // and capitals, and one made of dots alone becomes mp4. The kind picks the folder.
    const Case cases[] = {
        {"!!!", "mp4", "render", "renders/2024-05-01-2130-render.mp4"},
        {"Clip", ".MOV", "render", "renders/2024-05-01-2130-clip.mov"},
        {"Clip", "...", "video", "videos/2024-05-01-2130-clip.mp4"},
        {"Theme", "Mp3", "music", "music/2024-05-01-2130-theme.mp3"},
    };
    for (const Case &c : cases) {
        SaveRenderOptions options;
        options.extension = c.extension;
        options.kind = c.kind;
        // saveRender moves its source away, so x is written anew for each case.
        const auto item = save(source("x"), c.title, "u/1", options);
        ASSERT_TRUE(item) << c.title;
        EXPECT_EQ(item->path, QuarnholdPaths::root() + "/quarnhold-projects/u-1/agent/" + c.file);
    }
    const Json entry = manifest()["entries"][0];
    // The fallback name render is for the file alone; the entry keeps the empty slug as its role
    // and the raw title as its label.
    EXPECT_EQ(entry["role"], "");
    EXPECT_EQ(entry["label"], "!!!");

    const auto longTitle = save(source("y"), QString(250, 'a'));
    ASSERT_TRUE(longTitle);
    const Json last = manifest()["entries"].back();
    EXPECT_EQ(last["label"].get<std::string>().size(), 200u);
    EXPECT_EQ(last["role"].get<std::string>(), std::string(64, 'a'));
}

TEST_F(MediaLibraryTest, RefusalsGiveNothingAndLeaveTheSource) {
    const QString src = source("keep.mp4");
    EXPECT_FALSE(save(src, "t", ""));
    SaveRenderOptions gif;
    gif.kind = "gif";
    EXPECT_FALSE(save(src, "t", "u/1", gif));
    // The file gone.mp4 does exist; the added suffix makes a path that doesn't.
    EXPECT_FALSE(save(source("gone.mp4") + ".missing", "t"));
    EXPECT_TRUE(QFileInfo::exists(src));
    EXPECT_TRUE(manifest().is_null());
}

TEST_F(MediaLibraryTest, TheSameTitleTwiceKeepsBothRenders) {
    const auto first = save(source("a.mp4", "first"), "Trailer");
    const auto second = save(source("b.mp4", "second!"), "Trailer");
    const auto third = save(source("c.mp4", "third"), "Trailer");
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(QFileInfo(first->path).fileName(), "2024-05-01-2130-trailer.mp4");
    // Same minute and same slug, so the second and third names get -2 and -3, and the first file
    // keeps its bytes.
    EXPECT_EQ(QFileInfo(second->path).fileName(), "2024-05-01-2130-trailer-2.mp4");
    EXPECT_EQ(QFileInfo(third->path).fileName(), "2024-05-01-2130-trailer-3.mp4");
    QFile f(first->path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "first");
    EXPECT_EQ(second->bytes, 7);
    EXPECT_EQ(manifest()["entries"].size(), 3u);
}

TEST_F(MediaLibraryTest, RefilingAFileInPlaceKeepsOneEntry) {
    const auto first = save(source("a.mp4", "first"), "Trailer");
    ASSERT_TRUE(first);
    // The source already lies at the path its title leads to, so it takes no -2, and its manifest
    // entry is replaced by path instead of being added again.
    const auto again = save(first->path, "Trailer");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->path, first->path);
    EXPECT_TRUE(QFileInfo::exists(first->path));
    EXPECT_EQ(manifest()["entries"].size(), 1u);
}

TEST_F(MediaLibraryTest, ConcurrentFilingsLoseNoEntry) {
    std::vector<QCoro::Task<std::optional<MediaItem>>> tasks;
    // All six tasks are made before the first is waited for, so the filings can overlap. Odd
    // numbers share the title Same and must still end at three different paths, or the set would
    // hold fewer than six.
    for (int i = 0; i < 6; ++i)
        tasks.push_back(MediaLibrary::saveRender(created, source(QString("s%1.mp4").arg(i)), "export",
                                              i % 2 ? "Same" : QString("Clip %1").arg(i), "u/1"));
    QSet<QString> paths;
    for (auto &task : tasks) {
        const auto item = runTask(std::move(task));
        ASSERT_TRUE(item);
        paths.insert(item->path);
    }
    EXPECT_EQ(paths.size(), 6);
    const Json entries = manifest()["entries"];
    ASSERT_EQ(entries.size(), 6u);
    for (const Json &e : entries) EXPECT_TRUE(paths.contains(QString::fromStdString(e["localPath"].get<std::string>())));
}

TEST_F(MediaLibraryTest, ExistingManifestIsKeptOrReplacedWhenDamaged) {
    const QString root = QuarnholdPaths::agentProjectRoot("u/1");
    // The path is worked out beforehand so that the old entry below matches the one this save will
    // write.
    const QString path = renders() + "/2024-05-01-2130-a.mp4";
    {
        QFile f(root + "/manifest.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"project":"mine","note":{"x":1},"entries":[7,{"localPath":"/elsewhere"},{"localPath":")" +
                path.toUtf8() + R"(","old":true}]})");
    }
    ASSERT_TRUE(save(source("a"), "A"));
    Json m = manifest();
    EXPECT_EQ(m["project"], "mine");
    EXPECT_EQ(m["note"], Json({{"x", 1}}));
    ASSERT_EQ(m["entries"].size(), 3u);
    // Entries of another shape, such as the bare 7, are carried over untouched; the entry with the
    // same path is replaced whole, so its old flag is gone and the count stays at three.
    EXPECT_EQ(m["entries"][0], 7);
    EXPECT_EQ(m["entries"][2]["localPath"], path.toStdString());
    EXPECT_FALSE(m["entries"][2].contains("old"));

    // Broken JSON, entries of the wrong type and a list at the top each make saveRender start a
    // new manifest, with the project agent and a single entry.
    for (const char *damaged : {"{not json", R"({"entries":{}})", "[1]"}) {
        QFile f(root + "/manifest.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
        // Closing here writes the buffer out before saveRender reads the file.
        f.close();
        ASSERT_TRUE(save(source("b"), "B"));
        m = manifest();
        EXPECT_EQ(m["project"], "agent") << damaged;
        EXPECT_EQ(m["entries"].size(), 1u) << damaged;
    }
}
