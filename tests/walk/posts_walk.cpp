// A new person's first thread of posts, through the real application: from an empty home folder
// they sign up, open the post creator, write a two-post thread, have the second post rewritten
// by their model endpoint, save it, add a picture and a video file, save again, reopen the list
// from the history sheet and publish it after reviewing it; the thread is then on the feed and
// its video among the loops.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QQuickItem>

#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "fake_model_provider.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/os/pickers.h"
#include "platform/registry/navigator.h"
#include "services/theme/app_theme_service.h"
#include "run_task.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

const char *kRewritten = "Then a warm coffee by the water.";

// The endpoint analyses the onboarding's words, and rewrites a post when asked to.
class PostsModel {
public:
    explicit PostsModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) {
            const bool rewrite = QString::fromUtf8(request.body).contains(QStringLiteral("You rewrite one post"));
            if (rewrite) ++rewrites;
            const Json content = rewrite ? Json{{"text", kRewritten}}
                                         : Json{{"title", "A quiet start"},
                                                {"analysis", "You gave the morning room."},
                                                {"chakras", steadyChakras()},
                                                {"keywords", {"lake"}},
                                                {"emotions", {"calm"}}};
            return FakeReply::jsonValue(200, Json{{"choices", {{{"index", 0},
                                                                 {"message", {{"role", "assistant"}, {"content", content.dump()}}},
                                                                 {"finish_reason", "stop"}}}}});
        });
    }
    int rewrites = 0;
};

void shotBothLooks(Walk &walk, const QString &name) {
    walk.shot(name);
    AppThemeService &look = AppThemeService::fromRegistry();
    const int was = look.brightnessModeIndex();
    look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
    walk.shot(name + QStringLiteral("-other-brightness"));
    look.setBrightnessModeIndex(was);
}

// The file dialog: a video when videos are asked for, else the picture.
class MediaPicker : public platform::Pickers {
public:
    QString picture, video;
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest request) override {
        std::optional<QString> chosen = request.nameFilters.join(' ').contains(QLatin1String("*.mp4")) ? video : picture;
        co_return chosen;
    }
};

QString fieldText(Walk &walk, const QString &name) {
    QQuickItem *field = walk.find(name);
    return field ? field->property("text").toString() : QString();
}

