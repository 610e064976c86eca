/*
 * Checks the seek bar's input handling, the painter's geometry, the duration text and the media
 * grid's arithmetic through direct calls with plain numbers, without loading any QML. The
 * controller tests pass a pointer x and a bar width, while Calls turns the emitted signals into
 * text so that one string comparison covers both values and order.
 */
#include <gtest/gtest.h>

#include "kit/widgets/seek_bar_painter.h"
#include "kit/widgets/zq_media_grid_delegate.h"
#include "kit/widgets/zq_seek_bar_controller.h"

using namespace qh;
using namespace std::chrono;

namespace {
// Records what the caller of the bar receives, in order.
struct Calls {
    QStringList log;
    // The lambdas capture this without a context object, so a recorder must stay where it was
    // built and the bar must not emit after it is gone.
    explicit Calls(ZqSeekBarController &bar) {
        QObject::connect(&bar, &ZqSeekBarController::changed, [this](double f) { log << QStringLiteral("changed %1").arg(f); });
        QObject::connect(&bar, &ZqSeekBarController::changeEnd, [this](double f) { log << QStringLiteral("end %1").arg(f); });
    }
};
} // namespace

TEST(ZqSeekBar, ClickEmitsChangeThenEndAndShowsTheValueAgain) {
    ZqSeekBarController bar;
    bar.setValue(0.2);
    Calls calls(bar);
    // The fraction is x over width, held to 0..1: 50 of 200 gives 0.25 and -30 gives 0. The bar
    // still displays 0.2 afterwards, because only the caller's setValue changes the resting value.
    const struct { double x; const char *expected; } cases[] = {
        {0, "changed 0|end 0"}, {200, "changed 1|end 1"}, {50, "changed 0.25|end 0.25"}, {-30, "changed 0|end 0"}};
    for (const auto &c : cases) {
        calls.log.clear();
        bar.tapDown(c.x, 200);
        EXPECT_EQ(calls.log.join('|'), c.expected) << c.x;
        EXPECT_FALSE(bar.dragValue());
        EXPECT_DOUBLE_EQ(bar.display(), 0.2);
    }
}

TEST(ZqSeekBar, DragFollowsThePointerAndEndsOnTheLastShownFraction) {
    ZqSeekBarController bar;
    bar.setValue(0.9);
    Calls calls(bar);
    bar.dragStart(20, 100);
    EXPECT_TRUE(bar.dragging());
    EXPECT_DOUBLE_EQ(bar.display(), 0.2);
    bar.setValue(0.5);  // the caller's value does not move the bar during a drag
    EXPECT_DOUBLE_EQ(bar.display(), 0.2);
    bar.dragUpdate(140, 100);
    EXPECT_DOUBLE_EQ(bar.display(), 1.0);
    bar.dragUpdate(60, 100);
    // dragEnd receives a width but no position, so it repeats the last fraction, 0.6, as a change
    // before the end signal.
    bar.dragEnd(100);
    EXPECT_EQ(calls.log.join('|'), "changed 0.2|changed 1|changed 0.6|changed 0.6|end 0.6");
    EXPECT_FALSE(bar.dragging());
    // With the drag over, the 0.5 set by the caller in the middle of it shows.
    EXPECT_DOUBLE_EQ(bar.display(), 0.5);
}

TEST(ZqSeekBar, DisabledBarIgnoresInputButStillThickens) {
    ZqSeekBarController bar;
    bar.setBarHeights(4, 6);
    bar.setEnabled(false);
    Calls calls(bar);
    bar.tapDown(10, 100);
    bar.dragStart(10, 100);
    bar.dragUpdate(50, 100);
    bar.dragEnd(100);
    EXPECT_TRUE(calls.log.isEmpty());
    // Thickness follows hover alone, while the knob needs hover and an enabled bar; enabling it
    // below brings the knob up without a new hover.
    bar.setHovered(true);
    EXPECT_EQ(bar.thickness(), 6);
    EXPECT_FALSE(bar.knobShown());
    bar.setEnabled(true);
    EXPECT_TRUE(bar.knobShown());
    bar.setHovered(false);
    EXPECT_EQ(bar.thickness(), 4);
    bar.tapDown(10, 0);  // no width: nothing
    EXPECT_TRUE(calls.log.isEmpty());
}

