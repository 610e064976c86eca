// A new person's media library, through the real application: from an empty home folder they
// open Media Library from the rail (the local service starts on demand and there is no library
// yet), import a folder of real pictures, clips and sounds, search, preview, tag and remove one,
// in the light and the dark look.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>

#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

QString makeMedia() {
    const QString root = TempHome::current()->path() + QStringLiteral("/Pictures/holiday");
    QDir().mkpath(root + QStringLiteral("/beach"));
    const auto picture = [&](const QString &name, QColor a, QColor b) {
        QImage img(480, 320, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const double t = double(x + y) / (img.width() + img.height());
                img.setPixelColor(x, y, QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t, a.greenF() * (1 - t) + b.greenF() * t,
                                                         a.blueF() * (1 - t) + b.blueF() * t));
            }
        img.save(root + name);
    };
    picture("/beach/sunset.png", QColor("#ff9a3c"), QColor("#5b2a86"));
    picture("/beach/waves.jpg", QColor("#0e7490"), QColor("#a5f3fc"));
    picture("/mountain.png", QColor("#14532d"), QColor("#e2e8f0"));
    const auto ffmpeg = [](const QStringList &args) {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    };
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=duration=3:size=320x180:rate=15", "-f", "lavfi", "-i",
                        "sine=frequency=330:duration=3", "-shortest", root + "/beach/surf.mp4"}));
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=4:c=pink:a=0.2", root + "/rain on window.wav"}));
    return root;
}

