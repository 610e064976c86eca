/*
 * Loads the full player's page at three widths with one playing track and measures where its parts
 * land, to catch overlaps and parts that run over the edges. The display is attached and
 * registered before any page is loaded, so the track is there from the first frame. Each width
 * gets its own harness and also leaves a picture behind.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include "../../services/music/scripted_audio_engine.h"
#include "clock_support.h"
#include "kit/player/now_playing_controller.h"
#include "kit/player/now_playing_display.h"
#include "qml_harness.h"
#include "registered.h"
#include "run_task.h"

namespace qh {
namespace {

using namespace std::chrono_literals;

// The items have different parents, so their own positions cannot be compared; mapped to the root,
// the boxes share one origin.
QRectF boxOf(QQuickItem *item, QQuickItem *root) { return item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height())); }

// The full player at the sizes the shell gives it at the smallest window (960 × 660): no
// context rail, the context rail beside the collapsed nav rail, and beside the expanded one;
// with a title far too long for one line.
TEST(DesktopNowPlayingScreen, HeaderStaysClearOfItsNeighboursAndTheStage) {
    platform::ScopedManualClock clock;
    auto *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine)};
    NowPlayingController controller{nullptr};
    auto display = std::make_shared<NowPlayingDisplay>(nullptr);
    display->attach(&player, &controller);
    test::Registered<NowPlayingDisplay> shown(display);
    MusicTrack t;
    t.name = QStringLiteral("A very long song title that goes on and on past the width of any window at all");
    t.url = QStringLiteral("https://cdn.test/long.mp3");
    // With a video address the tab row carries its third tab, which makes it as wide as it gets.
    t.videoUrl = QStringLiteral("https://cdn.test/long.mp4");
    t.mood = QStringLiteral("calm");
    t.genre = QStringLiteral("ambient");
    test::runWithClock(clock.clock, player.playTrack(t), 10ms);
    ASSERT_TRUE(display->hasTrack());

    for (const QSize size : {QSize(896, 616), QSize(576, 616), QSize(408, 616)}) {
        SCOPED_TRACE(size.width());
        // A new harness for each width, so that no layout or error from the previous size carries
        // over.
        test::QmlHarness h;
        auto *root = qobject_cast<QQuickItem *>(h.load("kit/player/DesktopNowPlayingScreen.qml"));
        ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
        // The page and the window are sized separately, and two frames are awaited so that the
        // layout has settled before it is measured.
        root->setSize(size);
        h.window()->resize(size);
        ASSERT_TRUE(h.waitForFrames(2));
        auto *tabs = h.find<QQuickItem>("fullPlayerTabs");
        auto *collapse = h.find<QQuickItem>("fullPlayerCollapse");
        auto *label = h.find<QQuickItem>("fullPlayerLabel");
        auto *queue = h.find<QQuickItem>("fullPlayerQueue");
        auto *stage = h.find<QQuickItem>("fullPlayerStage");
        auto *title = h.find<QQuickItem>("fullPlayerTitle");
        ASSERT_TRUE(tabs && collapse && label && queue && stage && title);
        const QRectF t = boxOf(tabs, root);
        EXPECT_FALSE(t.intersects(boxOf(collapse, root)));
        // A hidden item still has a box, which would count as an overlap nobody sees.
        if (label->isVisible()) EXPECT_FALSE(t.intersects(boxOf(label, root)));
        EXPECT_FALSE(t.intersects(boxOf(queue, root)));
        EXPECT_GE(t.left(), 0);
        EXPECT_LE(boxOf(queue, root).right(), size.width());
        EXPECT_GE(boxOf(stage, root).top(), boxOf(collapse, root).bottom());
        // At the narrowest width, 408, the title has to fit between 32 and 376.
        EXPECT_GE(boxOf(title, root).left(), 32);
        EXPECT_LE(boxOf(title, root).right(), size.width() - 32) << "the title is cut inside the page's margins";
        auto *transport = h.find<QQuickItem>("fullPlayerTransport");
        auto *volume = h.find<QQuickItem>("fullPlayerVolume");
        ASSERT_TRUE(transport && volume);
        EXPECT_FALSE(boxOf(transport, root).intersects(boxOf(volume, root)));
        EXPECT_LE(boxOf(volume, root).bottom(), size.height());
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
        // The path starts at the test program's folder, so the working directory does not matter.
        h.savePng(QStringLiteral("%1/../gallery/full-player-%2.png").arg(QCoreApplication::applicationDirPath()).arg(size.width()));
    }
}

} // namespace
} // namespace qh
