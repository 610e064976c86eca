/*
 * Tests a field of drifting particles from the bottom up: the numbers that an index yields, the
 * atlas of white cells, the layout that turns particles and a time into transforms, rectangles and
 * colours, and the item that runs all this on a clock. The particle and painter tests pass the
 * time in, so they need no window. The item tests share a fixture whose manual clock moves when a
 * test advances it. The motion gates are one shared instance, so whatever a test closes must be
 * opened again for the next.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>

#include "platform/time/clock.h"
#include "qml_harness.h"
#include "run_task.h"
#include "kit/controls/cosmic_atlas.h"
#include "kit/controls/cosmic_field_item.h"
#include "kit/controls/cosmic_painter.h"
#include "kit/controls/cosmic_particle.h"
#include "kit/controls/motion_gates.h"

using namespace qh;
using namespace std::chrono_literals;

TEST(CosmicParticle, ColumnsAndBandsRepeatEverySixtyParticles) {
    // The expected values fit column = i % 10 and band = −0.1 + 0.2 · (i / 10 % 6), in
    // whole-number division: 31 gives column 1 and row 3, so 0.5, while 60 is back at row 0 and
    // −0.1.
    const struct { int i; int column; double band; } cases[] = {
        {0, 0, -0.1}, {15, 5, 0.1}, {55, 5, 0.9}, {60, 0, -0.1}, {9, 9, -0.1}, {31, 1, 0.5}};
    for (const auto &c : cases) {
        const CosmicParticle p = CosmicParticle::at(c.i);
        EXPECT_NEAR(CosmicParticle::band(c.i), c.band, 1e-12) << c.i;
        // x is the column's tenth with at most 0.04 of jitter (held within 0 and 0.98).
        EXPECT_LE(std::abs(p.x - std::clamp(c.column / 10.0, 0.0, 0.98)), 0.04 + 1e-12) << c.i;
        EXPECT_LE(std::abs(p.y - c.band), 0.08 + 1e-12) << c.i;
    }
}

TEST(CosmicParticle, ValuesStayInTheirRangesAndFollowTheKind) {
    // Indexed by the kind's number, which must stay within 0 to 2: the same number picks the size
    // and alpha ranges below and, in the painter test, the atlas cell.
    int kinds[3] = {0, 0, 0};
    const QList<CosmicParticle> field = CosmicParticle::field(600);
    for (int i = 0; i < field.size(); ++i) {
        const CosmicParticle &p = field[i];
        ++kinds[int(p.kind)];
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, 0.98);
        EXPECT_GE(p.y, -0.18);
        EXPECT_LE(p.y, 0.98);
        EXPECT_GE(p.life, 36);
        EXPECT_LT(p.life, 72);
        EXPECT_LE(p.phase, 0);
        // With the phase above −life and at most 0, a particle is already −phase seconds into its
        // life at time 0, but short of a whole one.
        EXPECT_GT(p.phase, -p.life);
        EXPECT_GE(p.drift, -14);
        EXPECT_LT(p.drift, 14);
        const QRgb rgb = qRgb(p.red, p.green, p.blue);
        EXPECT_TRUE(rgb == 0xFFE8EDFF || rgb == 0xFF7EB6FF || rgb == 0xFFFF9AD0) << i;
        struct Range { double lo, hi; };
        const Range size[] = {{1.4, 3.2}, {9, 14}, {16, 26}};
        const Range alpha[] = {{0.22, 0.40}, {0.28, 0.40}, {0.18, 0.30}};
        EXPECT_GE(p.size, size[int(p.kind)].lo) << i;
        EXPECT_LE(p.size, size[int(p.kind)].hi) << i;
        EXPECT_GE(p.alpha, alpha[int(p.kind)].lo) << i;
        EXPECT_LE(p.alpha, alpha[int(p.kind)].hi) << i;
        if (p.kind == CosmicKind::crescent) {
            // The particle carries a sine and cosine, so atan2 wins the angle back; −120 to −60
            // keeps clear of its jump at ±180.
            const double degrees = std::atan2(p.rotationSin, p.rotationCos) * 180 / M_PI;
            EXPECT_GE(degrees, -120 - 1e-9);
            EXPECT_LE(degrees, -60 + 1e-9);
        } else {
            EXPECT_EQ(p.rotationCos, 1);
            EXPECT_EQ(p.rotationSin, 0);
        }
    }
    // About 60 %, 28 % and 12 %.
    EXPECT_NEAR(kinds[0] / 600.0, 0.60, 0.08);
    EXPECT_NEAR(kinds[1] / 600.0, 0.28, 0.08);
    EXPECT_NEAR(kinds[2] / 600.0, 0.12, 0.06);
}

TEST(CosmicAtlas, ThreeWhiteCellsOnTransparent) {
    const QImage &atlas = CosmicAtlas::ensure();
    ASSERT_EQ(atlas.size(), QSize(192, 64));
    EXPECT_EQ(&atlas, &CosmicAtlas::ensure());  // built once, shared
    // The cells are 64 wide, so their centres lie at x = 32, 96 and 160, and the probes below are
    // offsets from those.
    auto alpha = [&](int x, int y) { return qAlpha(atlas.pixel(x, y)); };
    EXPECT_EQ(atlas.pixel(32, 32), 0xFFFFFFFFu);                     // the dot's core
    EXPECT_GT(alpha(32 + 30, 32), 0);                                // its faint outer glow
    EXPECT_LT(alpha(32 + 30, 32), 20);
    EXPECT_EQ(alpha(1, 1), 0);
    EXPECT_EQ(alpha(96, 32), 255);                                    // the sparkle's centre
    EXPECT_GT(alpha(96, 6), 0);                                       // near its top point
    EXPECT_EQ(alpha(96 + 20, 32 - 20), 0);                            // between two points
    EXPECT_EQ(alpha(160 - 21, 32), 255);                              // the crescent's bow
    EXPECT_EQ(alpha(160, 32), 0);                                     // cut out by the inner circle
    const auto cells = CosmicAtlas::cells();
    EXPECT_EQ(cells[2], QRectF(128, 0, 64, 64));
}

TEST(CosmicPainter, FadesOverTheFirstAndLastEightPercent) {
    // The fade is the distance to the nearer end of life over 0.08, held to 1: 0.04 gives 0.5, and
    // 0.999 gives 0.001 / 0.08 = 0.0125.
    const struct { double b, fade; } cases[] = {{0, 0}, {0.04, 0.5}, {0.08, 1}, {0.5, 1}, {0.92, 1}, {0.96, 0.5}, {0.999, 0.0125}};
    for (const auto &c : cases) EXPECT_NEAR(CosmicPainter::fade(c.b), c.fade, 1e-9) << c.b;
    CosmicParticle p;
    p.life = 40;
    p.phase = -10;
    EXPECT_NEAR(CosmicPainter::lifeFraction(p, 0), 0.25, 1e-12);
    // The age is time minus phase, wrapped at the life: (30 + 10) / 40 is one whole life and comes
    // back as 0, and 60 / 40 at time 50 as 0.5.
    EXPECT_NEAR(CosmicPainter::lifeFraction(p, 30), 0, 1e-12);
    EXPECT_NEAR(CosmicPainter::lifeFraction(p, 50), 0.5, 1e-12);
}

TEST(CosmicPainter, LightModeIsOneNavyAndDarkModeTheParticlesOwnColours) {
    const QList<CosmicParticle> particles = CosmicParticle::field(30);
    CosmicBuffers light(30), dark(30);
    const double T = 20;
    const int n = CosmicPainter::layout(particles, T, 800, 600, true, light);
    ASSERT_GT(n, 0);
    ASSERT_EQ(CosmicPainter::layout(particles, T, 800, 600, false, dark), n);
    // Drawn particles are packed without gaps, so the slot moves on just for those that pass the
    // visibility test below; if that differed from the layout's, a particle would be compared with
    // another's entry.
    int slot = 0;
    for (const CosmicParticle &p : particles) {
        const double b = CosmicPainter::lifeFraction(p, T);
        const double a = p.alpha * CosmicPainter::fade(b);
        const double py = p.y * 600 - b * 600 * 1.1;
        // Up to 64 pixels, one cell's width, are allowed beyond the top and bottom; 0.004 is about
        // 1 of 255, so an alpha that passes rounds to at least 1.
        if (a <= 0.004 || py < -64 || py > 664) continue;
        const int A = int(std::lround(a * 255));
        EXPECT_EQ(light.colors[slot], QRgb(A) << 24 | 0x1E2A4D);
        EXPECT_EQ(dark.colors[slot], qRgba(p.red, p.green, p.blue, A));
        // The sprite's centre (the cell's anchor 32, 32) lands on the particle's place.
        const float *t = &light.transforms[size_t(4 * slot)];
        // The first two floats are the scale times cosine and sine and the last two the offset, so
        // these sums apply the transform to the anchor.
        EXPECT_NEAR(t[2] + 32 * t[0] - 32 * t[1], p.x * 800 + p.drift * b, 1e-3);
        EXPECT_NEAR(t[3] + 32 * t[1] + 32 * t[0], py, 1e-3);
        // A dot's size is set against 16 pixels, the other kinds' against the whole cell, and both
        // grow from 85 % to full over the life: a star of size 10 at b = 0.5 gets 10 / 64 · 0.925
        // ≈ 0.145.
        const double scale = p.size / (p.kind == CosmicKind::dot ? 16.0 : 64.0) * (0.85 + 0.15 * b);
        EXPECT_NEAR(std::hypot(t[0], t[1]), scale, 1e-5);
        EXPECT_EQ(light.rects[size_t(4 * slot)], 64 * int(p.kind));
        ++slot;
    }
    EXPECT_EQ(slot, n);
}

TEST(CosmicPainter, SkipsWhatCannotBeSeenAndHonoursTheCapacity) {
    CosmicParticle p;
    p.kind = CosmicKind::star;
    p.x = 0.5;
    p.size = 10;
    p.alpha = 0.3;
    p.life = 40;
    p.phase = -20;  // b = 0.5 at T = 0
    CosmicBuffers buffers(4);
    p.y = 0.55;
    EXPECT_EQ(CosmicPainter::layout({p}, 0, 100, 100, true, buffers), 1);
    p.y = -0.1;  // py = −10 − 55 = −65: more than 64 px above
    EXPECT_EQ(CosmicPainter::layout({p}, 0, 100, 100, true, buffers), 0);
    p.y = 0.5;
    p.phase = 0;  // b = 0 at T = 0: not faded in yet
    EXPECT_EQ(CosmicPainter::layout({p}, 0, 100, 100, true, buffers), 0);
    p.phase = -20;
    // Six visible particles meet four slots: the count returned is what fitted, not what was
    // given.
    EXPECT_EQ(CosmicPainter::layout({p, p, p, p, p, p}, 0, 100, 100, true, buffers), 4);
    CosmicBuffers none(0);
    EXPECT_EQ(CosmicPainter::layout(CosmicParticle::field(30), 0, 100, 100, true, none), 0);
}

namespace {
// A field in an offscreen window on a manual clock, with the motion gates put back afterwards.
struct FieldFixture : ::testing::Test {
    // Declared before the harness, so it is built first and destroyed last, and still stands while
    // the harness is torn down.
    platform::ScopedManualClock clock;
    test::QmlHarness h;
    CosmicFieldItem *field = nullptr;

    void SetUp() override {
        MotionGates::instance().setReduceMotion(false);
        MotionGates::instance().setResumed(true);
    }
    void TearDown() override {
        MotionGates::instance().setReduceMotion(false);
        MotionGates::instance().setResumed(true);
    }
    // Called by the tests rather than from SetUp, so that a gate can be closed before the item
    // exists. It must return void, since the ASSERT macros leave by a plain return.
    void load() {
        QObject *root = h.load("CosmicField.qml", {{"width", 400}, {"height", 300}});
        ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
        field = qobject_cast<CosmicFieldItem *>(root);
        ASSERT_NE(field, nullptr);
    }
};
} // namespace

TEST_F(FieldFixture, TicksOnTheClockAndPaintsOnceAtRest) {
    load();
    EXPECT_EQ(field->count(), 30);
    EXPECT_DOUBLE_EQ(field->time(), 0.0001);
    EXPECT_TRUE(field->running());
    clock->advance(330ms);
    EXPECT_NEAR(field->time(), 0.0001 + 0.33, 1e-9);
    EXPECT_GT(field->drawn(), 0);
    EXPECT_TRUE(field->acceptedMouseButtons() == Qt::NoButton);
}

TEST_F(FieldFixture, ReduceMotionShowsOneStillFrame) {
    MotionGates::instance().setReduceMotion(true);
    load();
    EXPECT_FALSE(field->running());
    clock->advance(5s);
    EXPECT_DOUBLE_EQ(field->time(), 0.0001);
    EXPECT_EQ(clock.clock.pendingTimers(), 0);
}

TEST_F(FieldFixture, EveryGateStopsTimeAndAHiddenMinuteAddsOneTick) {
    load();
    clock->advance(99ms);
    const double before = field->time();
    // Each entry opens or closes one gate; reduced motion is negated because its setter has the
    // opposite sense.
    const std::function<void(bool)> gates[] = {
        [](bool open) { MotionGates::instance().setResumed(open); },
        [](bool open) { MotionGates::instance().setReduceMotion(!open); },
        [this](bool open) { field->setRouteCurrent(open); },
        [this](bool open) { field->setVisible(open); },
    };
    double t = before;
    for (const auto &gate : gates) {
        gate(false);
        EXPECT_FALSE(field->running());
        clock->advance(60s);
        EXPECT_DOUBLE_EQ(field->time(), t);
        gate(true);
        EXPECT_TRUE(field->running());
        // The first tick after reopening adds 33 ms and not the 60 s spent closed, or the
        // particles would leap.
        clock->advance(33ms);
        EXPECT_NEAR(field->time(), t + 0.033, 1e-9);
        t = field->time();
    }
}

TEST_F(FieldFixture, ChangingTheCountKeepsEachParticle) {
    load();
    // A copy, not a reference, since setCount changes the list it comes from.
    const CosmicParticle p7 = field->particles()[7];
    field->setCount(18);
    ASSERT_EQ(field->particles().size(), 18);
    EXPECT_EQ(field->buffers().capacity(), 18);
    EXPECT_EQ(field->particles()[7].x, p7.x);
    EXPECT_EQ(field->particles()[7].phase, p7.phase);
    field->setCount(0);
    clock->advance(100ms);
    EXPECT_EQ(field->drawn(), 0);
}
