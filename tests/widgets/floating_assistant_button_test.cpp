/*
 * Checks where the floating assistant button is placed, how a drag or a reset changes that place,
 * and what a tap does. The rule tests call the controller's static functions with plain numbers,
 * the fixture tests drive a controller attached to a bare page item, and the last two also load
 * the QML button and click it. A dragged position is held in FloatingAssistantShared and reaches
 * Prefs when the drag ends, so the tests read both, and drop the shared object to act out a
 * restart.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "kit/agent/agent_dock_controller.h"
#include "features/music/music_library_controller.h"
#include "widgets/floating_ai_assistant_button_controller.h"
#include "widgets/floating_assistant_shared.h"

using namespace qh;
using Controller = FloatingAIAssistantButtonController;
using platform::prefs::Prefs;

namespace {

// QH_SOURCE_DIR is read at run time and has to name the root of the source tree, otherwise the
// probe page cannot be loaded.
QString buttonProbe(const QString &file) {
    return QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/widgets/qml/" + file;
}

// A fresh process as the button sees it, a page of 400 × 800 and a navigator of its own.
struct FloatingButtonTest : ::testing::Test {
    platform::Registry registry;
    platform::Navigator nav{registry};
    QQuickItem page;

    FloatingButtonTest() {
        platform::Navigator::setInstance(&nav);
        page.setSize(QSizeF(400, 800));
    }
    // The body runs before the members are destroyed, so the global pointer is cleared while nav
    // still exists.
    ~FloatingButtonTest() override {
        platform::Navigator::setInstance(nullptr);
    }
    // A new process: the shared values go with its registry.
    static void restart() { platform::Registry::instance().remove<FloatingAssistantShared>({}, /*force=*/true); }
    // The insets are set before the host. Note the order of the arguments: make(0, 30) means no
    // bottom inset and 30 at the top.
    std::unique_ptr<Controller> make(double bottomInset = 0, double topInset = 0) {
        auto c = std::make_unique<Controller>();
        c->setTopInset(topInset);
        c->setBottomInset(bottomInset);
        c->setHost(&page);
        return c;
    }
    // Registers the player in the process-wide registry, not in the fixture's own one. The
    // returned pointer lets a test expand the player later.
    std::shared_ptr<MusicLibraryController> miniPlayer(bool expanded = false) {
        auto music = std::make_shared<MusicLibraryController>();
        music->setCurrentTrackId("t1");
        music->setPlayerShown(true);
        music->setPlayerExpanded(expanded);
        platform::Registry::instance().put(music);
        return music;
    }
};

} // namespace

TEST(FloatingAssistantRules, BoundsRefuseSmallWindowsAndPinInvertedRanges) {
    EXPECT_FALSE(Controller::screenBounds({73, 800}, 0, 0)) << "narrower than 2 × 8 + 58";
    EXPECT_FALSE(Controller::screenBounds({400, 73}, 0, 0));
    // The order is left, right, top, bottom. Right is 400 − 58 − 8 = 334, top is 20 + 8 = 28 and
    // bottom is 800 − 30 − 58 − 8 = 704.
    EXPECT_EQ(*Controller::screenBounds({400, 800}, 20, 30), (Controller::Bounds{8, 334, 28, 704}));
    // Insets larger than the room left: the vertical range collapses to its start.
    EXPECT_EQ(*Controller::screenBounds({80, 80}, 40, 40), (Controller::Bounds{8, 14, 48, 48}));
}