TEST(PostsWalk, AThreadWrittenRewrittenAndPublishedToTheFeed) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    ConfiguredModelEndpoint endpoint;
    PostsModel model(endpoint.provider());
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("posts.walk@example.com"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(walk.wait("desktopJournalView"));

    // The side menu's "Post" opens this route; the desktop has no feed composer bar yet.
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/post-creator")), QStringLiteral("[walk]"));
    ASSERT_TRUE(walk.wait("journalPostCreatorScreen"));
    ASSERT_TRUE(walk.wait("post_text_0")) << "one empty post once the avatar is known";
    EXPECT_FALSE(walk.find("removePost")) << "the only post cannot be removed";
    walk.type("post_text_0", "Morning swim at the lake #lake");
    walk.click("addPostButton");
    ASSERT_TRUE(walk.wait("post_text_1"));
    walk.type("post_text_1", "then coffee");
    shotBothLooks(walk, "p01-thread");
    // Only shown items are found: nothing turns on the creator while nothing runs.
    EXPECT_EQ(walk.find("themedBackgroundField", walk.find("journalPostCreatorScreen")), nullptr);

    // The second post, rewritten by the model.
    QQuickItem *second = walk.find("post_1");
    ASSERT_TRUE(second);
    walk.click(walk.find("rewritePost", second));
    ASSERT_TRUE(walk.waitFor([&] { return fieldText(walk, "post_text_1") == QLatin1String(kRewritten); }, 60s))
        << walk.screen().toStdString();
    EXPECT_EQ(model.rewrites, 1);
    EXPECT_EQ(fieldText(walk, "post_text_0"), "Morning swim at the lake #lake") << "the other post is untouched";
    shotBothLooks(walk, "p02-rewritten");

    // "Clear all posts" asks first; Cancel keeps the thread.
    walk.click("clearAllPosts");
    auto asking = [&] {
        QQuickItem *confirm = walk.find("clearAllConfirm");
        return confirm && shown(confirm);
    };
    ASSERT_TRUE(walk.waitFor(asking, 10s));
    shotBothLooks(walk, "p02b-clear-asks");
    walk.click("clearAllCancel");
    ASSERT_TRUE(walk.waitFor([&] { return !asking(); }, 10s));
    EXPECT_EQ(fieldText(walk, "post_text_1"), QLatin1String(kRewritten));

    // "Post History" lists the person's stored lists: none yet for a new person.
    walk.click("postHistoryButton");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("No post lists found"); }, 20s)) << walk.screen().toStdString();
    shotBothLooks(walk, "p02c-history-empty");
    walk.click("postHistoryScrim");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("postHistorySheet") == nullptr; }, 10s));

    // "Save draft" makes the thread the person's first list.
    platform::cloud::CloudDb *db = AppCloud::db();
    ASSERT_TRUE(db);
    const QString uid = SignedInUser::uid();
    const QString lists = QStringLiteral("users/%1/post_lists").arg(uid);
    walk.click(walk.find("savePostDraft", walk.find("post_0")));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Posts saved!"); }, 30s)) << walk.screen().toStdString();
    {
        const auto stored = runTask(db->collection(lists).get());
        ASSERT_EQ(stored.docs().size(), 1);
        const Json list = platform::cloud::toJson(stored.docs().front().data(), {.plain = true});
        EXPECT_EQ(list["title"], "Morning swim at the lake #lake");
        EXPECT_EQ(list["total_posts"], 2);
    }
    // The toast lies over the second post's chips until it goes.
    ASSERT_TRUE(walk.waitFor([&] { return !walk.showsText("Posts saved!"); }, 15s));

    // A picture for the first post and a video file for the second, through the add-media sheet.
    MediaPicker picker;
    picker.picture = TempHome::current()->path() + QStringLiteral("/Pictures/lake.png");
    picker.video = TempHome::current()->path() + QStringLiteral("/Videos/lake.mov");
    QDir().mkpath(QFileInfo(picker.picture).absolutePath());
    QDir().mkpath(QFileInfo(picker.video).absolutePath());
    QImage lake(1600, 1000, QImage::Format_RGB32);
    lake.fill(QColor(0x3A, 0x86, 0xC8));
    ASSERT_TRUE(lake.save(picker.picture));
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x2E8B57:s=640x360:d=1",
                                           "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mov", picker.video}),
              0);
    platform::Pickers::setCurrent(&picker);
    struct PutBack {
        ~PutBack() { platform::Pickers::setCurrent(nullptr); }
    } putBack;

    walk.click(walk.find("mediaChip", walk.find("post_0")));
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("addMediaSheet") != nullptr; }, 10s));
    ASSERT_TRUE(walk.showsText("Add Media to Post 1"));
    shotBothLooks(walk, "p02d-add-media");
    walk.click("addMediaUploadImage");
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *image = walk.find("postImage_0", walk.find("post_0"));
        return image != nullptr;
    }, 30s)) << walk.screen().toStdString();

    // The list is open, so the picture goes up and is stored at once (its tile is then redrawn).
    ASSERT_TRUE(walk.waitFor([&] { return runTask(db->collectionGroup(QStringLiteral("images")).get()).docs().size() == 1; }, 30s));

    // The picture's detail sheet: tagged as a reference for AI pictures, with a few words.
    walk.clickFound([&] { return walk.find("postImage_0", walk.find("post_0")); }, "postImage_0");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("imageDetailSheet") != nullptr; }, 10s)) << walk.screen().toStdString();
    walk.click("imageTag_context");
    walk.type("imageDescriptionField", "The lake at dawn");
    shotBothLooks(walk, "p02d2-image-detail");
    // Dragged down by its handle, the sheet closes and keeps what was chosen.
    {
        QQuickItem *handle = walk.find("imageDetailDragHandle");
        ASSERT_TRUE(handle);
        const QPoint at = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
        QTest::mousePress(app.window, Qt::LeftButton, {}, at);
        for (int i = 1; i <= 20; ++i) {
            QTest::mouseMove(app.window, at + QPoint(0, 30 * i));
            QTest::qWait(10);
        }
        QTest::mouseRelease(app.window, Qt::LeftButton, {}, at + QPoint(0, 600));
    }
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("imageDetailSheet") == nullptr; }, 10s));
    EXPECT_TRUE(walk.showsText("Reference")) << "the tag's badge on the picture";

    walk.scrollTo(walk.find("mediaChip", walk.find("post_1")));
    walk.click(walk.find("mediaChip", walk.find("post_1")));
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("addMediaSheet") != nullptr; }, 10s));
    walk.click("addMediaVideo");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("addVideoDialog") != nullptr; }, 10s));
    shotBothLooks(walk, "p02e-add-video");
    walk.click("addVideoUpload");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Video attached to post!"); }, 60s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("postVideo_0", walk.find("post_1")) != nullptr; }, 10s))
        << walk.screen().toStdString();
    shotBothLooks(walk, "p02f-media");
    ASSERT_TRUE(walk.waitFor([&] { return !walk.showsText("Video attached to post!"); }, 15s));

    // The video plays over the whole window from its tile, and closes again.
    walk.scrollTo(walk.find("postVideo_0", walk.find("post_1")));
    walk.click(walk.find("playPostVideo", walk.find("postVideo_0", walk.find("post_1"))));
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *player = walk.find("videoPlayerView");
        return player && player->isVisible();
    }, 30s)) << walk.screen().toStdString();
    shotBothLooks(walk, "p02f2-video-player");
    walk.click("postVideoPlayerClose");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("postVideoPlayerClose") == nullptr; }, 10s));

    // Saved again, then the thread is cleared and reopened from the history sheet.
    walk.scrollTo(walk.find("savePostDraft", walk.find("post_1")));
    walk.click(walk.find("savePostDraft", walk.find("post_1")));
    ASSERT_TRUE(walk.waitFor([&] {
        const auto videos = runTask(db->collectionGroup(QStringLiteral("videos")).get());
        return videos.docs().size() == 1;
    }, 30s));
    walk.click("newPostListButton");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("post_1") == nullptr && fieldText(walk, "post_text_0").isEmpty(); }, 10s));
    walk.click("postHistoryButton");
    ASSERT_TRUE(walk.wait("postHistoryRow_0", 20s)) << walk.screen().toStdString();
    shotBothLooks(walk, "p02g-history");
    // The sheet's handle drags it taller, never past 90 % of the screen.
    {
        QQuickItem *handle = walk.find("postHistoryDragHandle");
        ASSERT_TRUE(handle);
        QQuickItem *panel = handle->parentItem();
        const qreal opened = panel->height();
        QPoint at = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
        QTest::mousePress(app.window, Qt::LeftButton, {}, at);
        for (int i = 1; i <= 20; ++i) {
            QTest::mouseMove(app.window, at - QPoint(0, 30 * i));
            QTest::qWait(10);
        }
        QTest::mouseRelease(app.window, Qt::LeftButton, {}, at - QPoint(0, 600));
        EXPECT_GT(panel->height(), opened + 100) << "dragged up";
        EXPECT_LE(panel->height(), panel->parentItem()->height() * 0.9 + 1) << "at most 90 %";
    }
    walk.click("postHistoryRow_0");
    ASSERT_TRUE(walk.waitFor([&] { return fieldText(walk, "post_text_1") == QLatin1String(kRewritten); }, 30s))
        << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("postHistorySheet") == nullptr; }, 10s));
    EXPECT_EQ(fieldText(walk, "post_text_0"), "Morning swim at the lake #lake");
    ASSERT_TRUE(walk.find("postImage_0", walk.find("post_0"))) << "the picture came back with the list";
    ASSERT_TRUE(walk.find("postVideo_0", walk.find("post_1"))) << "and the video";
    shotBothLooks(walk, "p02h-reopened");

    // Review is on for a new person: the publish dialog shows the thread first.
    walk.click("creatorPublishButton");
    ASSERT_TRUE(walk.wait("publishDialog", 20s)) << walk.screen().toStdString();
    shotBothLooks(walk, "p03-review");
    // The toast lies over the dialog's buttons until it goes.
    ASSERT_TRUE(walk.waitFor([&] { return !walk.showsText("Publish started…"); }, 15s));
    walk.click("publishButton");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("publishDialog") == nullptr; }, 10s)) << walk.screen().toStdString();
    // The video goes up as a loop before the picture post.
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Published to Quarnhold"); }, 90s)) << walk.screen().toStdString();
    shotBothLooks(walk, "p04-published");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("journalPostCreatorScreen") == nullptr; }, 10s))
        << "the creator leaves after a publish";

    // On the feed: the video as a loop, and the picture post as the feed reads it.
    const auto loops = runTask(db->collection(QStringLiteral("videos")).get());
    ASSERT_EQ(loops.docs().size(), 1) << "the video is a loop";
    const auto posts = runTask(db->collection(QStringLiteral("quarn_feed_posts")).get());
    ASSERT_EQ(posts.docs().size(), 3) << "the loop's post, then the thread's two posts";
    bool pictured = false, following = false, loop = false;
    for (const auto &doc : posts.docs()) {
        const Json post = platform::cloud::toJson(doc.data(), {.plain = true});
        EXPECT_EQ(post["status"], "published");
        const std::string content = post["content"];
        EXPECT_EQ(content.find("---"), std::string::npos) << "no separator line on the feed: " << content;
        if (post["contentType"] == "loop") {
            loop = true;
            EXPECT_EQ(content, std::string("Morning swim at the lake #lake\n\n") + kRewritten);
        } else if (post["contentType"] == "mixed") {
            pictured = true;
            EXPECT_EQ(content, "Morning swim at the lake #lake");
            EXPECT_EQ(post["hashtags"], Json({"lake"}));
            ASSERT_EQ(post["mediaItems"].size(), 1u);
            EXPECT_EQ(post["mediaItems"][0]["type"], "image");
            EXPECT_EQ(post["extra"]["threadIndex"], 0);
        } else {
            following = true;
            EXPECT_EQ(content, kRewritten);
            EXPECT_EQ(post["extra"]["threadIndex"], 1);
        }
    }
    EXPECT_TRUE(loop && pictured && following) << "the loop, the thread's opening post with the picture, its second post";
}

} // namespace
