/*
 * Loads the tile frame in a QML harness, presses it through its properties instead of mouse
 * events, and reads the result from a grabbed image and from the frame's ripple values. A black
 * ripple on a white tile lets single corner pixels tell whether the ripple is clipped to a round
 * corner or fills a square one. Since the ripple is animated, the tests wait for its spread to
 * reach 1 before they look.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include "qml_harness.h"
#include "run_task.h"

using namespace qh;

namespace {

// An opaque ripple on a white card, so a pixel is either the ripple or not.
const QColor kRipple(0, 0, 0);

// Each channel may be a little above black, so slight blending still counts, while a half-covered
// edge pixel does not.
bool isRipple(const QImage &img, int x, int y) {
    const QColor c = img.pixelColor(x, y);
    return c.red() < 40 && c.green() < 40 && c.blue() < 40;
}

} // namespace

TEST(TileFrameRipple, ShowsOnlyWhilePressedAndStaysInsideTheFramesOwnCorners) {
    struct Case {
        const char *what;
        QVariantMap slot;
        bool topCornerFilled;    // pixel (1,1)
        bool bottomCornerFilled; // pixel (1,h-2)
    };
    // Rounded corners cut the ripple off at the very corner pixel, square ones let it through. A
    // free tile is round at both ends, the ends of a stack are round on their outer side, and a
    // flat row is square throughout.
    const Case cases[] = {
        {"free tile", {}, false, false},
        {"first of a stack", {{"slotted", true}, {"first", true}}, false, true},
        {"last of a stack", {{"slotted", true}, {"last", true}, {"divider", true}}, true, false},
        {"flat row", {{"slotted", true}, {"flat", true}}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap props = c.slot;
        // The border is white as well, so a dark pixel near the edge can come from the ripple
        // alone.
        props.insert({{"width", 200}, {"height", 80}, {"color", QColor(Qt::white)}, {"borderColor", QColor(Qt::white)},
                      {"rippleColor", kRipple}});
        test::QmlHarness h;
        QObject *frame = h.load("TileFrame.qml", props);
        ASSERT_NE(frame, nullptr) << h.errors().join('\n').toStdString();
        auto *ripple = h.find<QQuickItem>("tileFrameRipple");
        ASSERT_NE(ripple, nullptr);
        EXPECT_FALSE(ripple->isVisible()) << "no ripple before a press";

        // Pressed near the top-left corner: the ripple grows from there to cover the tile.
        frame->setProperty("pressX", 6);
        frame->setProperty("pressY", 6);
        frame->setProperty("pressed", true);
        EXPECT_TRUE(ripple->isVisible());
        ASSERT_TRUE(test::waitUntil([&] { return frame->property("rippleSpread").toDouble() >= 1.0; }));
        ASSERT_TRUE(h.waitForFrames(2));
        const QImage img = h.grab();
        // The corner pixels are addressed from the grabbed image's own size, so w - 2 and hh - 2
        // stay next to its edges.
        const int w = img.width(), hh = img.height();
        ASSERT_GE(w, 200);
        EXPECT_TRUE(isRipple(img, 8, 8)) << "at the press point";
        EXPECT_TRUE(isRipple(img, w - 30, hh / 2)) << "spread across the tile";
        EXPECT_EQ(isRipple(img, 1, 1), c.topCornerFilled);
        EXPECT_EQ(isRipple(img, w - 2, 1), c.topCornerFilled);
        EXPECT_EQ(isRipple(img, 1, hh - 2), c.bottomCornerFilled);
        EXPECT_EQ(isRipple(img, w - 2, hh - 2), c.bottomCornerFilled);

        frame->setProperty("pressed", false);
        EXPECT_TRUE(test::waitUntil([&] { return !ripple->isVisible(); })) << "the ripple fades once released";
    }
}

TEST(TileFrameRipple, ANewPressStartsFromItsOwnPoint) {
    test::QmlHarness h;
    QObject *frame = h.load("TileFrame.qml", {{"width", 200}, {"height", 80}, {"color", QColor(Qt::white)},
                                              {"borderColor", QColor(Qt::white)}, {"rippleColor", kRipple}});
    ASSERT_NE(frame, nullptr) << h.errors().join('\n').toStdString();
    frame->setProperty("pressX", 190);
    frame->setProperty("pressY", 40);
    frame->setProperty("pressed", true);
    ASSERT_TRUE(test::waitUntil([&] { return frame->property("rippleSpread").toDouble() >= 1.0; }));
    // Release and press follow each other with no turn of the event loop between them, so the fade
    // cannot finish and the second press itself has to reset the spread.
    frame->setProperty("pressed", false);
    frame->setProperty("pressed", true);
    EXPECT_LT(frame->property("rippleSpread").toDouble(), 1.0) << "a second press grows again from nothing";
    // The reach is the distance from the press to the farthest corner: from (190, 40) in a tile of
    // 200 by 80 both left corners are 190 across and 40 up or down, about 194.2.
    EXPECT_DOUBLE_EQ(frame->property("rippleReach").toDouble(), std::hypot(190.0, 40.0));
}