TEST(FloatingAssistantRules, DefaultAndShownPositions) {
    const QSizeF screen(400, 800);
    const auto bounds = *Controller::screenBounds(screen, 0, 20);
    struct Row { std::optional<QPointF> custom; bool music; QPointF expected; const char *why; };
    // 400 − 16 − 58 gives 326 and 800 − 20 − 70 − 58 gives 652. With the player the 70 becomes
    // 150, hence 572.
    const QPointF plainDefault = Controller::defaultPosition(screen, 20, false);
    const QPointF musicDefault = Controller::defaultPosition(screen, 20, true);
    EXPECT_EQ(plainDefault, QPointF(326, 652)) << "16 from the right, 70 above the bottom inset";
    EXPECT_EQ(musicDefault, QPointF(326, 572)) << "150 above it with the mini player";
    // The player's band starts at 800 − 150 = 650, so a button under it is drawn at 650 − 8 − 58 =
    // 584. Without the player, a y of 9000 stops at 800 − 20 − 58 − 8 = 714.
    const Row rows[] = {
        {std::nullopt, false, plainDefault, "no custom position"},
        {QPointF(100, 700), true, QPointF(100, 584), "drawn 8 above the player's band"},
        {QPointF(100, 500), true, QPointF(100, 500), "above the band: unchanged"},
        {QPointF(-50, 9000), false, QPointF(8, 714), "clamped into the window"},
    };
    for (const Row &r : rows) {
        const QPointF def = r.music ? musicDefault : plainDefault;
        EXPECT_EQ(Controller::shownPosition(r.custom, def, screen, r.music, bounds), r.expected) << r.why;
    }
}

TEST_F(FloatingButtonTest, FreshInstallSitsInTheDefaultCorner) {
    auto c = make(20);
    EXPECT_TRUE(FloatingAssistantShared::instance().loaded());
    EXPECT_TRUE(c->shown());
    EXPECT_EQ(c->facePosition(), QPointF(326, 652));
    EXPECT_EQ(c->side(), 58);

    // The smallest width that fits is 74. Resizing the page is enough for the controller to work
    // out its state again.
    page.setSize(QSizeF(70, 800));
    EXPECT_FALSE(c->shown()) << "a window too small hides the button";
}

TEST_F(FloatingButtonTest, DragClampsSavesAndComesBackAfterARestart) {
    auto c = make(0, 30);
    c->dragBy(-1000, -1000);
    EXPECT_EQ(c->facePosition(), QPointF(8, 38)) << "8 inside the window, 8 below the top inset";
    // The second drag starts from the clamped place, not from the overshoot: 8 + 50 = 58 and 38 +
    // 100 = 138. Had the overshoot been kept, x would still be stuck at 8.
    c->dragBy(50, 100);
    c->dragEnded();
    EXPECT_EQ(Prefs::instance().getDouble(FloatingAssistantShared::xKey()), 58.0);
    EXPECT_EQ(Prefs::instance().getDouble(FloatingAssistantShared::yKey()), 138.0);

    // Every instance shares the position.
    auto other = make(0, 30);
    EXPECT_EQ(other->facePosition(), QPointF(58, 138));

    // Once the shared object is gone, the next controller can get the position only from the saved
    // keys.
    restart();
    auto restarted = make(0, 30);
    EXPECT_EQ(restarted->facePosition(), QPointF(58, 138));
}

TEST_F(FloatingButtonTest, LongPressResetsDeletesTheKeysAndSaysSo) {
    auto c = make();
    c->dragBy(-100, -100);
    c->dragEnded();
    c->resetPosition();
    EXPECT_EQ(c->facePosition(), QPointF(326, 672));
    // A reset removes the keys instead of storing the corner's coordinates, so the position counts
    // as not customised and the default is computed from the window again.
    EXPECT_FALSE(Prefs::instance().containsKey(FloatingAssistantShared::xKey()));
    EXPECT_FALSE(Prefs::instance().containsKey(FloatingAssistantShared::yKey()));
    const auto &shown = nav.messenger().current();
    EXPECT_TRUE(nav.messenger().showing());
    EXPECT_EQ(shown.text, "AI Assistant button reset to default position");
    EXPECT_EQ(shown.duration, std::chrono::seconds(2));

    restart();
    EXPECT_EQ(make()->facePosition(), QPointF(326, 672)) << "still the default corner after a restart";
}

TEST_F(FloatingButtonTest, LockedButtonCannotBeDraggedOrReset) {
    auto c = make();
    c->setLocked(true);
    c->dragBy(-100, -100);
    c->resetPosition();
    EXPECT_EQ(c->facePosition(), QPointF(326, 672));
    // The face position alone would not prove the lock, because a drag followed by a working reset
    // also ends in the corner. The absent message shows that the reset was refused too.
    EXPECT_FALSE(nav.messenger().showing());
    EXPECT_FALSE(Prefs::instance().containsKey(FloatingAssistantShared::xKey()));
}

