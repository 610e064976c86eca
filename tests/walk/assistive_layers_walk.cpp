// Escape with the keyboard alone, from an empty home folder: one press closes the innermost
// thing open and only that. A message's menu in the docked chat goes and leaves the dock; the
// Music Studio page goes as its Back does.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>

#include "assistive.h"
#include "fake_model_provider.h"
#include "kit/core/desktop_window_service.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

bool insideNamed(QQuickItem *item, const char *name) {
    for (QQuickItem *up = item; up; up = up->parentItem())
        if (up->objectName() == QLatin1String(name)) return true;
    return false;
}

TEST(AssistiveLayersWalk, OneEscapeClosesTheInnermostLayerAlone) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    QAccessible::setActive(true);
    ConfiguredModelEndpoint endpoint;
    endpoint.provider().completions().handle([](const RecordedRequest &request) {
        if (std::optional<FakeReply> quiet = FakeModelProvider::ownTimeLook(request.json())) return *quiet;
        FakeReply reply;
        reply.stream = FakeModelProvider::textReply({QStringLiteral("Noted.")}).stream();
        return reply;
    });
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    QQuickWindow *window = app.window;
    Walk walk(window);
    Assistive tree(window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("layers@example.com"));
    if (HasFatalFailure()) return;

    // A message to the Companion, then the chat docked beside the desktop.
    ASSERT_TRUE(sayToCompanion(walk, tree, QStringLiteral("Water the plants"))) << tree.tree().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("Noted.")); }, 60s)) << walk.screen().toStdString();
    DesktopWindowService *service = DesktopWindowService::registered();
    ASSERT_TRUE(service);
    // Folded to the corner, then opened again as the dock.
    walk.click("titleBarCollapse");
    ASSERT_TRUE(walk.waitFor([&] { return service->mode() == ZqWindowMode::bubble && !service->morphing(); }, 20s))
        << "mode " << service->modeIndex();
    walk.click(walk.wait("zqAgentBubble"));
    ASSERT_TRUE(walk.waitFor([&] { return service->mode() == ZqWindowMode::dock && !service->morphing(); }, 20s))
        << "the bubble did not open the dock; mode " << service->modeIndex();
    walk.shot(QStringLiteral("layers-01-dock"));

    // Shift+F10 on the message opens its menu; Escape closes the menu alone, the dock stays
    // and the keyboard is back on the message.
    const QString message = QStringLiteral("Your message \u201CWater the plants");
    QAccessibleInterface *row = tree.wait(QAccessible::ListItem, message, 20s, true);
    if (!row) row = tree.wait(QAccessible::Button, message, 2s, true);
    ASSERT_TRUE(row && Assistive::focus(row)) << tree.tree().toStdString();
    QQuickItem *onMessage = window->activeFocusItem();
    QTest::keyClick(window, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(walk.waitFor([&] { return popupAround(window->activeFocusItem()) != nullptr; }, 5s))
        << "Shift+F10 opened no menu; the keyboard is on " << Assistive::describe(tree.focused()).toStdString();
    QQuickItem *menu = popupAround(window->activeFocusItem());
    walk.key(Qt::Key_Escape);
    QTest::qWait(300);
    EXPECT_FALSE(menu->isVisible()) << "Escape left the message's menu open";
    EXPECT_EQ(service->mode(), ZqWindowMode::dock) << "the Escape for the menu folded the dock too";
    EXPECT_TRUE(walk.waitFor([&] { return window->activeFocusItem() == onMessage; }, 3s))
        << "after the menu the keyboard is on " << Assistive::describe(tree.focused()).toStdString();
    // The next Escape is the dock's.
    walk.key(Qt::Key_Escape);
    EXPECT_TRUE(walk.waitFor([&] { return service->mode() != ZqWindowMode::dock && !service->morphing(); }, 20s))
        << "the second Escape left the dock";

    // Back to the full window, then Music Studio as a page of its own: Escape leaves it.
    if (service->mode() != ZqWindowMode::normal) {
        platform::fireAndForget(service->morphTo(ZqWindowMode::normal), QStringLiteral("walk"));
        ASSERT_TRUE(walk.waitFor([&] { return service->mode() == ZqWindowMode::normal && !service->morphing(); }, 20s));
    }
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/music-studio")), QStringLiteral("walk"));
    QQuickItem *studio = walk.wait("musicStudioScreen", 20s);
    ASSERT_TRUE(studio);
    walk.settle(studio);
    ASSERT_TRUE(walk.waitFor([&] { return insideNamed(window->activeFocusItem(), "musicStudioScreen"); }, 5s))
        << "Music Studio opened with the keyboard on " << Assistive::describe(tree.focused()).toStdString();
    // What a screen reader meets on it first: every control named, apart and reachable, and
    // Tab through it over named stops.
    const auto readAsAReaderDoes = [&](QQuickItem *page, const char *what) {
        const QStringList faults = screenFaults(page) + sameNames(page);
        EXPECT_TRUE(faults.isEmpty()) << "on " << what << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
        QStringList met;
        for (int step = 0; step < 40 && page->isAncestorOf(window->activeFocusItem()); ++step) {
            QAccessibleInterface *node = tree.focused();
            met << Assistive::describe(node);
            EXPECT_FALSE(node && node->text(QAccessible::Name).trimmed().isEmpty()) << what << ": Tab " << step << " is on a nameless "
                                                                                     << Assistive::describe(node).toStdString();
            walk.key(Qt::Key_Tab);
        }
        EXPECT_GE(met.size(), 3) << what << ": Tab meets " << met.join(u" > ").toStdString();
    };
    readAsAReaderDoes(studio, "Music Studio");
    if (!insideNamed(window->activeFocusItem(), "musicStudioScreen")) studio->forceActiveFocus(Qt::TabFocusReason);
    walk.key(Qt::Key_Escape);
    EXPECT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("musicStudioScreen")) == nullptr; }, 10s))
        << "Escape left Music Studio open";

    // Recordings, as a page of its own.
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/recordings")), QStringLiteral("walk"));
    QQuickItem *recordings = walk.wait("recordingsScreen", 20s);
    ASSERT_TRUE(recordings);
    walk.settle(recordings);
    QTest::qWait(300);
    if (!recordings->isAncestorOf(window->activeFocusItem())) {
        QQuickItem *first = nullptr;
        visit(recordings, [&](QQuickItem *item) {
            if (!first && item->activeFocusOnTab() && item->isEnabled() && item->isVisible()) first = item;
            return first != nullptr;
        });
        ASSERT_TRUE(first) << "Recordings has nothing the keyboard reaches";
        first->forceActiveFocus(Qt::TabFocusReason);
    }
    readAsAReaderDoes(recordings, "Recordings");
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("recordingsScreen")) == nullptr; }, 10s));

    // Settings lists no control Tab never reaches: a row this computer does not offer is out
    // of the tree with it.
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Settings"))));
    QQuickItem *settings = walk.wait("settingsView", 10s);
    ASSERT_TRUE(settings);
    walk.settle(settings);
    {
        QStringList unreachable;
        std::function<void(QAccessibleInterface *)> look = [&](QAccessibleInterface *node) {
            for (int i = 0; node && i < node->childCount(); ++i) {
                QAccessibleInterface *child = node->child(i);
                if (!child) continue;
                auto *item = qobject_cast<QQuickItem *>(child->object());
                if (item && settings->isAncestorOf(item) && child->role() == QAccessible::Button &&
                    !child->text(QAccessible::Name).isEmpty() && !item->isVisible())
                    unreachable << Assistive::describe(child);
                look(child);
            }
        };
        look(QAccessible::queryAccessibleInterface(window));
        EXPECT_TRUE(unreachable.isEmpty()) << "Settings lists hidden controls: " << unreachable.join(u", ").toStdString();
    }

    // A link opened from Settings by the keyboard: the message that says where it went does
    // not lie on the row the keyboard is on.
    QAccessibleInterface *privacy = tree.wait(QAccessible::Button, QStringLiteral("Privacy & Security"), 10s);
    ASSERT_TRUE(privacy && Assistive::focus(privacy)) << tree.tree().toStdString();
    auto *privacyRow = qobject_cast<QQuickItem *>(privacy->object());
    walk.scrollTo(privacyRow);
    walk.settle(privacyRow);
    walk.key(Qt::Key_Return);
    QQuickItem *bar = nullptr;
    ASSERT_TRUE(walk.waitFor([&] {
        for (const char *name : {"snackbarBar", "messengerBar"})
            if (QQuickItem *shown = walk.find(QString::fromLatin1(name)); shown && shown->isVisible() && shown->height() > 0) bar = shown;
        return bar != nullptr;
    }, 10s)) << "no message after the link opened";
    walk.settle(bar);
    QTest::qWait(400);
    walk.shot(QStringLiteral("layers-02-link-message"));
    const QRectF barBox = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    const QRectF rowBox = privacyRow->mapRectToScene(QRectF(0, 0, privacyRow->width(), privacyRow->height()));
    EXPECT_FALSE(barBox.intersects(rowBox)) << "the message at " << barBox.y() << "-" << barBox.bottom() << " lies on the row at "
                                            << rowBox.y() << "-" << rowBox.bottom();
}

} // namespace