TEST(ZqSeekBar, ValueIsHeldWithinZeroAndOne) {
    ZqSeekBarController bar;
    bar.setValue(1.3);
    EXPECT_EQ(bar.display(), 1.0);
    bar.setValue(-0.2);
    EXPECT_EQ(bar.display(), 0.0);
}

TEST(SeekBarPainter, TrackFillAndKnobGeometry) {
    SeekBarPainter p;
    p.thickness = 6;
    p.progress = 0;
    p.knobShown = true;
    auto layout = p.layout(200, 18);
    ASSERT_TRUE(layout.track);
    // The track is centred vertically: (18 - 6) / 2 puts its top at 6.
    EXPECT_EQ(*layout.track, QRectF(0, 6, 200, 6));
    EXPECT_FALSE(layout.fill);  // progress 0 draws the track only
    EXPECT_EQ(*layout.knob, QPointF(5, 9));
    EXPECT_EQ(layout.cornerRadius, 6);
    p.progress = 0.999;
    layout = p.layout(200, 18);
    // 0.999 of 200 is 199.8, but the knob's centre stays 5 px inside either end, hence 195.
    EXPECT_EQ(layout.knob->x(), 195);
    p.progress = 0.5;
    p.knobShown = false;
    layout = p.layout(200, 18);
    EXPECT_EQ(*layout.fill, QRectF(0, 6, 100, 6));
    EXPECT_FALSE(layout.knob);
    EXPECT_FALSE(p.layout(0, 18).track);
    // A bar narrower than the knob: the knob sits 5 px in rather than failing the clamp.
    p.knobShown = true;
    EXPECT_EQ(p.layout(6, 18).knob->x(), 5);

    SeekBarPainter q = p;
    q.knobColor = Qt::red;
    EXPECT_FALSE(q.shouldRepaint(p));
    q.trackColor = Qt::blue;
    EXPECT_TRUE(q.shouldRepaint(p));
}

TEST(ZqFormatDuration, MinutesAndSecondsWithHoursFromOneHourOn) {
    // Part seconds are dropped, not rounded, so 59,999 ms reads 0:59. Minutes are padded to two
    // digits only once hours show.
    const struct { microseconds d; const char *text; } cases[] = {
        {seconds(0), "0:00"},          {seconds(65), "1:05"},
        {seconds(3599), "59:59"},      {seconds(3600), "1:00:00"},
        {seconds(3725), "1:02:05"},    {hours(10) + seconds(7), "10:00:07"},
        {milliseconds(59'999), "0:59"}, {minutes(9) + seconds(9), "9:09"},
    };
    for (const auto &c : cases) EXPECT_EQ(zqFormatDuration(c.d), c.text) << c.text;
}

TEST(ZqMediaGrid, AsManyEqualColumnsAsFitTheMaximumTileWidth) {
    const auto music = zqMediaGridDelegate(0.78, 12, 240, 12);
    // The count is the width divided by tile plus gap (240 + 12), rounded up and at least 1: 252
    // gives 1, 253 gives 2.
    const struct { double width; int columns; } cases[] = {{0, 1}, {200, 1}, {252, 1}, {253, 2}, {1000, 4}, {1008, 4}, {1009, 5}};
    for (const auto &c : cases) EXPECT_EQ(music.columnsFor(c.width), c.columns) << c.width;
    EXPECT_DOUBLE_EQ(music.tileWidthFor(1000), (1000 - 36) / 4.0);
    EXPECT_DOUBLE_EQ(music.tileHeightFor(1000), 241 / 0.78);
    // Indexes start at zero, so with four columns index 5 is the second tile of the second row.
    const QRectF fifth = music.tileRect(5, 1000);
    EXPECT_DOUBLE_EQ(fifth.x(), 241 + 12);
    EXPECT_DOUBLE_EQ(fifth.y(), 241 / 0.78 + 12);

    const auto video = zqMediaGridDelegate(0.5625, 2, 200, 2);
    EXPECT_EQ(video.columnsFor(1000), 5);
    EXPECT_DOUBLE_EQ(video.tileHeightFor(1000) * 0.5625, video.tileWidthFor(1000));
}
