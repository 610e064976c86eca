/*
 * Drives a root view through start-up and the events that follow, checking which route opens, how
 * the background check corrects it, and what lifecycle, theme and memory signals change. A case
 * prepares sign-in, cloud documents or process-wide services, calls a root view method or emits a
 * signal, then reads back the navigator, registry, prefs, palette or caches. start() comes before
 * afterFirstFrame(), which runs the deferred steps. The last two suites need no root view: one
 * feeds sizes to the window metrics, the other loads the splash QML and measures its picture.
 */
#include "app/root_view.h"
#include "app/links/app_link_handler.h"
#include "app/splash_controller.h"
#include "kit/core/zq_window_metrics.h"
#include "message_capture.h"
#include <QQuickItem>
#include <QQuickWindow>
#include <QGuiApplication>
#include <QPixmap>
#include <QPixmapCache>
#include "base/state/app_state_service.h"
#include "platform/os/memory_pressure.h"
#include "kit/theme/zq_dt.h"
#include "services/theme/app_theme_service.h"

#include "qml_harness.h"
#include "platform/prefs/prefs.h"
#include "repositories/reels_repository.h"
#include "startup_fixture.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

class RootViewStartTest : public StartupFixture {
protected:
    RootViewStartTest() {
        cloud();
        // The deferred steps other than the background check are watched, not run.
        root.initializeNotifications = [this]() -> QCoro::Task<> {
            ++deferred;
            co_return;
        };
        // With no co_await or co_return in its body, this lambda is an ordinary function: the
        // exception leaves the call itself and no task is ever returned. The count goes up first,
        // so the step is seen as reached even though it fails.
        root.initializeAppCheck = [this]() -> QCoro::Task<> {
            ++deferred;
            throw std::runtime_error("no attestation");
        };
        root.initializeAttribution = [this]() -> QCoro::Task<> {
            ++deferred;
            co_return;
        };
    }
    // Clears the route table so that start() has to install the app's list. Whatever the choice of
    // route depends on, such as sign-in or skipSplash, must be set before this call.
    void startOn(const QString &route) {
        navigator.setRoutes({});
        root.start();
        EXPECT_EQ(topRoute(), route);
    }
    // Declared before root, so it is destroyed after it: the lambdas stored in root write to it
    // through this.
    int deferred = 0;
    RootView root;
};

TEST_F(RootViewStartTest, OpensTheSplashUnlessStartUpFoundAReturningPerson) {
    startOn("/splash");
    EXPECT_TRUE(platform::Registry::instance().isRegistered<SplashController>());
    EXPECT_TRUE(platform::Registry::instance().isRegistered<ReelsRepository>()) << "the initial binding ran";
    runTask(root.afterFirstFrame());
    EXPECT_EQ(deferred, 3) << "a failing deferred step does not stop the others";
    EXPECT_TRUE(root.postFirstFrameDone());
}

TEST_F(RootViewStartTest, AReturningPersonStartsOnTheWorkspaceAndIsCheckedAgain) {
    signIn("u1");
    // The document needs both the flag and an avatar, or the check in afterFirstFrame() would
    // leave the workspace, as the "owns no avatar" row of the next test does.
    admin().set("users/u1", CloudMap::fromJson({{"onboardingComplete", true}, {"currentAvatar", {{"id", "a1"}}}}));
    AppStateService::state().skipSplash = true;
    startOn("/workspace");
    runTask(root.afterFirstFrame());
    EXPECT_EQ(topRoute(), "/workspace");
    EXPECT_TRUE(root.postFirstFrameDone());
}

