/*
 * Checks the depth counter behind full-bleed pages, the bottom bar's model and the bar's QML. The
 * counter is changed through static calls and observed through its change signal. The model maps
 * button keys to routes and opens them on the global navigator, while the QML test slides the bar
 * away and back and clicks a button on it.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "widgets/menus/common_bottom_nav_bar_model.h"
#include "common/widgets/full_bleed_policy.h"

using namespace qh;

namespace {

// Adds nothing to the base and only names the group. The depth is shared by the whole process, so
// a test here has to exit as often as it enters.
struct FullBleedPolicyTest : ::testing::Test {};

} // namespace

TEST_F(FullBleedPolicyTest, EnterReturnsTheEarlierDepthAndExitStopsAtZero) {
    int changes = 0;
    auto counting = QObject::connect(&FullBleedPolicy::instance(), &FullBleedPolicy::depthChanged, [&] { ++changes; });
    FullBleedPolicy::exit();
    EXPECT_EQ(FullBleedPolicy::depth(), 0);
    EXPECT_EQ(changes, 0) << "an exit at 0 notifies no one";

    // enter() returns the depth from before the call, so the outermost page gets 0.
    EXPECT_EQ(FullBleedPolicy::enter(), 0);
    EXPECT_EQ(FullBleedPolicy::enter(), 1);
    EXPECT_EQ(FullBleedPolicy::depth(), 2);
    FullBleedPolicy::exit();
    EXPECT_EQ(FullBleedPolicy::depth(), 1);
    FullBleedPolicy::exit();
    EXPECT_EQ(FullBleedPolicy::depth(), 0);
    // Two enters and two exits make four changes; the exit at 0 is not among them.
    EXPECT_EQ(changes, 4);
    // The signalling object outlives this test, and the lambda refers to the local counter, so the
    // connection must not stay behind.
    QObject::disconnect(counting);
}

TEST(CommonBottomNavBar, ButtonsOpenTheirPagesButNotTheCurrentOne) {
    platform::Registry registry;
    platform::Navigator nav{registry};
    platform::Navigator::setInstance(&nav);
    // Each button's route is registered on this navigator before the model is asked to open one.
    for (const auto &b : CommonBottomNavBarModel::buttons())
        nav.addRoute(platform::Route{CommonBottomNavBarModel::routeFor(b.key)});
    QStringList keys;
    for (const auto &b : CommonBottomNavBarModel::buttons()) keys << b.key;
    EXPECT_EQ(keys, QStringList({"home", "dashboard", "videos", "journal", "music", "profile"}));

    CommonBottomNavBarModel model;
    model.setCurrent("journal");
    EXPECT_FALSE(model.open("journal"));
    EXPECT_FALSE(model.open("nowhere"));
    // No tab shell on the desktop: the page opens by its route.
    EXPECT_TRUE(model.open("music"));
    EXPECT_TRUE(model.open("home"));
    test::drainEvents();
    // The current page and the unknown key pushed nothing, so only music and home are on the
    // stack, in the order they were opened.
    ASSERT_EQ(nav.depth(), 2);
    EXPECT_EQ(nav.pages()[0].name, "/music-library");
    EXPECT_EQ(nav.pages()[1].name, "/chat-home") << "the bar's Chat is the home hub";
    platform::Navigator::setInstance(nullptr);
}

TEST(CommonBottomNavBar, SlidesByItsOwnHeightAndHighlightsTheHost) {
    test::QmlHarness h;
    QObject *root = h.load("CommonBottomNavBar.qml", {{"current", "videos"}, {"showcaseKey", "journalTour"}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *bar = qobject_cast<QQuickItem *>(root);
    EXPECT_EQ(bar->property("slide").toDouble(), 0.0) << "rests fully shown";
    ASSERT_NE(h.find<QQuickItem>("navBarButton_videos"), nullptr);
    EXPECT_TRUE(h.find<QQuickItem>("navBarButton_videos")->property("isCurrent").toBool());
    EXPECT_FALSE(h.find<QQuickItem>("navBarButton_home")->property("isCurrent").toBool());

    auto *slide = h.find("navBarSlide");
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->property("duration").toInt(), 300);
    QMetaObject::invokeMethod(root, "slideDown");
    EXPECT_TRUE(test::waitUntil([&] { return bar->property("slide").toDouble() == 1.0; }));
    // A slide of 1 moves the bar down by exactly its own height, from a top edge at 0 in the
    // scene.
    EXPECT_EQ(bar->mapToScene(QPointF(0, 0)).y(), bar->height());

    // The tour's highlight sits on the journal button, whose tap goes to the host.
    auto *highlight = h.find<QQuickItem>("journalTour");
    ASSERT_NE(highlight, nullptr);
    EXPECT_TRUE(highlight->isVisible());
    // clickItem aims at the place where the button is at that moment, so the bar is brought back
    // to rest before the click.
    QMetaObject::invokeMethod(root, "slideUp");
    EXPECT_TRUE(test::waitUntil([&] { return bar->property("slide").toDouble() == 0.0; }));
    // The QML signal starts a timer, so the test can see that it fired.
    QTimer tour;
    tour.setInterval(std::chrono::hours(1));
    QObject::connect(root, SIGNAL(showcaseTapped()), &tour, SLOT(start()));
    test::clickItem(h.find<QQuickItem>("navBarButton_journal"));
    EXPECT_TRUE(tour.isActive());
}