TEST(MediaLibraryWalk, ANewPersonImportsSearchesTagsAndRemovesMedia) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("library.walk@example.com"));
    if (HasFatalFailure()) return;
    const QString folder = makeMedia();

    walk.click("railItem_4");
    ASSERT_TRUE(walk.wait("mediaLibraryScreen")) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("No media library on this computer yet"); }, 60s))
        << walk.screen().toStdString();
    walk.shot("m01-no-library");

    walk.click("libraryAddFirst");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Add media to your library"); }));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("COMMON PLACES"); })) << walk.screen().toStdString();
    walk.shot("m02-import-pick");
    // The pictures folder holds the holiday: the service counts what is there.
    walk.click("importPlace_Pictures");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("What should we bring in?"); }, 30s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.showsText("5 usable files · ")) << walk.screen().toStdString();
    walk.shot("m03-import-choose");
    walk.click("importStart");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Your media is in the library"); }, 60s)) << walk.screen().toStdString();
    walk.shot("m04-import-done");
    walk.click("importDone");

    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("5 assets"); }, 30s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("All 5 shown"); }, 30s)) << walk.screen().toStdString();
    walk.shot("m05-library");

    walk.type("librarySearch", "beach");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("3 found"); }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("by name only"));
    walk.shot("m06-search");

    // The clip's tile, wherever the three found stand: files made within a moment of each other
    // may come in either order.
    QQuickItem *tile = nullptr;
    walk.waitFor([&] {
        visit(app.window->contentItem(), [&](QQuickItem *item) {
            if (item->objectName().startsWith(QStringLiteral("libraryTile_")) && item->property("name").toString().startsWith(QStringLiteral("surf")))
                tile = item;
            return tile != nullptr;
        });
        return tile != nullptr;
    });
    ASSERT_TRUE(tile) << walk.screen().toStdString();
    const auto sceneBox = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    const QRectF before = sceneBox(tile);
    walk.click(tile);
    ASSERT_TRUE(walk.wait("libraryDetail"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("DETAILS"); }));
    // The tile stays under the pointer, and the file's actions are in view without scrolling.
    EXPECT_EQ(sceneBox(tile), before);
    const QRectF remove = sceneBox(walk.wait("detailRemove"));
    EXPECT_LE(remove.bottom(), app.window->height()) << "Remove… is cut off";
    walk.shot("m07-detail");

    // In a window of 1000 × 750 the pane keeps room for its facts and actions rather than
    // shrinking under the page's header.
    const QSize roomy = app.window->size();
    app.window->resize(1000, 750);
    ASSERT_TRUE(walk.waitFor([&] { return app.window->height() <= 760; }, 5s)) << app.window->height();
    QTest::qWait(300);
    QQuickItem *pane = walk.wait("libraryDetail");
    EXPECT_GE(pane->height(), std::min(460.0, double(app.window->height()) - 80)) << "the details pane is " << pane->height() << " high";
    EXPECT_LE(sceneBox(walk.wait("detailRemove")).bottom(), app.window->height()) << "Remove… is cut off";
    walk.shot("m07b-detail-short-window");
    app.window->resize(roomy);
    QTest::qWait(300);

    walk.click("detailOpen");
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *p = walk.find("libraryPreview");
        return p && p->isVisible() && !walk.showsText("No preview for this file type.");
    }, 20s));
    QTest::qWait(1500);
    walk.shot("m08-preview");
    // The clip has its own controls: pause stops it where it is, and the clock shows its length.
    ASSERT_TRUE(walk.wait("previewVideoControls"));
    QObject *player = walk.find("libraryPreview")->findChild<QObject *>("previewPlayer");
    ASSERT_TRUE(player);
    ASSERT_TRUE(walk.waitFor([&] { return player->property("playbackState").toInt() == 1; }, 10s));  // playing
    walk.click("previewVideoPlay");
    EXPECT_TRUE(walk.waitFor([&] { return player->property("playbackState").toInt() == 2; }, 5s)) << "paused";
    // The player may be playing before it has read the clip's length (a busy machine shows
    // "0:00 / 0:00" for a moment): the clock shows the length once the player knows it.
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("previewVideoClock")->property("text").toString().endsWith("/ 0:03"); }, 10s))
        << walk.find("previewVideoClock")->property("text").toString().toStdString();
    walk.click("previewVideoMute");
    EXPECT_TRUE(walk.find("previewVideoVolume")->property("value").toReal() == 0) << "muted";
    for (const auto &[button, tip] : {std::pair{"previewClose", u"Close  (Esc)"}, std::pair{"previewPrevious", u"Previous  (\u2190)"},
                                      std::pair{"previewNext", u"Next  (\u2192)"}})
        EXPECT_EQ(walk.find(button)->property("tooltip").toString(), QString::fromUtf16(tip)) << button;
    walk.click("previewClose");

    walk.click("detailEditTags");
    walk.scrollTo(walk.wait("detailTagField"));
    walk.type("detailTagField", "Golden Hour");
    walk.key(Qt::Key_Return);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("golden hour"); }, 20s)) << walk.screen().toStdString();
    walk.click("detailEditTags");
    walk.shot("m09-tagged");

    // The other brightness, chosen in Settings; the page keeps its state meanwhile.
    AppThemeService &theme = AppThemeService::fromRegistry();
    const bool wasLight = theme.isLightMode();
    walk.click("railItem_16");
    ASSERT_TRUE(walk.wait("settingsView")) << walk.screen().toStdString();
    walk.scrollTo(walk.wait(wasLight ? "brightnessChip_dark" : "brightnessChip_light"));
    walk.click(wasLight ? "brightnessChip_dark" : "brightnessChip_light");
    ASSERT_TRUE(walk.waitFor([&] { return theme.isLightMode() != wasLight; }));
    walk.click("railItem_4");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("golden hour"); }, 20s)) << walk.screen().toStdString();
    walk.shot("m10-other-brightness");

    walk.scrollTo(walk.wait("detailRemove"));
    walk.click("detailRemove");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Deleting the file cannot be undone."); }));
    walk.shot("m11-remove");
    walk.click("libraryRemoveKeep");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("2 found"); }, 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("4 assets"); }, 20s)) << walk.screen().toStdString();
    walk.shot("m12-removed");
}

} // namespace