TEST_F(RootViewStartTest, TheBackgroundCheckRepairsTheFirstScreen) {
    struct Case {
        const char *label;
        std::optional<Json> doc;  // none: missing
        bool ownsAvatar;
        bool signedIn;
        QString expected;
    };
    const Case cases[] = {
        {"complete", Json{{"onboardingComplete", true}, {"currentAvatar", {{"id", "a1"}}}}, false, true, "/workspace"},
        {"lost pointer, owns an avatar", Json{{"onboardingComplete", true}}, true, true, "/workspace"},
        {"owns no avatar", Json{{"onboardingComplete", true}}, false, true, "/first-time-user-flow"},
        {"missing document, owns none", std::nullopt, false, true, "/first-time-user-flow"},
        {"signed out elsewhere", std::nullopt, false, false, "/welcome-login"},
    };
    // The rows share one person and one avatar id, so each begins by wiping both. Without that,
    // the a1 added for the second row would still be there for "owns no avatar", which would then
    // heal and stay on the workspace.
    for (const Case &c : cases) {
        runTask(cloud().auth().signOut());
        admin().remove("users/u1");
        admin().remove("users/u1/avatars/a1");
        admin().remove("avatars/a1");
        if (c.signedIn) signIn("u1");
        if (c.doc) admin().set("users/u1", CloudMap::fromJson(*c.doc));
        if (c.ownsAvatar) {
            admin().set("users/u1/avatars/a1", CloudMap::fromJson({{"name", "Ava"}}));
            // Healing selects only an avatar whose shared document names this person as its owner.
            admin().set("avatars/a1", CloudMap::fromJson({{"name", "Ava"}, {"userId", "u1"}}));
        }
        // Each row starts from the workspace, the screen a returning person is given, so another
        // expected route proves that the check itself moved them.
        navigator.replaceAll("/workspace");
        runTask(RootView::verifyUserStateInBackground());
        EXPECT_EQ(topRoute(), c.expected) << c.label;
        // The second row's document has no currentAvatar, so reading a1 here shows that the check
        // wrote the pointer back and did not merely tolerate its absence.
        if (c.ownsAvatar) {
            EXPECT_EQ(admin().read("users/u1")->value("currentAvatar").toMap().value("id").toString(), "a1") << c.label;
        }
        // Only the "missing document, owns none" row gets here: the check must recreate the
        // document even though the person is sent to the first-time flow.
        if (!c.doc && c.signedIn) {
            EXPECT_EQ(admin().read("users/u1")->value("role").toString(), "user") << "recovered: " << c.label;
        }
    }
}

TEST_F(RootViewStartTest, AVideoLinkStillOpensTheFeedAfterTheRootViewSetsItsRoutes) {
    // Start-up order: the link router adds its routes, then the root view installs the app's list.
    navigator.setRoutes({});
    AppLinkHandler::ensureRoutes(navigator);
    root.start();
    auto opened = navigator.push("/reels", QVariantMap{{"loopId", "L1"}});
    ASSERT_TRUE(navigator.top());
    EXPECT_EQ(topRoute(), "/reels");
    EXPECT_EQ(navigator.top()->source, QUrl("qrc:/Quarnhold/features/reels/ReelsFeedScreen.qml"));
    EXPECT_EQ(navigator.top()->properties.value("loopId").toString(), "L1");
    // The app's own pages win over the router's bare names.
    EXPECT_FALSE(navigator.resolve("/journal")->source.isEmpty());
}

// The window's controls the style draws from the palette follow the desktop's tokens, in
// either look: a tooltip in dark is the dark raised surface with light text, not a white box.
TEST_F(RootViewStartTest, TooltipsTakeTheDesktopLookInEitherBrightness) {
    AppThemeService &look = AppThemeService::fromRegistry();
    // The brightness belongs to a shared service, so the index is kept and put back at the end for
    // later tests.
    const int was = look.brightnessModeIndex();
    QQuickWindow window;
    root.attachWindow(&window);
    // Dark then light guarantees at least one real switch, whichever look was active before. The
    // expected colours are read after each switch, so they come from the tokens of that look.
    for (const AppBrightnessMode mode : {AppBrightnessMode::dark, AppBrightnessMode::light}) {
        look.setBrightnessModeIndex(int(mode));
        const QPalette palette = QGuiApplication::palette();
        EXPECT_EQ(palette.color(QPalette::ToolTipBase), ZqDt::colors().elevatedBg()) << int(mode);
        EXPECT_EQ(palette.color(QPalette::ToolTipText), ZqDt::colors().textPrimary()) << int(mode);
    }
    look.setBrightnessModeIndex(was);
}

