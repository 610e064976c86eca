// A new person's first loops in Videos, through the real application: from an empty home folder
// they sign up and publish four short loops on this computer, the newest made to a song, open
// Videos from the rail, play a tile of the first row in the vertical feed, swipe to the next and
// back, play the newest from the hero, like it, leave a comment, open its sound chip (the music
// library, playing the song), come back to the feed through the rail and go back to the videos
// home; in the other brightness they come back and reply to the comment.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "assistive.h"
#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_reference.h"
#include "run_task.h"
#include <QClipboard>
#include <QGuiApplication>
#include "services/theme/app_theme_service.h"
#include "services/publishing/video_publishing_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

bool ffmpeg(const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// Publishes a loop the way the post creator does once a clip is made.
QString publish(const QString &folder, const QString &name, const QString &scene, const QString &colour) {
    const QString clip = folder + u'/' + name + QStringLiteral(".mp4");
    const QString thumb = folder + u'/' + name + QStringLiteral(".jpg");
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", QStringLiteral("color=c=%1:size=180x320:rate=15:duration=3").arg(colour), "-f", "lavfi",
                        "-i", "sine=frequency=440:duration=3", "-shortest", "-pix_fmt", "yuv420p", clip}));
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", QStringLiteral("color=c=%1:size=360x640").arg(colour), "-frames:v", "1", thumb}));
    VideoPublishingService service;
    return runTask(service.publishLoop(scene, scene, thumb, clip), 60s);
}