TEST_F(FloatingButtonTest, MiniPlayerLiftsTheButtonWithoutChangingTheSavedValue) {
    // The saved y of 740 lies below both limits used here: 584 over the mini player's band, and
    // 800 − 58 − 8 = 734 without it. Only the drawn position is clamped, and the shared value
    // stays 740.
    Prefs::instance().setDouble(FloatingAssistantShared::xKey(), 100);
    Prefs::instance().setDouble(FloatingAssistantShared::yKey(), 740);
    auto music = miniPlayer();
    auto c = make();
    EXPECT_EQ(c->facePosition(), QPointF(100, 584));
    EXPECT_EQ(FloatingAssistantShared::instance().position(), QPointF(100, 740));

    music->setPlayerExpanded(true);
    EXPECT_EQ(c->facePosition(), QPointF(100, 734)) << "the full player hides the mini player";
}

TEST_F(FloatingButtonTest, CoversFadeItOutAndTapOpensTheAgent) {
    auto c = make();
    c->setOpacity(0.7);
    EXPECT_DOUBLE_EQ(c->faceOpacity(), 0.7);
    // A cover takes the opacity to 0 without overwriting the 0.7 the host chose, which returns
    // once the cover is removed.
    FloatingAssistantShared::instance().addCover();
    EXPECT_EQ(c->faceOpacity(), 0);
    FloatingAssistantShared::instance().removeCover();
    EXPECT_DOUBLE_EQ(c->faceOpacity(), 0.7);

    test::QmlHarness h;
    QObject *root = h.load(buttonProbe("AssistantProbe.qml"));
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *face = h.find<QQuickItem>("floatingAIAssistantFace");
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->isVisible());
    EXPECT_EQ(face->position(), QPointF(326, 672));
    int opened = 0;
    QObject::connect(&AgentDockController::instance(), &AgentDockController::opened, [&] { ++opened; });
    test::clickItem(face);
    test::drainEvents();
    EXPECT_EQ(opened, 1);

    // A host's own tap action replaces the default.
    root->setProperty("useOwnTap", true);
    test::clickItem(face);
    test::drainEvents();
    // The count is read after the events are drained, so a default action that was merely queued
    // would show up here as 2.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(root->property("ownTaps").toInt(), 1);
}

TEST_F(FloatingButtonTest, TourHighlightNeedsAKeyAndADescription) {
    test::QmlHarness h;
    QObject *root = h.load(buttonProbe("AssistantProbe.qml"));
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    QObject *button = h.find("floatingAIAssistantButton");
    auto *dim = h.find<QQuickItem>("floatingAIAssistantTourDim");
    ASSERT_NE(dim, nullptr);
    button->setProperty("showcaseKey", "assistantTour");
    button->setProperty("showcaseDescription", "   ");
    EXPECT_FALSE(dim->isVisible()) << "a blank description shows no tour";

    button->setProperty("showcaseDescription", " Ask me anything ");
    EXPECT_TRUE(dim->isVisible());
    // The description is trimmed before use: three spaces count as empty, and the blanks around
    // the text do not reach the label.
    EXPECT_EQ(h.find("floatingAIAssistantTourLabel")->property("text").toString(), "Ask me anything");
    ASSERT_NE(h.find<QQuickItem>("assistantTour"), nullptr);

    // A tap on the highlighted button goes to the host's tour, not to the agent.
    int opened = 0;
    QObject::connect(&AgentDockController::instance(), &AgentDockController::opened, [&] { ++opened; });
    QTimer tour;
    tour.setInterval(std::chrono::hours(1));
    // The signal is declared in QML and has no C++ member to point to, hence the string form of
    // connect. It needs a real slot, and a timer's start() serves. With an interval of an hour the
    // timer stays active until it is checked.
    QObject::connect(button, SIGNAL(showcaseTapped()), &tour, SLOT(start()));
    test::clickItem(h.find<QQuickItem>("floatingAIAssistantFace"));
    test::drainEvents();
    EXPECT_TRUE(tour.isActive());
    EXPECT_EQ(opened, 0);
}