TEST_F(RootViewStartTest, MemoryPressureDisposesTheReelPlayers) {
    auto reels = platform::Registry::instance().put(std::make_shared<ReelsRepository>());
    int disposed = 0;
    // The throwing controller sits between two good ones: a count of 2 shows the loop went on past
    // it, and a controller count of 0 shows the failed one was dropped as well.
    reels->addController([&] { ++disposed; });
    reels->addController([] { throw std::runtime_error("player already gone"); });
    reels->addController([&] { ++disposed; });
    root.didHaveMemoryPressure();
    EXPECT_EQ(disposed, 2);
    EXPECT_EQ(reels->controllerCount(), 0);
}

TEST_F(RootViewStartTest, LifecycleChangesMoveTheSessionMarks) {
    AppStateService::initialize();
    root.didChangeAppLifecycleState(AppLifecycleState::Paused);
    EXPECT_TRUE(AppStateService::state().backgroundedAt.has_value());
    root.didChangeAppLifecycleState(AppLifecycleState::Detached);
    // The fallback is the opposite of the expected value, here and in the check after Resumed, so
    // a key that was never written fails the test.
    EXPECT_FALSE(platform::prefs::Prefs::instance().getBool("session_active", true));
    root.didChangeAppLifecycleState(AppLifecycleState::Resumed);
    EXPECT_TRUE(platform::prefs::Prefs::instance().getBool("session_active", false));
}

// The desktop reports only that the application left the front or came back: leaving is going
// to the background, so a start within five minutes of it is warm.
TEST_F(RootViewStartTest, LeavingTheFrontOnTheDesktopMarksTheBackground) {
    AppStateService::initialize();
    // Resuming first makes sure no background mark is left over, so the one checked below can only
    // come from the emitted signal.
    root.didChangeAppLifecycleState(AppLifecycleState::Resumed);
    ASSERT_FALSE(AppStateService::state().backgroundedAt.has_value());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(AppStateService::state().backgroundedAt.has_value());
    EXPECT_TRUE(AppStateService::isWarmStart()) << "session still active, backgrounded just now";

    // The lists are compared in order. Inactive and Hidden both end in Paused, the state that sets
    // backgroundedAt in the test above.
    const struct { Qt::ApplicationState in; QList<AppLifecycleState> out; } cases[] = {
        {Qt::ApplicationActive, {AppLifecycleState::Resumed}},
        {Qt::ApplicationInactive, {AppLifecycleState::Inactive, AppLifecycleState::Paused}},
        {Qt::ApplicationHidden, {AppLifecycleState::Hidden, AppLifecycleState::Paused}},
        {Qt::ApplicationSuspended, {AppLifecycleState::Paused}},
    };
    for (const auto &c : cases) EXPECT_EQ(RootView::lifecycleStatesOf(c.in), c.out) << int(c.in);
}

// Memory pressure from the system reaches the root view, which drops the decoded pictures.
TEST_F(RootViewStartTest, MemoryPressureDropsTheDecodedPictures) {
    auto *watch = root.findChild<platform::MemoryPressureWatch *>();
    ASSERT_TRUE(watch) << "the root view watches the system's memory";
    QPixmap picture(8, 8);
    picture.fill(Qt::red);
    // Asserted so that the miss at the end means the cache was emptied, not that the picture never
    // got in. The lookup follows the signal with no event loop between, so the handler has to run
    // directly.
    ASSERT_TRUE(QPixmapCache::insert(QStringLiteral("probe"), picture));
    emit watch->pressure();
    QPixmap found;
    EXPECT_FALSE(QPixmapCache::find(QStringLiteral("probe"), &found));
}

