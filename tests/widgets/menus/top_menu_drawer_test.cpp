/*
 * Checks the top menu from its item enum and card model up to the drawer shown in a window.
 * Choosing a row makes the model ask for a close and then report the item, which the host
 * receives. While open, the drawer also counts as a cover in FloatingAssistantShared, which makes
 * the assistant button fade and stop taking input. Activity counts and the agent's name come from
 * process-wide services that the tests set directly.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "features/loops/board/activity_light.h"
#include "services/agent/delegation/agent_registry.h"
#include "kit/agent/agent_dock_controller.h"
#include "widgets/menus/common_top_menu_drawer_model.h"
#include "widgets/menus/common_top_menu_item.h"
#include "widgets/floating_assistant_shared.h"

using namespace qh;

namespace {

QString drawerProbe(const QString &file) {
    return QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/widgets/qml/" + file;
}

struct DrawerViewTest : ::testing::Test {
    // The harness is declared last and so is destroyed first, while the navigator its page may use
    // still exists.
    platform::Registry registry;
    platform::Navigator nav{registry};
    test::QmlHarness h;
    QObject *root = nullptr;

    DrawerViewTest() {
        platform::Navigator::setInstance(&nav);
    }
    ~DrawerViewTest() override {
        platform::Navigator::setInstance(nullptr);
    }
    void load(const QString &selected) {
        root = h.load(drawerProbe("DrawerProbe.qml"), {{"selected", selected}});
        ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    }
    // Looks the drawer up afresh on each call, so it can be used only after load().
    QObject *drawer() { return h.find("commonTopMenuDrawer"); }
    // Each round requests a repaint and waits up to 200 ms for a frame, so animations keep
    // advancing while the test waits. The count must equal n exactly, so a cover added twice fails
    // too.
    bool waitForCovers(int n) {
        return test::waitUntil([&] {
            h.window()->update();
            h.waitForFrames(1, std::chrono::milliseconds(200));
            return FloatingAssistantShared::instance().agentButtonCovers() == n;
        });
    }
    void openDrawer() {
        QMetaObject::invokeMethod(drawer(), "open");
        // A position of 1.0 is the fully open end. Waiting for it means the rows have stopped
        // moving before a test clicks one.
        ASSERT_TRUE(test::waitUntil([&] { return drawer()->property("position").toDouble() == 1.0; }));
    }
};

} // namespace

TEST(CommonTopMenuItem, OrderAndTextForms) {
    const QStringList names{"feed", "messages", "videoReviews", "meditations", "recordings", "places", "reminders",
                            "notificationHistory", "connections", "postCreator", "musicStudio",
                            "characterScenarioLibrary", "scheduler", "postAnalytics", "lifeModel", "settings"};
    for (int i = 0; i < names.size(); ++i) {
        // The list follows the enum's numeric order, from feed at 0 to settings at 15. An item
        // inserted or moved in the enum must be inserted or moved here as well.
        const auto item = static_cast<CommonTopMenuItem>(i);
        EXPECT_EQ(commonTopMenuItemName(item), names[i]);
        EXPECT_EQ(commonTopMenuItemText(item), "CommonTopMenuItem." + names[i]);
        EXPECT_EQ(commonTopMenuItemNamed(names[i]), item);
    }
    // The lookup is case-sensitive and gives an empty result for an unknown name.
    EXPECT_FALSE(commonTopMenuItemNamed("Settings"));
}

TEST(CommonTopMenuDrawer, WidthCardsAndRowActions) {
    EXPECT_EQ(CommonTopMenuDrawerModel::drawerWidth(600), 320);
    EXPECT_EQ(CommonTopMenuDrawerModel::drawerWidth(400), 300);

    QStringList layout;
    QStringList offered;
    for (const auto &card : CommonTopMenuDrawerModel::cards()) {
        layout << "[" + card.title + "]";
        for (const auto &e : card.entries) {
            // The agent row stands for no menu item, so it appears in the layout but not among the
            // offered items.
            if (e.kind == CommonTopMenuDrawerModel::EntryKind::agent) {
                layout << "agent";
                continue;
            }
            layout << e.label;
            offered << commonTopMenuItemName(e.item);
        }
    }
    EXPECT_EQ(layout, QStringList({"[Navigation]", "Activity", "agent", "Meditations", "Recordings", "Places",
                                   "Messages", "Notifications", "[Create]", "Post", "Music", "[Reviews & Settings]",
                                   "Post Analytics", "Video Reviews", "Settings"}));
    // Of the 16 items in the enum, 11 have a row and the 5 named below do not.
    EXPECT_EQ(offered.size(), 11);
    for (const char *elsewhere : {"feed", "connections", "characterScenarioLibrary", "scheduler", "lifeModel"})
        EXPECT_FALSE(offered.contains(elsewhere)) << elsewhere;
    // The agent row counts as an entry, so index 2 is Meditations, after Activity and the agent.
    EXPECT_EQ(CommonTopMenuDrawerModel::cards()[0].entries[2].glyph, "lotus");

    CommonTopMenuDrawerModel model;
    EXPECT_EQ(model.agentLabel(), "Companion");
    AgentRegistry::instance().setPrimary("Nova");
    EXPECT_EQ(model.agentLabel(), "Nova");

    // A tap closes the drawer first, then hands the item over.
    QStringList events;
    QObject::connect(&model, &CommonTopMenuDrawerModel::closeRequested, [&] { events << "close"; });
    QObject::connect(&model, &CommonTopMenuDrawerModel::itemSelected, [&](const QString &item) { events << item; });
    model.choose("settings");
    // An unknown name does nothing at all: the drawer is not even asked to close, and the list of
    // events stays at two.
    model.choose("nothing");
    EXPECT_EQ(events, QStringList({"close", "settings"}));

    int agentOpened = 0;
    QObject::connect(&AgentDockController::instance(), &AgentDockController::opened, [&] { ++agentOpened; });
    model.openAgent();
    test::drainEvents();
    // The last event before this was "settings", so a "close" here can only come from openAgent().
    EXPECT_EQ(events.last(), "close");
    EXPECT_EQ(agentOpened, 1);
}

TEST_F(DrawerViewTest, HostsOwnRowIsHighlightedAndNoneForTheJournal) {
    load("settings");
    openDrawer();
    // Searches only the row's direct visual children. An item's isVisible() also depends on its
    // parents, so the drawer must be open, or the answer would be false for every row.
    auto highlightOf = [&](const QString &item) {
        auto *row = h.find<QQuickItem>("commonTopMenuItem_" + item);
        EXPECT_NE(row, nullptr) << item.toStdString();
        for (QQuickItem *child : row->childItems())
            if (child->objectName() == "commonTopMenuHighlight") return child->isVisible();
        return false;
    };
    EXPECT_TRUE(highlightOf("settings"));
    EXPECT_FALSE(highlightOf("reminders"));
    // Fewer than two avatars: the list starts with the Navigation card.
    EXPECT_FALSE(h.find<QQuickItem>("commonTopMenuAvatarSwitcher")->isVisible());
    EXPECT_EQ(h.find<QQuickItem>("commonTopMenuAgent")->property("agentLabel").toString(), "Companion");

    QMetaObject::invokeMethod(drawer(), "close");
    root->setProperty("selected", "feed");
    openDrawer();
    // No row stands for "feed", so a host that selects it leaves the rows without a highlight.
    for (const QString item : {"reminders", "meditations", "settings", "messages"}) EXPECT_FALSE(highlightOf(item));
}

TEST_F(DrawerViewTest, OpenDrawerCoversTheAssistantButtonUntilItCloses) {
    load("");
    auto *face = h.find<QQuickItem>("floatingAIAssistantFace");
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->isEnabled());
    openDrawer();
    ASSERT_TRUE(waitForCovers(1));
    // The cover count changes at once but the face fades over time, so its state is waited for and
    // not read directly.
    EXPECT_TRUE(test::waitUntil([&] { return !face->isEnabled() && face->opacity() == 0; })) << "invisible and takes no taps";

    // Choosing a row closes the drawer and hands the item to the host.
    test::clickItem(h.find<QQuickItem>("commonTopMenuItem_musicStudio"));
    // The host already has the item right after the click, before the drawer has finished closing.
    EXPECT_EQ(root->property("lastItem").toString(), "musicStudio");
    ASSERT_TRUE(test::waitUntil([&] { return !drawer()->property("visible").toBool(); }));
    ASSERT_TRUE(waitForCovers(0));
    EXPECT_TRUE(test::waitUntil([&] { return face->isEnabled(); }));
}

TEST_F(DrawerViewTest, ActivityBadgesShowOnlyWithWaitingItems) {
    load("");
    auto *buttonBadge = h.find<QQuickItem>("commonTopMenuButtonBadge");
    ASSERT_NE(buttonBadge, nullptr);
    EXPECT_FALSE(buttonBadge->isVisible());
    openDrawer();
    // The badge is looked up on each call because it may not exist until there is something to
    // count. At zero, absent and hidden are both accepted.
    auto badgeInRow = [&] { return h.find<QQuickItem>("commonTopMenuItem_reminders")->findChild<QQuickItem *>("activityCountBadge"); };
    EXPECT_TRUE(badgeInRow() == nullptr || !badgeInRow()->isVisible());

    // One change to the shared count has to reach both the menu button and the row inside the open
    // drawer.
    ActivityLight::instance().setCount(3);
    EXPECT_TRUE(buttonBadge->isVisible());
    ASSERT_NE(badgeInRow(), nullptr);
    EXPECT_TRUE(badgeInRow()->isVisible());
}