TEST(VideosWalk, ANewPersonPlaysLikesAndCommentsOnLoops) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("videos.walk@example.com"));
    if (HasFatalFailure()) return;

    const QString folder = TempHome::current()->path() + QStringLiteral("/clips");
    QDir().mkpath(folder);
    // Two older loops first, so the home's first row holds two tiles to swipe between.
    ASSERT_FALSE(publish(folder, QStringLiteral("harbour"), QStringLiteral("Rain on the harbour"), QStringLiteral("gray")).isEmpty());
    ASSERT_FALSE(publish(folder, QStringLiteral("hills"), QStringLiteral("Fog in the hills"), QStringLiteral("teal")).isEmpty());
    const QString first = publish(folder, QStringLiteral("sunrise"), QStringLiteral("Sunrise over the bay"), QStringLiteral("orange"));
    const QString second = publish(folder, QStringLiteral("night"), QStringLiteral("City lights at night"), QStringLiteral("navy"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    // The newer loop was made to a song: its soundtrack is a sound file on this computer.
    const QString song = folder + QStringLiteral("/night-drive.m4a");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=4", "-c:a", "aac", song}));
    {
        platform::cloud::CloudDb *db = AppCloud::db();
        ASSERT_TRUE(db);
        const platform::cloud::CloudMap audio = platform::cloud::CloudMap::fromJson(
            Json{{"audioUrl", toStd(song)}, {"audioTitle", "Night drive &amp; rain"}, {"audioArtist", "The Walkers"}});
        runTask(db->doc(QStringLiteral("videos/") + second).set(audio, {.merge = true}));
    }

    walk.click("railItem_6");
    ASSERT_TRUE(walk.wait("videosHomeScreen"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("City lights at night"); }, 40s)) << walk.screen().toStdString();
    walk.shot("v01-videos-home");

    // "Info": the hero loop's whole description in a sheet.
    walk.click("videosHeroInfo");
    ASSERT_TRUE(walk.waitFor([&] { QQuickItem *s = walk.find("videosInfoSheet"); return s && s->isVisible(); }));
    EXPECT_TRUE(walk.showsText("City lights at night")) << walk.screen().toStdString();
    walk.shot("v01b-videos-info");
    walk.click("videosInfoClose");
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("videosInfoSheet"); }));
    // By the keyboard with a screen reader: a dialog named by its title that reads the
    // description, holds Tab, and gives the keyboard back to Info on Escape.
    {
        QAccessible::setActive(true);
        Assistive tree(app.window);
        checkPopupFrom(walk, tree, [&] { return Assistive::focus(tree.wait(QAccessible::Button, QStringLiteral("Info"), 10s)); },
                       {.what = "the hero's description", .inside = [&] {
                            const auto dialogs = tree.all([](QAccessibleInterface *node) {
                                return node->role() == QAccessible::Dialog && !node->text(QAccessible::Name).isEmpty() &&
                                       node->text(QAccessible::Description).contains(QStringLiteral("City lights at night"));
                            });
                            EXPECT_FALSE(dialogs.isEmpty()) << "the sheet is no named dialog that reads the description:\n" << tree.tree().toStdString();
                        }});
        if (HasFatalFailure()) return;
    }

    // A tile of the first row plays in the feed, with that row's loops after it to swipe to.
    walk.scrollTo(walk.wait(QStringLiteral("videoTile_") + first));
    walk.click(QStringLiteral("videoTile_") + first);
    ASSERT_TRUE(walk.wait("reelsFeedScreen"));
    ASSERT_TRUE(walk.wait("reelPage_0"));
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *page = walk.find("reelPage_0");
        return page && page->property("usable").toBool();
    }, 40s)) << "the tile's loop never became ready\n" << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Sunrise over the bay")) << walk.screen().toStdString();
    // The portrait clip is shown whole in the wide desktop frame, not cropped to its width.
    // The drawn rectangle follows the first frames' size, which a loaded machine reports late:
    // wait for the portrait shape rather than reading it once.
    QQuickItem *video = nullptr;
    QRectF shown;
    EXPECT_TRUE(walk.waitFor([&] {
        video = walk.find("reelVideo", walk.find("reelPage_0"));
        if (!video || video->property("sourceRect").toRectF().width() <= 0) return false;
        shown = video->property("contentRect").toRectF();
        return shown.width() < shown.height();
    }, 30s)) << "drawn " << shown.width() << "x" << shown.height();
    ASSERT_TRUE(video);
    EXPECT_TRUE(QRectF(0, 0, video->width(), video->height()).adjusted(-1, -1, 1, 1).contains(shown)) << shown.width() << "x" << shown.height();
    walk.shot("v02-feed-playing");

    // Share: the sheet offers the link; Copy Link puts the loop's own link on the clipboard.
    walk.click(walk.find("reelShare", walk.find("reelPage_0")));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Share Loop") && walk.showsText("Share via..."); }));
    walk.shot("v02a-share-sheet");
    walk.click("reelShare_copy");
    ASSERT_TRUE(walk.waitFor([&] { return !walk.showsText("Share Loop"); }));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith("/video/" + first)) << QGuiApplication::clipboard()->text().toStdString();

    // Swipe up to the next loop (a drag over the page, as a finger would), and back.
    const auto swipe = [&](int direction) {
        QQuickItem *pager = walk.find("reelsPager");
        ASSERT_TRUE(pager);
        const QPoint at = pager->mapToScene(QPointF(pager->width() / 2, pager->height() / 2)).toPoint();
        QTest::mousePress(app.window, Qt::LeftButton, {}, at);
        for (int i = 1; i <= 16; ++i) {
            QTest::mouseMove(app.window, at + QPoint(0, direction * 20 * i));
            QTest::qWait(10);
        }
        QTest::mouseRelease(app.window, Qt::LeftButton, {}, at + QPoint(0, direction * 320));
    };
    const auto pagerAt = [&](int index) {
        QQuickItem *pager = walk.find("reelsPager");
        return pager && pager->property("currentIndex").toInt() == index && !pager->property("moving").toBool();
    };
    swipe(-1);
    ASSERT_TRUE(walk.waitFor([&] { return pagerAt(1); }, 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *page = walk.find("reelPage_1");
        return page && page->property("usable").toBool() && walk.showsText("Fog in the hills");
    }, 40s)) << "the next loop never played\n" << walk.screen().toStdString();
    walk.shot("v02b-feed-swiped");
    swipe(1);
    ASSERT_TRUE(walk.waitFor([&] { return pagerAt(0); }, 20s)) << walk.screen().toStdString();

    // Back home; the hero's "Play" opens the whole grid at the newest loop.
    walk.click("reelsBack");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("reelsFeedScreen") == nullptr && walk.find("videosHomeScreen"); }, 20s))
        << walk.screen().toStdString();
    walk.click("videosHeroPlay");
    ASSERT_TRUE(walk.wait("reelsFeedScreen"));
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *page = walk.find("reelPage_0");
        return page && page->property("usable").toBool() && walk.showsText("City lights at night");
    }, 40s)) << walk.screen().toStdString();

    // Like: the heart fills and the count goes up at once, and stays after the write.
    QQuickItem *page = walk.find("reelPage_0");
    ASSERT_TRUE(page);
    const QString before = page->property("likesText").toString();
    // What a reader meets on an action of the column: its name stays as its state and its
    // count change (a renamed control is not spoken); the count is its description.
    const auto action = [&](const char *name) { return Assistive::spoken(walk.find(name, walk.find("reelPage_0"))); };
    EXPECT_EQ(action("reelLike"), QStringLiteral("Like|0|off"));
    EXPECT_EQ(action("reelComment"), QStringLiteral("Comments|0"));
    walk.click(walk.find("reelLike", page));
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *p = walk.find("reelPage_0");
        return p && p->property("isLiked").toBool();
    }, 10s));
    EXPECT_EQ(before, "0");
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("reelPage_0")->property("likesText").toString() == "1"; }, 10s));
    EXPECT_EQ(action("reelLike"), QStringLiteral("Like|1|on"));
    walk.shot("v03-liked");

    // Comment.
    walk.click(walk.find("reelComment", walk.find("reelPage_0")));
    ASSERT_TRUE(walk.wait("reelCommentField"));
    walk.type("reelCommentField", "Lovely colours");
    walk.click("reelCommentSend");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Lovely colours"); }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("reelPage_0") && walk.find("reelPage_0")->property("commentsText").toString() == "1"; }, 10s));
    EXPECT_EQ(action("reelComment"), QStringLiteral("Comments|1"));
    walk.shot("v04-comment");

    // Close the sheet. The sound chip names the song; it pauses the loop and opens the music
    // library playing the song, then the rail's Videos brings the person back.
    walk.click("reelCommentsClose");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("reelCommentsSheet") == nullptr; })) << "the sheet is shut";
    ASSERT_TRUE(walk.showsText("Night drive & rain")) << walk.screen().toStdString();
    walk.shot("v04b-sound-chip");
    walk.click(walk.find("reelSoundChip", walk.find("reelPage_0")));
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("desktopMusicView") != nullptr; }, 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Night drive & rain"); }, 20s)) << "the song plays\n"
                                                                                         << walk.screen().toStdString();
    walk.shot("v04c-sound-music");
    // The song is stopped from the player bar before going back.
    walk.click("nowPlayingBarClose");
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *bar = walk.find("desktopNowPlayingBar");
        return bar == nullptr || bar->height() <= 0;
    }, 10s)) << walk.screen().toStdString();
    // Videos kept its feed where the person left it; from there, back to the videos home.
    walk.click("railItem_6");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("reelPage_0", walk.find("reelsFeedScreen")) != nullptr; }, 20s))
        << walk.screen().toStdString();
    walk.click("reelsBack");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("reelsFeedScreen") == nullptr && walk.find("videosHomeScreen"); }, 20s))
        << walk.screen().toStdString();
    walk.shot("v05-back-home");

    // The other brightness, chosen in Settings; the home and the feed follow it.
    AppThemeService &theme = AppThemeService::fromRegistry();
    const bool wasLight = theme.isLightMode();
    walk.click("railItem_16");
    ASSERT_TRUE(walk.wait("settingsView")) << walk.screen().toStdString();
    walk.scrollTo(walk.wait(wasLight ? "brightnessChip_dark" : "brightnessChip_light"));
    walk.click(wasLight ? "brightnessChip_dark" : "brightnessChip_light");
    ASSERT_TRUE(walk.waitFor([&] { return theme.isLightMode() != wasLight; }));
    walk.click("railItem_6");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("City lights at night"); }, 20s)) << walk.screen().toStdString();
    walk.shot("v06-home-other-brightness");
    walk.click("videosHeroPlay");
    ASSERT_TRUE(walk.wait("reelsFeedScreen"));
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *page = walk.find("reelPage_0");
        return page && page->property("usable").toBool();
    }, 40s)) << walk.screen().toStdString();
    EXPECT_EQ(walk.find("reelPage_0")->property("likesText").toString(), "1") << "the like shows wherever the loop shows";
    EXPECT_EQ(walk.find("reelPage_0")->property("commentsText").toString(), "1");
    walk.shot("v07-feed-other-brightness");

    // The comments again on this second visit: the first comment is there; reply to it.
    walk.click(walk.find("reelComment", walk.find("reelPage_0")));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Lovely colours"); }, 20s)) << walk.screen().toStdString();
    walk.click("reelCommentReply");
    ASSERT_TRUE(walk.wait("reelReplyBar"));
    EXPECT_TRUE(walk.showsText("Replying to ")) << walk.screen().toStdString();
    walk.type("reelCommentField", "Thanks");
    walk.click("reelCommentSend");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("View 1 reply"); }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("reelReplyBar") == nullptr; })) << "a posted reply leaves reply mode";
    walk.click(walk.findPrefix("reelRepliesToggle_"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Hide replies") && walk.showsText("Thanks"); }, 10s))
        << walk.screen().toStdString();
    walk.shot("v08-comments-reply");
    walk.click("reelCommentsClose");

    // A loop published while the person is elsewhere is on the home when they come back.
    walk.click("reelsBack");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("reelsFeedScreen") == nullptr && walk.find("videosHomeScreen"); }, 20s));
    walk.click("railItem_16");
    ASSERT_TRUE(walk.wait("settingsView"));
    ASSERT_FALSE(publish(folder, QStringLiteral("lake"), QStringLiteral("Stars over the lake"), QStringLiteral("purple")).isEmpty());
    walk.click("railItem_6");
    EXPECT_TRUE(walk.waitFor([&] { return walk.showsText("Stars over the lake"); }, 20s)) << walk.screen().toStdString();
}

} // namespace
