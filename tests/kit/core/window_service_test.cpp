/*
 * Tests the desktop window service on a fake window, a manual clock and a settings store. A test
 * starts the service, lets two seconds pass, then asks for morphs between modes or plays the
 * window manager by changing the fake and calling hooks such as onMoved. Much of the service's
 * work waits on the clock, so a result is read only after the clock has been moved. Results are
 * the fake's rectangle and rules, the saved JSON and the printed log lines. The geometry
 * functions, the log file, the channel to the executable and the Qt window control have tests of
 * their own.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "kit/core/desktop_window_service.h"
#include "kit/core/qt_window_control.h"
#include <QQuickWindow>
#include "kit/core/window_geometry.h"
#include "kit/core/zq_window_chrome.h"
#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/json.h"
#include "platform/prefs/key_value_store.h"
#include "platform/sqlite/sqlite.h"
#include "platform/time/clock.h"
#include "clock_support.h"
#include "kit/fake_window_control.h"
#include "message_capture.h"
#include "run_task.h"

using namespace qh;
using std::chrono::milliseconds;
using FakeWindow = qh::test::FakeWindowControl;

namespace {

// The window log's lines among what was printed.
QStringList windowLines(const test::MessageCapture &capture) {
    // The expression is tied to the start of the line, so text that merely mentions the tag
    // further on is left out.
    return capture.texts().filter(QRegularExpression(QStringLiteral("^\\[zq-window\\] ")));
}

class WindowServiceTest : public ::testing::Test {
protected:
    // Start-up, then the 2 s until the service is ready.
    void start() {
        service.initialize();
        clock->advance(std::chrono::seconds(2));
    }
    void morph(ZqWindowMode mode) {
        // A morph waits on the manual clock and would not finish while that stands still, so the
        // clock moves on 1 ms at a time until the task ends. The extra millisecond afterwards lets
        // work that falls due right then run.
        test::runWithClock(clock.clock, service.morphTo(mode), milliseconds(1));
        clock->advance(milliseconds(1));
    }
    // Compares the beginning of each line, so a shortened text counts a whole family of lines. The
    // capture lasts for the whole test, so counts add up from its start.
    int count(const QString &prefix) const {
        int n = 0;
        for (const QString &l : windowLines(capture)) n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }

    // Before the service, so that what it logs when it is made is heard too.
    test::MessageCapture capture;
    // The service is declared last on purpose: it is built under this clock, and since members are
    // destroyed in reverse order, it goes before the clock, window and box it works with.
    platform::ScopedManualClock clock;
    FakeWindow window;
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    DesktopWindowService service{window, box};
};

} // namespace

TEST(WindowGeometry, ModesBySizeAndTheirSlack) {
    using M = ZqWindowMode;
    EXPECT_TRUE(WindowGeometry::geometryMatchesMode(M::dock, {576, 916}));
    EXPECT_FALSE(WindowGeometry::geometryMatchesMode(M::dock, {577, 916}));
    // 88 and 56 are both 16 px away from the bubble's 72, one above and one below, and still
    // match.
    EXPECT_TRUE(WindowGeometry::geometryMatchesMode(M::bubble, {88, 56}));
    EXPECT_FALSE(WindowGeometry::geometryMatchesMode(M::normal, {943, 900}));
    EXPECT_TRUE(WindowGeometry::geometryMatchesMode(M::hidden, {1, 1}));
    EXPECT_EQ(WindowGeometry::modeFromGeometry({72, 72}), M::bubble);
    EXPECT_EQ(WindowGeometry::modeFromGeometry({410, 66}), M::strip);
    // Decides by size alone: 959 px wide still reads as a dock although it is far from 400 x 620,
    // and 1000 reads as the normal window.
    EXPECT_EQ(WindowGeometry::modeFromGeometry({959, 700}), M::dock);
    EXPECT_EQ(WindowGeometry::modeFromGeometry({1000, 700}), M::normal);
    EXPECT_EQ(zqWindowModeName(M::dock), "ZqWindowMode.dock");
    EXPECT_EQ(WindowGeometry::decimalText(800), "800.0");
    EXPECT_EQ(WindowGeometry::decimalText(3000.5), "3000.5");
    // The text gives the size first, then the position, in whole pixels: 12.4 is written as 12.
    EXPECT_EQ(WindowGeometry::rectText(QRectF(12.4, 3, 1440, 920)), "1440x920@12,3");
}

TEST(WindowGeometry, AnchorsSnappingAndScreens) {
    // For the bubble's default place this area gives x = 1440 - 22 - 72 = 1346 and y = 875 - 22 -
    // 72 = 781.
    const QRectF area(0, 0, 1440, 875);
    // The default anchor puts a bubble 22 px in from the bottom-right corner.
    EXPECT_EQ(WindowGeometry::placeAtAnchor({72, 72}, WindowGeometry::defaultAnchor(area), area), QRectF(1346, 781, 72, 72));
    // Dropped 30 px from the left: snapped to 22, top kept, anchored top-left there.
    const QRectF snapped = WindowGeometry::snapToEdges(QRectF(30, 100, 72, 72), area);
    EXPECT_EQ(snapped, QRectF(22, 100, 72, 72));
    // An anchor is one corner of the window and the point where that corner lies. Windows of other
    // sizes are hung from the same point, so here a dock keeps its top left at 22,100 and extends
    // right and down.
    const FloatingAnchor anchor = WindowGeometry::anchorFromRect(snapped, area);
    EXPECT_EQ(anchor, (FloatingAnchor{ZqFloatingCorner::topLeft, QPointF(22, 100)}));
    EXPECT_EQ(WindowGeometry::placeAtAnchor({400, 620}, anchor, area), QRectF(22, 100, 400, 620));
    // Midway counts as left; wider than the area starts at its left edge.
    EXPECT_EQ(WindowGeometry::anchorFromRect(QRectF(684, 10, 72, 72), area).corner, ZqFloatingCorner::topLeft);
    EXPECT_EQ(WindowGeometry::placeAtAnchor({2000, 60}, anchor, area).left(), 0);

    const QList<QRectF> screens{QRectF(0, 0, 1920, 1080)};
    // The window is moved, not resized: 1920 - 1400 = 520 puts its right edge on the screen's
    // edge, and the top stays at 100 because 100 + 900 still fits.
    EXPECT_EQ(WindowGeometry::onScreen(QRectF(5000, 100, 1400, 900), screens), QRectF(520, 100, 1400, 900));
    const QRectF barelyOn(1920 - 240, 0, 1400, 900);
    EXPECT_EQ(WindowGeometry::onScreen(barelyOn, screens), barelyOn) << "the title strip is on screen by 240 px";
    EXPECT_FALSE(WindowGeometry::isPlausibleNormalRect(QRectF(0, 0, 900, 600)));
    // Its size would pass, so it is the position that is refused. The limit itself is excluded, as
    // -19999 on the next line is accepted.
    EXPECT_FALSE(WindowGeometry::isPlausibleNormalRect(QRectF(-20000, 0, 1000, 700)));
    EXPECT_TRUE(WindowGeometry::isPlausibleNormalRect(QRectF(-19999, 0, 960, 660)));
}

TEST_F(WindowServiceTest, StartsAtTheSavedBoundsFittedToTheScreenOrCentred) {
    // The stored size fits the screen and is kept, only the position changes: 1440 - 1400 = 40 is
    // the largest x at which the window is fully visible.
    box.setJson(DesktopWindowService::BoundsKey, Json{{"x", 5000}, {"y", 10}, {"w", 1400}, {"h", 800}});
    start();
    EXPECT_EQ(window.rect, QRectF(40, 10, 1400, 800));
    EXPECT_TRUE(window.visible);

    FakeWindow other;
    platform::prefs::KeyValueStore empty{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    // 900 x 600 is below the smallest plausible normal size, so the stored bounds are dropped as a
    // whole, position included. The default takes their place and leaves 8 px at each side and 20
    // px above and below.
    empty.setJson(DesktopWindowService::BoundsKey, Json{{"x", 0}, {"y", 0}, {"w", 900}, {"h", 600}});  // too small
    DesktopWindowService fresh(other, empty);
    fresh.initialize();
    EXPECT_EQ(other.rect, QRectF(8, 20, 1424, 835)) << "ignored: 1440 x 920 fitted to the screen with room for its frame";
}

// A 1600 x 1000 screen at twice the scale is 800 x 500 logical pixels.
TEST_F(WindowServiceTest, OnAScaledSmallScreenTheWindowAndItsMinimumFitTheWorkArea) {
    // Has to be set before the start, which reads the areas. From 800 x 500 the frame takes 16 px
    // in width and 40 px in height, which leaves 784 x 460.
    window.areas = {QRectF(0, 0, 800, 500)};
    start();
    EXPECT_EQ(window.minimum, QSizeF(784, 460));
    EXPECT_EQ(window.rect, QRectF(8, 20, 784, 460)) << "the first size shrunk to the screen with room for the frame";
    // 8 px less than the fitted size in both directions. The check has to measure against the
    // fitted minimum, since the usual normal size would never match on this screen.
    window.rect = QRectF(8, 20, 776, 452);  // the window manager took a few pixels more
    service.onFocus();
    // Half a second gives a check started by the focus time to run and log. Without it the count
    // of 0 would prove nothing.
    clock->advance(milliseconds(500));
    EXPECT_EQ(count(QStringLiteral("[zq-window] MISMATCH")), 0) << "a fitted window is a normal one";

    FakeWindow other;
    other.areas = {QRectF(100, 0, 800, 500)};
    platform::prefs::KeyValueStore saved{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    saved.setJson(DesktopWindowService::BoundsKey, Json{{"x", 300}, {"y", 0}, {"w", 1440}, {"h", 920}});
    DesktopWindowService restored(other, saved);
    restored.initialize();
    // The width is cut to 784, then x is moved back to 100 + 800 - 784 = 116, so that the right
    // edges meet. The stored y of 0 is kept: the room for the frame limits the size, not the
    // position.
    EXPECT_EQ(other.rect, QRectF(116, 0, 784, 460)) << "bounds saved on a larger screen are fitted to this one";
    EXPECT_EQ(other.minimum, QSizeF(784, 460));
}

TEST_F(WindowServiceTest, ShrinkingSetsTheModeFirstAndGrowingAfter) {
    start();
    QList<std::pair<int, QSizeF>> seen;  // the mode and the window size when the mode changed
    // The slot reads the window while the signal is being sent, so each entry holds the size at
    // the very moment the mode changed.
    QObject::connect(&service, &DesktopWindowService::modeChanged, [&] { seen << std::pair{service.modeIndex(), window.rect.size()}; });
    // The task starts running at the call and goes on until its first wait, so morphing is already
    // true before the clock has moved.
    QCoro::Task<> toBubble = service.morphTo(ZqWindowMode::bubble);
    EXPECT_TRUE(service.morphing());
    clock->advance(milliseconds(20));
    test::runWithClock(clock.clock, std::move(toBubble), milliseconds(1));
    ASSERT_EQ(service.mode(), ZqWindowMode::bubble);
    EXPECT_EQ(window.rect, QRectF(1346, 781, 72, 72));
    EXPECT_FALSE(window.focused) << "the bubble never takes the keyboard";
    EXPECT_TRUE(window.rules.transparent);
    EXPECT_EQ(window.minimum, QSizeF(72, 72));
    EXPECT_FALSE(service.morphing());

    morph(ZqWindowMode::normal);
    // One signal for each morph. Both entries hold the large size: the content switches to the
    // bubble before the window shrinks, and back to normal only after it has grown, so a full
    // layout is not squeezed into a bubble.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].second, QSizeF(1424, 835)) << "bubble set before the window shrank";
    EXPECT_EQ(seen[1].second, QSizeF(1424, 835)) << "normal set after the window grew back";
    EXPECT_TRUE(window.focused);
    EXPECT_TRUE(window.rules.windowButtons);
}

TEST_F(WindowServiceTest, ALaterRequestReplacesTheQueuedOne) {
    start();
    QCoro::Task<> first = service.morphTo(ZqWindowMode::bubble);  // waits its 16 ms
    QCoro::Task<> second = service.morphTo(ZqWindowMode::strip);
    // Both later requests arrive while the first morph is still waiting. Only one place is kept
    // for them, so dock pushes strip out.
    QCoro::Task<> third = service.morphTo(ZqWindowMode::dock);
    test::runWithClock(clock.clock, std::move(second), milliseconds(1));
    test::runWithClock(clock.clock, std::move(third), milliseconds(1));
    clock->advance(milliseconds(20));
    test::runWithClock(clock.clock, std::move(first), milliseconds(1));
    // Time for the request that was kept to run once the first morph is done.
    clock->advance(milliseconds(40));
    EXPECT_EQ(service.mode(), ZqWindowMode::dock);
    // The kept morph starts from bubble, since the first one is completed and not broken off. A
    // strip that had been run would have left this line.
    EXPECT_EQ(count("[zq-window] morph ZqWindowMode.bubble -> ZqWindowMode.strip"), 0);
    EXPECT_EQ(count("[zq-window] morph ZqWindowMode.bubble -> ZqWindowMode.dock"), 1);
    EXPECT_EQ(window.rect.size(), QSizeF(400, 620));
}

TEST_F(WindowServiceTest, AMaximisedWindowComesBackMaximised) {
    start();
    window.maximized = true;
    // The test plays the window manager: it changes the state of the window and then tells the
    // service.
    service.onMaximizeChanged(true);
    morph(ZqWindowMode::bubble);
    // A bubble cannot be maximised, so the state is taken off here and remembered for the way back
    // to normal.
    EXPECT_FALSE(window.maximized);
    morph(ZqWindowMode::normal);
    EXPECT_TRUE(window.maximized);
}

// Through a restart: the maximised state is saved once the window settles, and the next start
// maximises before it shows; the saved bounds stay those of the window before it was maximised.
TEST_F(WindowServiceTest, AMaximisedWindowIsMaximisedAgainAfterARestart) {
    start();
    window.rect = QRectF(100, 50, 1200, 760);
    service.onResized();
    // Saving waits until the window has been still for a while. Without this pause the bounds
    // would not be stored before the window is maximised.
    clock->advance(milliseconds(500));
    window.maximized = true;
    service.onMaximizeChanged(true);
    clock->advance(milliseconds(500));
    // The fallback is false, so true can only come from the store. The check at the end uses true
    // for the same reason.
    EXPECT_TRUE(box.getBool(DesktopWindowService::MaximizedKey, false));

    FakeWindow next;
    // Only the box links the two services, as it would across a real restart.
    DesktopWindowService restarted(next, box);
    restarted.initialize();
    EXPECT_TRUE(next.maximized);
    EXPECT_TRUE(next.visible);
    clock->advance(std::chrono::seconds(2));
    next.maximized = false;
    // Nothing but this notification gives the new window its old rectangle. It works because
    // maximising did not overwrite the saved bounds.
    restarted.onMaximizeChanged(false);
    EXPECT_EQ(next.rect, QRectF(100, 50, 1200, 760)) << "unmaximised, it has the bounds it had before";
    clock->advance(milliseconds(500));
    EXPECT_FALSE(box.getBool(DesktopWindowService::MaximizedKey, true)) << "and the next start is not maximised";
}

TEST_F(WindowServiceTest, AStuckWindowFailsSafeThenReconcileGivesUpAfterTwoRepairs) {
    start();
    morph(ZqWindowMode::dock);
    ASSERT_EQ(service.mode(), ZqWindowMode::dock);
    // The window manager now keeps the window at 300 x 300.
    window.stuckAt = QSizeF(300, 300);
    // The size is also set by hand, so that the window is already wrong when reconcile looks at
    // it.
    window.rect.setSize(QSizeF(300, 300));
    // One call goes through the whole chain: it logs the mismatch, repeats the morph to dock,
    // finds that the size is not reached, and falls back.
    test::runWithClock(clock.clock, service.reconcile("focus"), milliseconds(1));
    clock->advance(milliseconds(200));
    EXPECT_EQ(count("[zq-window] MISMATCH: mode is ZqWindowMode.dock but the window is 300x300 — repairing, attempt 1 [focus]"), 1);
    EXPECT_EQ(count("[zq-window] morph to ZqWindowMode.dock failed: window did not reach ZqWindowMode.dock (wanted 400x620, got 300x300)"), 1);
    // The fake is still held at 300 x 300 here, so the way back to normal must not depend on the
    // window reaching a size.
    EXPECT_EQ(service.mode(), ZqWindowMode::normal) << "the fail-safe brings the full window back";
}

TEST_F(WindowServiceTest, ReconcileRepairsTwiceThenGivesUp) {
    start();
    morph(ZqWindowMode::bubble);
    // Something outside resizes the bubble and then refuses every change except to 200 x 200.
    window.stuckAt = QSizeF(200, 200);
    window.rect.setSize(QSizeF(200, 200));
    // Four rounds for two permitted repairs: the first two each log a mismatch, and a later one
    // finds the attempts used up. The number of attempts has to survive the successful morphs in
    // between, or every round would count as the first.
    for (int i = 0; i < 4; ++i) {
        test::runWithClock(clock.clock, service.reconcile("focus"), milliseconds(1));
        clock->advance(milliseconds(200));
        if (service.mode() != ZqWindowMode::bubble) {
            // The failed morph fell back to normal; put the mode back as the test's premise.
            window.stuckAt.reset();
            // The hold was lifted just above because this morph has to succeed. It is put back
            // afterwards for the next round.
            morph(ZqWindowMode::bubble);
            window.stuckAt = QSizeF(200, 200);
            window.rect.setSize(QSizeF(200, 200));
        }
    }
    EXPECT_EQ(count("[zq-window] MISMATCH: mode is ZqWindowMode.bubble"), 2);
    // At least one and not exactly one, because a fourth round may say it again.
    EXPECT_GE(count("[zq-window] GIVING UP repairing ZqWindowMode.bubble — the window insists on 200x200 after 2 attempts"), 1);
}

TEST_F(WindowServiceTest, AWindowShownWhileHiddenIsAdoptedByItsSize) {
    start();
    morph(ZqWindowMode::hidden);
    EXPECT_FALSE(window.visible);
    // Stands for something other than the service showing the window. It is not hidden again: its
    // 72 x 72 is read as a bubble, and the service takes over that mode.
    window.visible = true;
    window.rect = QRectF(10, 10, 72, 72);
    test::runWithClock(clock.clock, service.reconcile("focus"), milliseconds(1));
    clock->advance(milliseconds(100));
    EXPECT_EQ(service.mode(), ZqWindowMode::bubble);
    EXPECT_EQ(count("[zq-window] visible while hidden (72x72) — adopting ZqWindowMode.bubble [focus]"), 1);
}

TEST_F(WindowServiceTest, LateGeometryEventsOfAMorphAreNotSavedAsThePersonsChoice) {
    start();
    window.rect = QRectF(100, 50, 1200, 800);
    service.onMoved();
    clock->advance(milliseconds(450));
    // This first move is a real choice and is stored. It is the value that the late events below
    // must leave alone.
    EXPECT_EQ(box.getJson(DesktopWindowService::BoundsKey), (Json{{"x", 100.0}, {"y", 50.0}, {"w", 1200.0}, {"h", 800.0}}));

    morph(ZqWindowMode::bubble);
    morph(ZqWindowMode::normal);
    // The window manager reports the morph's last configure after the morph returned.
    window.rect = QRectF(0, 0, 1000, 700);
    // Sent straight after the morph, with no time in between, so the service has to put these
    // events down to the morph and not to the person.
    service.onResized();
    service.onMoved();
    clock->advance(milliseconds(1000));
    // Still the old rectangle after a full second, so the late size was dropped and not just
    // delayed.
    EXPECT_EQ(box.getJson(DesktopWindowService::BoundsKey), (Json{{"x", 100.0}, {"y", 50.0}, {"w", 1200.0}, {"h", 800.0}}));

    // A drag in the bubble snaps it and becomes the anchor for every floating mode.
    morph(ZqWindowMode::bubble);
    // This pause makes the difference to the case above: after it, a move counts as the person's
    // own drag.
    clock->advance(milliseconds(300));
    window.rect = QRectF(30, 100, 72, 72);
    service.onMoved();
    clock->advance(milliseconds(350));
    EXPECT_EQ(window.rect, QRectF(22, 100, 72, 72));
    // What is stored is the snapped place, 22, and not the 30 where the window was dropped.
    EXPECT_EQ(box.getJson(DesktopWindowService::AnchorKey), (Json{{"x", 22.0}, {"y", 100.0}, {"corner", "topLeft"}}));
    clock->advance(milliseconds(500));
    morph(ZqWindowMode::dock);
    // The dock has no position of its own: it hangs from the top-left corner the bubble left
    // behind, at the dock's size.
    EXPECT_EQ(window.rect, QRectF(22, 100, 400, 620));
}

TEST_F(WindowServiceTest, FloatingOnTopIsSavedAndAppliedToFloatingModesOnly) {
    start();
    service.setFloatingOnTop(false);
    EXPECT_EQ(box.getBool(DesktopWindowService::OnTopKey), false);
    // The window is still in normal mode here, so the setting is stored without touching its
    // rules.
    EXPECT_FALSE(window.rules.alwaysOnTop);
    morph(ZqWindowMode::dock);
    EXPECT_FALSE(window.rules.alwaysOnTop);
    // In a floating mode the change takes effect at once, without a morph.
    service.setFloatingOnTop(true);
    EXPECT_TRUE(window.rules.alwaysOnTop);
    morph(ZqWindowMode::normal);
    // The setting is still on, but the normal mode ignores it.
    EXPECT_FALSE(window.rules.alwaysOnTop);
}

TEST_F(WindowServiceTest, FloatingChromeForStripAndBubbleAndEveryLineInTheWindowLog) {
    QList<bool> chrome;
    service.floatingChrome = [&](bool on) { chrome << on; };
    const QString folder = QDir::homePath() + "/logs";
    // Has to be in place before the first line is logged, as the file is compared with everything
    // that was printed.
    service.windowLog = WindowLog(folder);
    start();
    morph(ZqWindowMode::bubble);
    morph(ZqWindowMode::dock);
    morph(ZqWindowMode::normal);
    // The callback runs once for each morph even if its value stays the same, which is why dock
    // and normal both add a false.
    EXPECT_EQ(chrome, QList<bool>({true, false, false}));

    QFile file(folder + "/window.log");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList written = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // An equal count shows that no line went to only one of the two places.
    ASSERT_EQ(written.size(), windowLines(capture).size());
    // Local ISO time with fractional seconds, a space, then the line.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\S* \[zq-window\] morph ZqWindowMode\.normal -> ZqWindowMode\.bubble$)")
                    .match(written.first())
                    .hasMatch())
        << written.first().toStdString();
}

TEST(WindowLog, AnOversizedLogIsEmptiedAtTheFirstLineOnly) {
    const QString folder = QDir::homePath() + "/big";
    QDir().mkpath(folder);
    {
        // The inner block closes the file, so that all bytes are on disk before the log looks at
        // its size. One byte above the limit is the smallest size that is emptied.
        QFile big(folder + "/window.log");
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(WindowLog::TruncateAbove + 1, 'x'));
    }
    WindowLog log(folder);
    log.append("[zq-window] first");
    log.append("[zq-window] second");
    QFile file(folder + "/window.log");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // Two lines prove two things: the old content is gone, and the second append did not empty the
    // file again.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(" [zq-window] first"));

    QFile small(QDir::homePath() + "/small/window.log");
    // The file object above has not opened anything yet, so its folder can still be made here.
    QDir().mkpath(QDir::homePath() + "/small");
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write("kept\n");
    small.close();
    WindowLog keeps(QDir::homePath() + "/small");
    keeps.append("[zq-window] more");
    ASSERT_TRUE(small.open(QIODevice::ReadOnly));
    EXPECT_TRUE(small.readAll().startsWith("kept\n"));
}

TEST(ZqWindowChrome, StopsSendingOnceTheExecutableHasNoEnd) {
    platform::channels::Messenger messenger;  // no handler: the executable lacks the channel
    // The switch belongs to the process and not to a messenger, so this holds only if nothing has
    // turned it off before.
    EXPECT_FALSE(ZqWindowChrome::disabled());
    test::runTask(ZqWindowChrome::setFloating(true));
    EXPECT_TRUE(ZqWindowChrome::disabled());

    platform::channels::Messenger withEnd;
    QStringList calls;
    platform::channels::MethodChannel(ZqWindowChrome::ChannelName, withEnd)
        .setMethodCallHandler([&](const QString &method, const QVariant &, platform::channels::MethodResult result) {
            calls << method;
            result.success();
        });
    // This messenger does have a handler, yet nothing may arrive: the switch is looked at before
    // anything is sent.
    test::runTask(ZqWindowChrome::setDarkMode(true));
    EXPECT_TRUE(calls.isEmpty()) << "switched off for the rest of the process";
}

TEST(ZqWindowChrome, ABadAnswerIsSwallowedAndKeepsTheChannel) {
    platform::channels::Messenger messenger;
    QList<QVariant> sent;
    platform::channels::MethodChannel(ZqWindowChrome::ChannelName, messenger)
        .setMethodCallHandler([&](const QString &, const QVariant &args, platform::channels::MethodResult result) {
            sent << args;
            // An error is an answer, so the channel exists. That differs from having no handler at
            // all, which switches the sending off.
            result.error("bad_args", "setDarkMode expects a bool");
        });
    test::runTask(ZqWindowChrome::setDarkMode(false));
    test::runTask(ZqWindowChrome::setFloating(true));
    // The second call is sent although the first one failed, and both pass a bare bool as their
    // argument.
    EXPECT_EQ(sent, QList<QVariant>({false, true}));
    EXPECT_FALSE(ZqWindowChrome::disabled());
}

TEST_F(WindowServiceTest, FullScreenIsLeftBeforeAMorphButNotForNormalToNormal) {
    start();
    window.fullScreen = true;
    service.onFullScreenChanged(true);
    EXPECT_TRUE(service.isFullScreen());
    morph(ZqWindowMode::normal);
    EXPECT_EQ(window.leaveFullScreenCalls, 0) << "normal to normal keeps full screen";
    test::runWithClock(clock.clock, service.reconcile("focus"), milliseconds(1));
    EXPECT_EQ(count("[zq-window] MISMATCH"), 0) << "reconcile leaves a full-screen window alone";

    QCoro::Task<> toDock = service.morphTo(ZqWindowMode::dock);
    // Longer than the 16 ms a morph waits in any case, so the mode is held back by the full screen
    // alone.
    clock->advance(milliseconds(25));
    EXPECT_EQ(service.mode(), ZqWindowMode::normal) << "still waiting for the full-screen animation";
    clock->advance(milliseconds(120));
    test::runWithClock(clock.clock, std::move(toDock), milliseconds(1));
    // One request is enough. The service waits for the window to leave full screen and does not
    // ask again.
    EXPECT_EQ(window.leaveFullScreenCalls, 1);
    EXPECT_FALSE(service.isFullScreen());
    EXPECT_EQ(service.mode(), ZqWindowMode::dock);
}

TEST_F(WindowServiceTest, StuckFullScreenOrMinimisedWindowsAreMorphedAnywayAfterOneSecond) {
    start();
    // The fake takes the request to leave full screen but stays in it, so only the time limit can
    // end the wait.
    window.fullScreen = window.stuckFullScreen = true;
    QCoro::Task<> toBubble = service.morphTo(ZqWindowMode::bubble);
    clock->advance(std::chrono::seconds(1));
    test::runWithClock(clock.clock, std::move(toBubble), milliseconds(20));
    EXPECT_EQ(count("[zq-window] full screen did not exit within 1s — morphing anyway"), 1);
    EXPECT_EQ(service.mode(), ZqWindowMode::bubble);

    window.minimized = window.stuckMinimized = true;
    service.onMinimize();
    QCoro::Task<> toNormal = service.morphTo(ZqWindowMode::normal);
    // Logged before the clock has moved at all, since the task runs up to its first wait as part
    // of the call.
    EXPECT_EQ(count("[zq-window] window is minimized — restoring before the morph"), 1);
    clock->advance(std::chrono::seconds(1));
    test::runWithClock(clock.clock, std::move(toNormal), milliseconds(20));
    EXPECT_EQ(count("[zq-window] window did not un-minimize within 1s — morphing anyway"), 1);
    EXPECT_EQ(service.mode(), ZqWindowMode::normal);
}

TEST_F(WindowServiceTest, ALegacyPositionBecomesTheSharedAnchorOnce) {
    struct Case {
        QString key;
        Json stored;
        FloatingAnchor anchor;
        QString line;
    };
    // The corner is the one nearest to the window's middle. The dock at 1000,10 measures 400 x
    // 620, so its middle, 1200,320, is in the right and upper half of 1440 x 875 and the anchor is
    // its top-right corner, 1000 + 400 = 1400. The pill measures 404 x 60: 1000.5 + 404 = 1404.5
    // and 800 + 60 = 860. The log rounds, the store does not.
    const QList<Case> cases{
        {DesktopWindowService::LegacyBubbleKey, Json{{"x", 30}, {"y", 100}}, {ZqFloatingCorner::topLeft, QPointF(30, 100)},
         "[zq-window] migrated zq_desktop_bubble_position 30,100 -> topLeft @ 30,100"},
        {DesktopWindowService::LegacyPillKey, Json{{"x", 1000.5}, {"y", 800}}, {ZqFloatingCorner::bottomRight, QPointF(1404.5, 860)},
         "[zq-window] migrated zq_desktop_pill_position 1001,800 -> bottomRight @ 1405,860"},
        {DesktopWindowService::LegacyDockKey, Json{{"x", 1000}, {"y", 10}}, {ZqFloatingCorner::topRight, QPointF(1400, 10)},
         "[zq-window] migrated zq_desktop_dock_position 1000,10 -> topRight @ 1400,10"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        FakeWindow fresh;
        platform::prefs::KeyValueStore store{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
        store.setJson(c.key, c.stored);
        // This inner capture takes the migration lines for itself. The count of 0 at the end of
        // the test reads the outer one and depends on that.
        test::MessageCapture heard;
        DesktopWindowService migrating(fresh, store);
        // Asking for the bounds is enough to set off the migration, the service is not even
        // initialised here.
        const QRectF bubble = migrating.boundsFor(ZqWindowMode::bubble);
        const QStringList logged = windowLines(heard);
        EXPECT_TRUE(logged.contains(c.line)) << logged.join('\n').toStdString();
        EXPECT_EQ(store.getJson(DesktopWindowService::AnchorKey),
                  (Json{{"x", c.anchor.point.x()}, {"y", c.anchor.point.y()}, {"corner", zqFloatingCornerName(c.anchor.corner).toStdString()}}));
        EXPECT_EQ(bubble, WindowGeometry::placeAtAnchor({72, 72}, c.anchor, fresh.areas.first()));
        EXPECT_TRUE(store.getJson(c.key).has_value()) << "the old key stays";
        // A second question, for another mode, must find the stored anchor and not migrate again.
        // The old key is still there, so only the anchor prevents it.
        migrating.boundsFor(ZqWindowMode::dock);
        EXPECT_EQ(windowLines(heard).filter("migrated").size(), 1) << "migrated once";
    }

    // A stored anchor wins over any older key.
    box.setJson(DesktopWindowService::LegacyBubbleKey, Json{{"x", 30}, {"y", 100}});
    box.setJson(DesktopWindowService::AnchorKey, Json{{"x", 500}, {"y", 500}, {"corner", "nonsense"}});
    // The point is then the window's lower right corner: 500 - 72 = 428 in both directions.
    EXPECT_EQ(service.boundsFor(ZqWindowMode::bubble), QRectF(428, 428, 72, 72)) << "an unknown corner reads as bottomRight";
    EXPECT_EQ(count("[zq-window] migrated"), 0);
}

TEST_F(WindowServiceTest, AnOlderPositionPicksTheScreenTheFloatingWindowOpensOn) {
    // The second screen covers x from 1440 to 3360, so the stored 3000 lies on it and is beyond
    // the first one.
    window.areas = {QRectF(0, 0, 1440, 875), QRectF(1440, 0, 1920, 1080)};
    box.setJson(DesktopWindowService::LegacyBubbleKey, Json{{"x", 3000}, {"y", 40}});
    start();
    morph(ZqWindowMode::bubble);
    // The migrated anchor is the top-right corner at 3000 + 72 = 3072, because the bubble is in
    // the right half of that screen. The strip below then starts at 3072 - 404 = 2668.
    EXPECT_EQ(window.rect, QRectF(3000, 40, 72, 72)) << "placed on the second screen, where it was";
    morph(ZqWindowMode::strip);
    EXPECT_EQ(window.rect, QRectF(2668, 40, 404, 60)) << "hangs from the same top-right corner";
}

TEST_F(WindowServiceTest, ShortcutsAndTheHiddenMode) {
    start();
    service.enterStripMode();
    // The shortcuts return no task to wait for, so the test moves the clock far enough for a morph
    // to finish.
    clock->advance(milliseconds(40));
    EXPECT_EQ(service.mode(), ZqWindowMode::strip);
    EXPECT_FALSE(service.isHidden());
    service.hideToTray();
    clock->advance(milliseconds(40));
    EXPECT_TRUE(service.isHidden());
    EXPECT_FALSE(window.visible);
    service.morphToIndex(DesktopWindowService::Dock);
    clock->advance(milliseconds(40));
    EXPECT_EQ(service.mode(), ZqWindowMode::dock);
    EXPECT_TRUE(window.focused) << "the dock takes the keyboard";
    // An index outside the modes is ignored. It must not hold up or replace the request on the
    // next line.
    service.morphToIndex(7);  // not a mode
    service.showFromAnywhere();
    clock->advance(milliseconds(40));
    EXPECT_EQ(service.mode(), ZqWindowMode::normal);
}

TEST_F(WindowServiceTest, WithNoDisplayTheSavedBoundsStayAndFloatingWindowsUseTheDefaultArea) {
    box.setJson(DesktopWindowService::BoundsKey, Json{{"x", 5000}, {"y", 10}, {"w", 1400}, {"h", 800}});
    // Without any area there is nothing to fit to, so even x = 5000 is restored as it was stored.
    window.areas.clear();
    start();
    EXPECT_EQ(window.rect, QRectF(5000, 10, 1400, 800));
    EXPECT_EQ(count("[zq-window] display query failed, restoring the saved bounds as they are: no display is connected"), 1);
    morph(ZqWindowMode::bubble);
    EXPECT_EQ(window.rect, QRectF(1920 - 22 - 72, 1080 - 22 - 72, 72, 72)) << "the 1920 x 1080 area at the origin";
    // At least one, since the area may be asked for more than once in a morph. The line about the
    // saved bounds belongs to the start and comes exactly once.
    EXPECT_GE(count("[zq-window] display query failed, using defaults: no display is connected"), 1);
}

// Another process holding the settings file: each place the window saves says what it lost.
TEST(WindowServiceWrites, ARefusedWriteIsLoggedForWhatItSaved) {
    test::MessageCapture capture;
    platform::ScopedManualClock clock;
    test::FakeWindowControl window;
    // A real file is needed, because a second connection has to lock the same database.
    const QString path = QDir::homePath() + "/window-box.sqlite";
    platform::prefs::KeyValueStore box{path, QStringLiteral("[test-box]")};
    DesktopWindowService service{window, box};
    service.initialize();
    clock->advance(std::chrono::seconds(2));
    // Unlike the fixture's count, this finds the text anywhere in the line, which the shorter
    // search near the end makes use of.
    const auto lines = [&](const QString &prefix) { return windowLines(capture).filter(prefix).size(); };

    platform::sqlite::Database other(path);
    other.exec("PRAGMA busy_timeout=0");
    // While this transaction is open, no other connection can write, so each save of the service
    // is refused.
    other.exec("BEGIN EXCLUSIVE");
    window.rect = QRectF(100, 50, 1200, 800);
    service.onMoved();
    clock->advance(milliseconds(450));
    EXPECT_EQ(lines("[zq-window] persist bounds failed: the settings file did not take the write"), 1);

    test::runWithClock(clock.clock, service.morphTo(ZqWindowMode::dock), milliseconds(1));
    // Long enough for the resize that follows to count as the person's and not as a late event of
    // the morph.
    clock->advance(milliseconds(600));
    window.rect = QRectF(300, 40, 420, 640);
    service.onResized();
    clock->advance(milliseconds(350));
    // A single resize of the dock saves two things, the shared anchor and the dock's size, and
    // each loss gets its own line.
    EXPECT_EQ(lines("[zq-window] anchor write failed: the settings file did not take the write"), 1);
    EXPECT_EQ(lines("[zq-window] dock size save failed: the settings file did not take the write"), 1);
    other.exec("ROLLBACK");

    // Once the file is free, the next write takes the held ones with it and says nothing.
    window.rect = QRectF(310, 40, 420, 640);
    service.onMoved();
    clock->advance(milliseconds(350));
    // Three is the sum of the earlier failures: bounds, anchor and dock size. The move that was
    // just saved added none.
    EXPECT_EQ(lines("failed: the settings file"), 3);
    // A new store reads what is really in the file. The bounds were refused at the time and not
    // set again since, so they must have been held and written along with the later save.
    platform::prefs::KeyValueStore reopened{path, QStringLiteral("[test-box]")};
    EXPECT_EQ(reopened.getJson(DesktopWindowService::BoundsKey), (Json{{"x", 100.0}, {"y", 50.0}, {"w", 1200.0}, {"h", 800.0}}));
}

TEST_F(WindowServiceTest, RefusedRulesAndLimitsAreLoggedAndTheMorphLands) {
    start();
    // Each of the three steps is refused and logged on its own, and none of them stops the ones
    // after it.
    window.refuseRules = true;
    morph(ZqWindowMode::dock);
    EXPECT_EQ(service.mode(), ZqWindowMode::dock);
    EXPECT_EQ(window.rect.size(), QSizeF(400, 620));
    EXPECT_EQ(count("[zq-window] could not relax the size limits: refused"), 1);
    EXPECT_EQ(count("[zq-window] window rules for ZqWindowMode.dock failed: refused"), 1);
    EXPECT_EQ(count("[zq-window] size limits for ZqWindowMode.dock failed: refused"), 1);
    EXPECT_EQ(count("[zq-window] morph to"), 0) << "only a window that misses its size fails a morph";
}

TEST(QtWindowControl, FloatingSurfacesAreFramelessTransparentAndTakeNoFocus) {
    QQuickWindow real;
    // The control has to remember this colour when it makes the window transparent, so that it can
    // be put back for the dock.
    real.setColor(QColor(0x01, 0x04, 0x13));
    QtWindowControl control(&real);
    control.applyRules(DesktopWindowService::rulesFor(ZqWindowMode::bubble, true));
    EXPECT_EQ(real.color().alpha(), 0);
    EXPECT_TRUE(real.flags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(real.flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(real.flags() & Qt::WindowDoesNotAcceptFocus);

    // The dock is frameless like the bubble but accepts the keyboard. The false is the on-top
    // setting, so the hint set for the bubble has to be taken off again.
    control.applyRules(DesktopWindowService::rulesFor(ZqWindowMode::dock, false));
    EXPECT_EQ(real.color(), QColor(0x01, 0x04, 0x13)) << "the dock has the window background again";
    EXPECT_TRUE(real.flags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(real.flags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(real.flags() & Qt::WindowDoesNotAcceptFocus);

    // Passes true for the on-top setting. The normal window gets its frame back all the same.
    control.applyRules(DesktopWindowService::rulesFor(ZqWindowMode::normal, true));
    EXPECT_FALSE(real.flags() & Qt::FramelessWindowHint) << "the window manager's frame and buttons";
    EXPECT_TRUE(control.exists());
    // A control without a window can be made and asked. It just reports that there is none.
    EXPECT_FALSE(QtWindowControl(nullptr).exists());
}