TEST(ZqWindowMetrics, ADegenerateWindowKeepsTheLastGoodSize) {
    struct Case {
        QSizeF in, out;
    };
    // The rows run in order and share the remembered size. A side of 31.5 is refused and 32
    // accepted, and one short side is enough to refuse, as 1200x31 shows. After 300x500 the
    // fallback is still 1200x800, which proves the small size was not remembered.
    const Case cases[] = {
        {{10, 900}, {1440, 920}},    // degenerate before any good size: the initial one
        {{1200, 800}, {1200, 800}},  // good: becomes the last good size
        {{1200, 31}, {1200, 800}},   // degenerate: the last good size
        {{300, 500}, {300, 500}},    // small but not degenerate: unchanged, not remembered
        {{31.5, 31.5}, {1200, 800}},
        {{32, 32}, {32, 32}},
    };
    for (const Case &c : cases) EXPECT_EQ(ZqWindowMetrics::resolve(c.in), c.out) << c.in.width() << "x" << c.in.height();
    // A degenerate new size or an unchanged one gives no rebuild; a change of width alone, 1200 to
    // 1000, does.
    EXPECT_FALSE(ZqWindowMetrics::rebuildFactor({1200, 800}, {10, 10}));
    EXPECT_TRUE(ZqWindowMetrics::rebuildFactor({1200, 800}, {1000, 800}));
    EXPECT_FALSE(ZqWindowMetrics::rebuildFactor({1000, 800}, {1000, 800}));
}

} // namespace

namespace {

TEST(SplashView, ShowsTheBundledPictureOnTheSplashColour) {
    qh::test::QmlHarness h;
    QObject *view = h.load("app/splash/SplashView.qml");
    ASSERT_NE(view, nullptr) << h.errors().join('\n').toStdString();
    EXPECT_EQ(view->property("color").value<QColor>(), QColor(0x01, 0x04, 0x13));
    QObject *picture = h.find("splashPicture");
    ASSERT_NE(picture, nullptr);
    // Waiting for "not Loading" rather than for Ready lets a failed load end the wait at once and
    // be reported by the next check.
    ASSERT_TRUE(qh::test::waitUntil([&] { return picture->property("status").toInt() != 2; }));  // not Loading
    EXPECT_EQ(picture->property("status").toInt(), 1) << "the picture ships with the application";
    // Whole and centred at any window shape: as wide or as tall as the window, never cut.
    auto *item = qobject_cast<QQuickItem *>(view);
    auto *shown = qobject_cast<QQuickItem *>(picture);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(shown, nullptr);
    // Read only after loading has ended, because the implicit size comes from the picture and
    // would otherwise be zero.
    const double aspect = shown->implicitWidth() / shown->implicitHeight();
    const QSizeF windows[] = {{1440, 900}, {1440, 920}, {800, 1000}, {2000, 600}, {641, 401}};
    for (const QSizeF &w : windows) {
        item->setSize(w);
        // What is drawn: the painted size about the item's centre, inside the item.
        const QSizeF painted(shown->property("paintedWidth").toReal(), shown->property("paintedHeight").toReal());
        EXPECT_LE(painted.width(), shown->width() + 1e-9) << w.width() << "x" << w.height();
        EXPECT_LE(painted.height(), shown->height() + 1e-9) << w.width() << "x" << w.height();
        // Rebuilds the drawn rectangle from its size and the item's centre. If a 1440x900 item
        // painted 1440x810, the rectangle would start at y = 45. The position is relative to the
        // picture's parent, so that parent must sit at the view's origin.
        QRectF r(QPointF(), painted);
        r.moveCenter(QRectF(shown->position(), shown->size()).center());
        EXPECT_NEAR(r.width() / r.height(), aspect, 1e-9) << w.width() << "x" << w.height();
        // Touching one pair of edges, together with the limits below, means the picture is as
        // large as it can be without being cut.
        EXPECT_TRUE(qFuzzyCompare(r.width(), w.width()) || qFuzzyCompare(r.height(), w.height()))
            << w.width() << "x" << w.height();
        EXPECT_LE(r.width(), w.width() + 1e-9);
        EXPECT_LE(r.height(), w.height() + 1e-9);
        // For 641x401 the centre is 320.5, 200.5, so rounding to whole pixels would fail here.
        EXPECT_NEAR(r.center().x(), w.width() / 2, 1e-9);
        EXPECT_NEAR(r.center().y(), w.height() / 2, 1e-9);
    }
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

} // namespace
