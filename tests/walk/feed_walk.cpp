// The feed from an empty home folder, through the real application: a new person signs up,
// another person's published post is already on this computer's server, and the new person
// opens Feed from the rail, sees the post and likes it (the server keeps the like), blocks its
// author from the post's menu, unblocks them in Settings and sees the post again. On the way it
// follows the author from their profile and opens the profile's three tabs, and at the end it
// opens its own profile from the rail. The author's photo post pages sideways, and their video
// post plays full screen on the card's own player and comes back to the card.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QTest>
#include <QUrl>

#include "assistive.h"
#include "cloud_admin.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/time/timestamp.h"
#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;

namespace {

bool feedFfmpeg(const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// A picture of two colours, as a person's photo would be.
QString picture(const QString &path, const QColor &top, const QColor &bottom) {
    QImage img(640, 640, QImage::Format_RGB32);
    QPainter painter(&img);
    QLinearGradient g(0, 0, 0, 640);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    painter.fillRect(img.rect(), g);
    painter.end();
    img.save(path);
    return QUrl::fromLocalFile(path).toString();
}

// A person's finger swiping the item sideways to the left, as on a carousel.
void swipeLeft(QQuickWindow *window, QQuickItem *item) {
    const QPoint from = item->mapToScene(QPointF(item->width() * 0.8, item->height() / 2)).toPoint();
    const int step = int(item->width() * 0.6 / 12);
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 12; ++i) QTest::mouseMove(window, from - QPoint(step * i, 0), 16);
    QTest::mouseRelease(window, Qt::LeftButton, {}, from - QPoint(step * 12, 0), 16);
}

TEST(FeedWalk, ANewPersonLikesAnotherPersonsPostBlocksAndUnblocksTheAuthor) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("feed.walk@example.com"));
    if (HasFatalFailure()) return;

    // Another person's avatar and published post, as the server keeps them.
    CloudAdmin admin(platform::cloud::CloudProject::instance()->db());
    admin.set("avatars/rainAv", {{"userId", "rain-person"}, {"name", "Rain"}, {"isPublic", true},
                                 {"imageUrl", "https://example.invalid/rain.png"}, {"description", "Walks by the river, rain or shine."}});
    admin.set("quarn_feed_posts/walkPost1",
              {{"userId", "rain-person"}, {"avatarId", "rainAv"}, {"avatarName", "Rain"}, {"avatarImageUrl", "https://example.invalid/rain.png"},
               {"content", "Walked to the river in the rain."},
               {"createdAt", platform::Timestamp::fromDateTime(QDateTime::currentDateTimeUtc().addSecs(-3 * 3600))}, {"likes", 0},
               {"commentCount", 0}, {"status", "published"}, {"mediaItems", CloudArray()}});

    // The author's song and loop, for their profile's tabs.
    admin.set("music/rainSong", {{"avatarId", "rainAv"}, {"userId", "rain-person"}, {"title", "Rain on the river"},
                                 {"musicUrl", "https://example.invalid/rain.mp3"}, {"viewCount", 1500}, {"likeCount", 12},
                                 {"createdAt", platform::Timestamp::fromDateTime(QDateTime::currentDateTimeUtc().addSecs(-7200))}});
    admin.set("videos/rainLoop", {{"avatarId", "rainAv"}, {"userId", "rain-person"}, {"title", "River loop"},
                                  {"videoUrl", "https://example.invalid/rain.mp4"}, {"viewCount", 42}, {"likeCount", 3},
                                  {"createdAt", platform::Timestamp::fromDateTime(QDateTime::currentDateTimeUtc().addSecs(-3600))}});

    // The author's photo post of three pictures and video post, older than the text post.
    const QString media = TempHome::current()->path() + QStringLiteral("/walk_media");
    QDir().mkpath(media);
    CloudArray photos;
    const QColor colours[][2] = {{"#ff9a3c", "#5b2a86"}, {"#0e7490", "#a5f3fc"}, {"#14532d", "#e2e8f0"}};
    for (int i = 0; i < 3; ++i)
        photos.push_back(CloudMap{{"type", "image"}, {"url", picture(media + QStringLiteral("/river%1.png").arg(i), colours[i][0], colours[i][1])}});
    admin.set("quarn_feed_posts/walkPhotos",
              {{"userId", "rain-person"}, {"avatarId", "rainAv"}, {"avatarName", "Rain"}, {"avatarImageUrl", "https://example.invalid/rain.png"},
               {"content", "Three views of the river."},
               {"createdAt", platform::Timestamp::fromDateTime(QDateTime::currentDateTimeUtc().addSecs(-4 * 3600))}, {"likes", 0},
               {"commentCount", 0}, {"status", "published"}, {"mediaItems", photos}});
    const QString clip = media + QStringLiteral("/river.mp4");
    const QString poster = media + QStringLiteral("/river.jpg");
    ASSERT_TRUE(feedFfmpeg({"-f", "lavfi", "-i", "testsrc2=duration=20:size=320x180:rate=15", "-f", "lavfi", "-i",
                        "sine=frequency=330:duration=20", "-shortest", "-pix_fmt", "yuv420p", clip}));
    ASSERT_TRUE(feedFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180", "-frames:v", "1", poster}));
    admin.set("quarn_feed_posts/walkVideo",
              {{"userId", "rain-person"}, {"avatarId", "rainAv"}, {"avatarName", "Rain"}, {"avatarImageUrl", "https://example.invalid/rain.png"},
               {"content", "The river after the rain."}, {"contentType", "video"},
               {"createdAt", platform::Timestamp::fromDateTime(QDateTime::currentDateTimeUtc().addSecs(-5 * 3600))}, {"likes", 0},
               {"commentCount", 0}, {"status", "published"},
               {"mediaItems", CloudArray{CloudMap{{"type", "video"}, {"url", QUrl::fromLocalFile(clip).toString()},
                                                  {"thumbnailUrl", QUrl::fromLocalFile(poster).toString()}}}}});

    walk.click("railItem_7");
    ASSERT_TRUE(walk.wait("desktopFeedView")) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("feedPost_walkPost1") != nullptr; }, 30s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Walked to the river in the rain."));
    EXPECT_TRUE(walk.showsText(" · 3h"));
    QTest::qWait(300);
    walk.shot("feed01-post");

    QQuickItem *card = walk.find("feedPost_walkPost1");
    walk.click(walk.find("feedPostLike", card));
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("feedPostLike", card)->property("count").toString() == "1"; }, 10s));
    ASSERT_TRUE(walk.waitFor([&] {
        const auto post = admin.read("quarn_feed_posts/walkPost1");
        return post && post->value("likes").toInt() == 1;
    }, 20s)) << "the server keeps the like";
    QTest::qWait(300);
    walk.shot("feed02-liked");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        QTest::qWait(300);
        walk.shot("feed02-liked-other-brightness");
        look.setBrightnessModeIndex(was);
    }

    // The post's own page: no replies yet, then the person's reply, kept by the server.
    walk.click(walk.find("feedPostComments", card));
    ASSERT_TRUE(walk.wait("journalEntryDetailView", 10s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("No replies yet"); }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Walked to the river in the rain."));
    EXPECT_TRUE(walk.showsText("<b>1</b> Like")) << "the like made on the card";
    walk.type("commentInput", QStringLiteral("Lovely, I walked there too."));
    walk.click("commentSend");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Lovely, I walked there too."); }, 30s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] {
        const auto post = admin.read("quarn_feed_posts/walkPost1");
        return post && post->value("commentCount").toInt() == 1;
    }, 20s)) << "the server counts the reply";
    // Sharing puts the post's text on the clipboard, its subject in the rich form, and counts.
    walk.click("postAction_share");
    ASSERT_TRUE(walk.waitFor([&] {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return data && data->text().startsWith("Check out this post by ") && data->text().endsWith("/p/walkPost1");
    }, 10s)) << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->html().contains("<b>A post by "))
        << QGuiApplication::clipboard()->mimeData()->html().toStdString();
    ASSERT_TRUE(walk.waitFor([&] {
        const auto post = admin.read("quarn_feed_posts/walkPost1");
        return post && post->value("shareCount").toInt() == 1;
    }, 20s)) << "the server counts the share";
    QTest::qWait(300);
    walk.shot("feed03-post-page");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        QTest::qWait(300);
        walk.shot("feed03-post-page-other-brightness");
        look.setBrightnessModeIndex(was);
    }

    // The author's profile from the post page: follow, then the three tabs.
    walk.click("postAuthorName");
    ASSERT_TRUE(walk.wait("profileScreen", 10s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("profileFollow") != nullptr && walk.showsText("Rain"); }, 20s))
        << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("feedPost_walkPost1", walk.find("profilePostsTab")) != nullptr; }, 20s))
        << "the author's post on the Posts tab";
    // A reader meets Follow as one toggle that turns, its name kept while its label says
    // "Following" (a renamed control is not spoken).
    QAccessible::setActive(true);
    const auto follow = [&](const char *name) { return Assistive::spoken(walk.find(name)); };
    EXPECT_EQ(follow("profileFollow"), QStringLiteral("Follow|off"));
    walk.click("profileFollow");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("profileUnfollow") != nullptr; }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Following")) << walk.screen().toStdString();
    EXPECT_EQ(follow("profileUnfollow"), QStringLiteral("Follow|on"));
    ASSERT_TRUE(walk.waitFor([&] {
        const auto avatar = admin.read("avatars/rainAv");
        return avatar && avatar->value("followersCount").toInt() == 1;
    }, 20s)) << "the server counts the follower";
    QTest::qWait(300);
    walk.shot("feed06-profile-posts");
    walk.click("profileTab_Music");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("profileSong_rainSong") != nullptr; }, 20s)) << walk.screen().toStdString();
    QTest::qWait(300);
    walk.shot("feed07-profile-music");
    walk.click("profileTab_Videos");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("profileVideoTile_rainLoop") != nullptr; }, 20s)) << walk.screen().toStdString();
    QTest::qWait(300);
    walk.shot("feed08-profile-videos");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        QTest::qWait(300);
        walk.shot("feed08-profile-videos-other-brightness");
        walk.click("profileTab_Posts");
        QTest::qWait(300);
        walk.shot("feed06-profile-posts-other-brightness");
        look.setBrightnessModeIndex(was);
    }
    walk.click("profileBack");
    ASSERT_TRUE(walk.wait("journalEntryDetailView", 10s)) << walk.screen().toStdString();

    walk.click("postBack");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("feedPost_walkPost1") != nullptr; }, 10s)) << walk.screen().toStdString();
    card = walk.find("feedPost_walkPost1");

    // The photo post pages sideways: its counter and dots follow.
    QQuickItem *photoCard = walk.find("feedPost_walkPhotos");
    ASSERT_TRUE(photoCard) << walk.screen().toStdString();
    walk.scrollTo(walk.find("feedMediaCarousel", photoCard));
    EXPECT_EQ(walk.find("feedMediaCounterText", photoCard)->property("text").toString(), "1/3");
    swipeLeft(app.window, walk.find("feedMediaPages", photoCard));
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("feedMediaCounterText", photoCard)->property("text").toString() == "2/3"; }, 10s))
        << "the carousel never paged";
    QTest::qWait(400);
    EXPECT_EQ(walk.find("feedMediaDot_1", photoCard)->width(), 8) << "the current dot is the large one";
    walk.shot("feed10-carousel");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        QTest::qWait(300);
        walk.shot("feed10-carousel-other-brightness");
        look.setBrightnessModeIndex(was);
    }

    // The video post previews silently in view; a tap plays it on full screen, and back in the
    // feed the card takes the same player where the screen left it.
    QQuickItem *videoCard = walk.find("feedPost_walkVideo");
    ASSERT_TRUE(videoCard) << walk.screen().toStdString();
    walk.scrollTo(walk.find("feedVideoThumbnail", videoCard));
    QObject *preview = walk.find("feedVideoThumbnail", videoCard)->property("player").value<QObject *>();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(walk.waitFor([&] { return preview->property("ready").toBool(); }, 40s)) << "the preview never became ready";
    EXPECT_TRUE(preview->property("muted").toBool()) << "previews are silent";
    QTest::qWait(600);
    walk.shot("feed11-video-preview");
    // Where the list was: the video screen must bring the person back to it, not to the top.
    const auto listOffset = [&] {
        QQuickItem *list = walk.find("feedList");
        return list ? list->property("contentY").toReal() - list->property("originY").toReal() : -1.0;
    };
    const qreal offsetBefore = listOffset();
    ASSERT_GT(offsetBefore, 100) << "the video card should sit below the top of the list";
    walk.click(walk.find("feedVideoOutput", videoCard));
    ASSERT_TRUE(walk.wait("feedVideoPlayerScreen", 10s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *page = walk.find("reelPage_0");
        return page && page->property("usable").toBool();
    }, 40s)) << "the video screen never played\n" << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("The river after the rain."));
    QTest::qWait(1500);
    walk.shot("feed12-video-screen");
    walk.click("reelsBack");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("feedVideoPlayerScreen") == nullptr; }, 10s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("feedPost_walkVideo") != nullptr; }, 10s)) << walk.screen().toStdString();
    videoCard = walk.find("feedPost_walkVideo");
    preview = walk.find("feedVideoThumbnail", videoCard)->property("player").value<QObject *>();
    ASSERT_TRUE(walk.waitFor([&] { return !preview->property("handedOff").toBool() && preview->property("ready").toBool(); }, 20s))
        << "the card did not take its player back";
    EXPECT_TRUE(walk.waitFor([&] { return qAbs(listOffset() - offsetBefore) < 2; }, 5s))
        << "the list left its place: " << listOffset() << " instead of " << offsetBefore;
    QTest::qWait(400);
    walk.shot("feed13-video-back");
    card = walk.find("feedPost_walkPost1");
    walk.scrollTo(card);

    // Blocking the author from the post's menu, after the confirmation.
    walk.click(walk.find("feedPostMenu", card));
    walk.click("feedPostMenu_block");
    ASSERT_TRUE(walk.wait("storyAskDialog")) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Block Rain?"));
    QTest::qWait(300);
    walk.shot("feed03-block-confirm");
    walk.click("storyAskConfirm");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("feedPost_walkPost1") == nullptr; }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.waitFor([&] { return walk.showsText("Rain is blocked."); }, 5s));
    QTest::qWait(300);
    walk.shot("feed04-blocked");

    // Unblocking in Settings brings the post back on the next refresh. The toast goes first: it
    // sits where a row of the page can be, and a click on it is the toast's.
    EXPECT_TRUE(walk.waitFor([&] { return !walk.showsText("Rain is blocked."); }, 10s));
    walk.click("railItem_16");
    QQuickItem *blocked = walk.wait("settingsBlocked");
    ASSERT_TRUE(blocked);
    walk.scrollTo(blocked);
    walk.click("settingsBlocked");
    ASSERT_TRUE(walk.wait("unblock_0", 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Rain"));
    QTest::qWait(600);  // the page has come to rest
    walk.click("unblock_0");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("unblock_0") == nullptr; }, 20s)) << walk.screen().toStdString();
    walk.click("blockedBack");
    walk.click("railItem_7");
    walk.click("feedRefresh");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("feedPost_walkPost1") != nullptr; }, 30s)) << walk.screen().toStdString();
    walk.shot("feed05-unblocked");

    // One's own profile from the rail, framed on the desktop.
    ASSERT_TRUE(walk.waitFor([&] { return !walk.showsText("Unblocked."); }, 20s)) << "the note over the rail's foot goes";
    walk.click("railAccountChip");
    ASSERT_TRUE(walk.wait("profileScreen", 10s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("profileEdit") != nullptr && walk.find("profileSettings") != nullptr; }, 20s))
        << walk.screen().toStdString();
    QTest::qWait(300);
    walk.shot("feed09-own-profile");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        QTest::qWait(300);
        walk.shot("feed09-own-profile-other-brightness");
        look.setBrightnessModeIndex(was);
    }
}

} // namespace
