/*
 * Loads the seek bar's QML into a harness window, sends it simulated pointer input, and checks
 * both what it draws and what it reports. Drawing is read from properties of the named paint and
 * area items, while reported fractions are collected from the controller's signals. The last test
 * needs no window: it sets properties on the grid layout and checks its computed columns and tile
 * sizes.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QMouseEvent>

#include "kit/widgets/zq_media_grid_layout.h"
#include "kit/widgets/zq_seek_bar_controller.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"

using namespace qh;

namespace {
QString probe(const QString &file) {
    return QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/kit/widgets/qml/" + file;
}

using test::click;
using test::mouse;
using test::move;
using test::press;
using test::release;

// What the bar hands its caller: every changed and changeEnd fraction, in order.
struct Fractions {
    QList<double> changed, ended;
    // Both lambdas capture this, so the recorder must stay at one address and no signal may arrive
    // after it is gone.
    explicit Fractions(QObject *bar) {
        auto *c = bar->findChild<ZqSeekBarController *>();
        EXPECT_NE(c, nullptr);
        // EXPECT_NE records the failure but does not stop, so this return keeps a null controller
        // out of connect.
        if (!c) return;
        QObject::connect(c, &ZqSeekBarController::changed, [this](double f) { changed << f; });
        QObject::connect(c, &ZqSeekBarController::changeEnd, [this](double f) { ended << f; });
    }
};
} // namespace

TEST(ZqSeekBarView, ClickAndDragReachTheCallerAndTheBarThickensUnderThePointer) {
    test::QmlHarness h;
    QObject *bar = h.load("ZqSeekBar.qml", {{"value", 0.3}, {"width", 200}, {"barHeight", 4}, {"activeBarHeight", 6}});
    ASSERT_NE(bar, nullptr) << h.errors().join('\n').toStdString();
    // The item is 18 high whatever the bar's thickness, so y = 9 in the pointer calls below is its
    // vertical middle.
    EXPECT_EQ(qobject_cast<QQuickItem *>(bar)->height(), 18);
    Fractions calls(bar);
    auto *paint = h.find<QQuickItem>("zqSeekBarPaint");
    EXPECT_EQ(paint->property("thickness").toDouble(), 4);
    EXPECT_FALSE(paint->property("knobShown").toBool());

    move(h.window(), QPoint(100, 9));
    test::drainEvents();
    EXPECT_TRUE(bar->property("hovered").toBool());
    EXPECT_EQ(paint->property("thickness").toDouble(), 6);
    EXPECT_TRUE(paint->property("knobShown").toBool());
    EXPECT_EQ(h.find<QQuickItem>("zqSeekBarArea")->cursor().shape(), Qt::PointingHandCursor);

    // 50 of 200 px is 0.25. Nothing here writes the fraction back to value, which therefore stays
    // 0.3.
    click(h.window(), QPoint(50, 9));
    EXPECT_EQ(calls.changed, QList<double>{0.25});
    EXPECT_EQ(calls.ended, QList<double>{0.25});
    EXPECT_DOUBLE_EQ(paint->property("progress").toDouble(), 0.3);  // the caller's value again

    calls.changed.clear();
    calls.ended.clear();
    press(h.window(), QPoint(20, 9));
    move(h.window(), QPoint(60, 9), true);
    move(h.window(), QPoint(260, 9), true);  // past the end
    EXPECT_DOUBLE_EQ(paint->property("progress").toDouble(), 1.0);
    bar->setProperty("value", 0.5);               // ignored while dragging
    EXPECT_DOUBLE_EQ(paint->property("progress").toDouble(), 1.0);
    release(h.window(), QPoint(150, 9));
    // The moves give 60 / 200 = 0.3 and 260 / 200 = 1.3, held to 1.0. Neither the press at 20
    // (0.1) nor the release at 150 (0.75) appears.
    EXPECT_EQ(calls.changed, (QList<double>{0.3, 1.0, 1.0}));
    EXPECT_EQ(calls.ended, QList<double>{1.0});  // the last shown, not the release point
    // The value set during the drag was held back, not lost: it shows once the drag ends.
    EXPECT_DOUBLE_EQ(paint->property("progress").toDouble(), 0.5);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(ZqSeekBarView, DisabledBarThickensButTakesNoInputAndShowsNoKnob) {
    test::QmlHarness h;
    QObject *bar = h.load("ZqSeekBar.qml", {{"value", 1.3}, {"width", 200}, {"interactive", false},
                                            {"barHeight", 3}, {"activeBarHeight", 5}});
    ASSERT_NE(bar, nullptr) << h.errors().join('\n').toStdString();
    Fractions calls(bar);
    auto *paint = h.find<QQuickItem>("zqSeekBarPaint");
    EXPECT_DOUBLE_EQ(paint->property("progress").toDouble(), 1.0);  // held within 0 and 1
    move(h.window(), QPoint(100, 9));
    test::drainEvents();
    EXPECT_EQ(paint->property("thickness").toDouble(), 5);
    EXPECT_FALSE(paint->property("knobShown").toBool());
    EXPECT_EQ(h.find<QQuickItem>("zqSeekBarArea")->cursor().shape(), Qt::ArrowCursor);
    click(h.window(), QPoint(50, 9));
    EXPECT_TRUE(calls.changed.isEmpty());
}

TEST(ZqMediaGridView, TilesTakeEqualColumnsThatFitTheMaximumWidth) {
    ZqMediaGridLayout layout;
    layout.setProperty("aspectRatio", 0.5625);
    layout.setProperty("maxTileWidth", 200);
    layout.setProperty("crossAxisSpacing", 2);
    // The counts equal the width over 202 (maximum plus spacing), rounded up: 202 gives 1, 203
    // gives 2, 1011 gives 6. At 202 the single tile is thus 202 wide.
    const struct { double width; int columns; } cases[] = {{199, 1}, {202, 1}, {203, 2}, {1000, 5}, {1011, 6}};
    for (const auto &c : cases) {
        layout.setProperty("width", c.width);
        EXPECT_EQ(layout.columns(), c.columns) << c.width;
        // n columns have n - 1 gaps of 2: at 1000, (1000 - 8) / 5 = 198.4.
        EXPECT_NEAR(layout.tileWidth(), (c.width - 2 * (c.columns - 1)) / c.columns, 1e-9);
        // The ratio is width over height, so 0.5625 makes tiles taller than wide.
        EXPECT_NEAR(layout.tileHeight(), layout.tileWidth() / 0.5625, 1e-9);
    }
}
