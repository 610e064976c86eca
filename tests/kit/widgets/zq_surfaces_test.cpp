#include <gtest/gtest.h>

#include <QCursor>
#include <QScreen>

#include <QQuickItem>
#include <QQuickWindow>
#include <QMouseEvent>

#include "common/color_math.h"
#include "kit/theme/zq_dt_colors.h"
#include "kit/widgets/zq_shelf_controller.h"
#include "kit/widgets/zq_split_pane_controller.h"
#include "kit/widgets/zq_surface_rules.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"

using namespace qh;

namespace {
const QColor kSelected = ColorMath::argb(0x1C4A9BD9);
const QColor kPressed = ColorMath::argb(0x14000000);
const QColor kHover = ColorMath::argb(0x0D000000);
const QColor kCustom = ColorMath::argb(0x2200FF00);
using test::click;
using test::mouse;
using test::move;
using test::press;
using test::release;

quint32 tint(bool selected, bool enabled, bool pressed, bool hovered, QVariant hoverColor = {}) {
    return ZqSurfaceRules::hoverTint(selected, enabled, pressed, hovered, hoverColor, kSelected, kPressed, kHover).rgba();
}
} // namespace

TEST(ZqSurfaceRules, HoverTintTakesTheFirstRuleThatApplies) {
    struct Row { bool selected, enabled, pressed, hovered; QVariant hoverColor; quint32 expected; };
    const Row rows[] = {
        {true, false, true, true, {}, kSelected.rgba()},        // selected wins, also disabled and pressed
        {true, true, true, true, kCustom, kSelected.rgba()},
        {false, true, true, false, {}, kPressed.rgba()},        // pressed shows without hover
        {false, false, true, true, {}, 0x00000000},             // disabled: never hover or press tint
        {false, true, false, false, {}, 0x00000000},
        {false, true, false, true, {}, kHover.rgba()},
        {false, true, false, true, kCustom, kCustom.rgba()},
        {false, true, false, true, QColor(), kHover.rgba()},    // an invalid colour counts as absent
        {false, true, false, true, QColor(Qt::transparent), 0x00000000},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &r = rows[i];
        EXPECT_EQ(QColor::fromRgba(tint(r.selected, r.enabled, r.pressed, r.hovered, r.hoverColor)).rgba(),
                  QColor::fromRgba(r.expected).rgba()) << "row " << i;
    }
}

TEST(ZqSurfaceRules, ButtonsAndIconButtons) {
    const QColor accent = ColorMath::argb(0xFF4A9BD9), secondary = ColorMath::argb(0xFF5A6472),
                 tertiary = ColorMath::argb(0xFF8A94A2), given = ColorMath::argb(0xFF123456);
    EXPECT_TRUE(ZqSurfaceRules::buttonEnabled(true, false));
    EXPECT_FALSE(ZqSurfaceRules::buttonEnabled(true, true)) << "busy";
    EXPECT_FALSE(ZqSurfaceRules::buttonEnabled(false, false)) << "no action";
    EXPECT_EQ(ZqSurfaceRules::buttonFill(true, accent).rgba(), 0xFF4A9BD9u);
    EXPECT_EQ(ZqSurfaceRules::buttonFill(false, accent).rgba(), 0x664A9BD9u);

    struct Row { bool danger, active; QVariant color; bool enabled; quint32 expected; };
    const Row rows[] = {
        {true, true, given, true, 0xFFE5484D},   // danger stays red when active or coloured
        {true, false, {}, false, 0xFFE5484D},
        {false, true, given, true, 0xFF4A9BD9},
        {false, false, given, false, 0xFF123456},
        {false, false, {}, true, 0xFF5A6472},
        {false, false, {}, false, 0xFF8A94A2},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ZqSurfaceRules::iconButtonGlyph(r.danger, r.active, r.color, r.enabled, accent, secondary, tertiary).rgba(),
                  r.expected);
    EXPECT_EQ(ZqSurfaceRules::iconButtonHover(true, kHover).rgba(), 0x1FE5484Du);
    EXPECT_EQ(ZqSurfaceRules::iconButtonHover(false, kHover).rgba(), kHover.rgba());
}

TEST(ZqSurfaceRules, PageHeaderGapsAndSegmentValues) {
    EXPECT_EQ(ZqSurfaceRules::accessoryGap(0), 0) << "no space after an accessory without actions";
    EXPECT_EQ(ZqSurfaceRules::accessoryGap(2), 10);
    EXPECT_EQ(ZqSurfaceRules::actionGap(0, 2), 8);
    EXPECT_EQ(ZqSurfaceRules::actionGap(1, 2), 0) << "the last action has no trailing gap";
    EXPECT_TRUE(ZqSurfaceRules::sameValue(QVariant(2), QVariant(2)));
    EXPECT_FALSE(ZqSurfaceRules::sameValue(QVariant("a"), QVariant("b")));
}

TEST(ZqShelfController, StartsAtItsStartAndShowsArrowsOnlyWhileHovered) {
    ZqShelfController shelf;
    EXPECT_TRUE(shelf.atStart());
    EXPECT_FALSE(shelf.atEnd()) << "not at the end before any scroll, even when everything fits";
    EXPECT_FALSE(shelf.rightArrowVisible());
    shelf.setHovering(true);
    EXPECT_FALSE(shelf.leftArrowVisible());
    EXPECT_TRUE(shelf.rightArrowVisible());

    int notes = 0;
    QObject::connect(&shelf, &ZqShelfController::changed, [&] { ++notes; });
    shelf.onScroll(3, 1000);
    EXPECT_EQ(notes, 0) << "within 4 px of the start nothing changes";
    shelf.onScroll(500, 1000);
    EXPECT_EQ(notes, 1);
    EXPECT_TRUE(shelf.leftArrowVisible());
    shelf.onScroll(996, 1000);
    EXPECT_TRUE(shelf.atEnd());
    EXPECT_FALSE(shelf.rightArrowVisible());
}

TEST(ZqShelfController, NudgeStepsByAViewportLessOneItemWithinTheExtent) {
    EXPECT_EQ(ZqShelfController::nudgeStep(1000, 176), 824);
    EXPECT_EQ(ZqShelfController::nudgeStep(300, 176), 176) << "never less than one item";
    EXPECT_EQ(ZqShelfController::nudgeStep(5000, 176), 2000);
    EXPECT_EQ(ZqShelfController::nudgeTarget(0, 1000, 176, 3000, 1), 824);
    EXPECT_EQ(ZqShelfController::nudgeTarget(2500, 1000, 176, 3000, 1), 3000);
    EXPECT_EQ(ZqShelfController::nudgeTarget(300, 1000, 176, 3000, -1), 0);
}

TEST(ZqSplitPaneController, ClampsToTheAvailableWidth) {
    struct Row { double available, min, max; };
    const Row rows[] = {{1200, 340, 560}, {800, 340, 480}, {600, 340, 340}};
    for (const Row &r : rows) {
        ZqSplitPaneController pane;
        pane.setAvailableWidth(r.available);
        EXPECT_EQ(pane.maxLeft(), r.max) << r.available;
        pane.dragUpdate(-10000);
        EXPECT_EQ(pane.shownLeftWidth(), r.min);
        pane.dragUpdate(10000);
        EXPECT_EQ(pane.shownLeftWidth(), r.max);
    }
}

TEST(ZqSplitPaneController, DragDoesNotAccumulateBeyondTheLimit) {
    ZqSplitPaneController pane;
    pane.setAvailableWidth(1200);
    EXPECT_EQ(pane.shownLeftWidth(), 420);
    pane.dragStart();
    EXPECT_TRUE(pane.dragging());
    pane.dragUpdate(300);
    EXPECT_EQ(pane.leftWidth(), 560);
    pane.dragUpdate(-20);
    EXPECT_EQ(pane.shownLeftWidth(), 540) << "moves back at once";
    pane.dragEnd();
    EXPECT_FALSE(pane.dragging());
    pane.setAvailableWidth(700);
    EXPECT_EQ(pane.shownLeftWidth(), 380) << "a narrower window holds the shown width";
}

TEST(ZqSurfaceViews, HoverableClicksOnlyWhileClickableAndClearsPressOnExit) {
    test::QmlHarness h;
    QObject *root = h.load(QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/kit/widgets/qml/HoverProbe.qml");
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *surface = h.find<QQuickItem>("probeSurface");
    ASSERT_NE(surface, nullptr);
    QQuickWindow *w = h.window();
    const QPoint centre = surface->mapToScene(QPointF(surface->width() / 2, surface->height() / 2)).toPoint();

    const QPoint outside(w->width() - 2, w->height() - 2);
    move(w, centre);
    EXPECT_TRUE(test::waitUntil([&] { return surface->property("hovered").toBool(); }));
    press(w, centre);
    EXPECT_TRUE(surface->property("pressed").toBool());
    move(w, outside, true);
    EXPECT_FALSE(surface->property("pressed").toBool()) << "leaving clears the press at once";
    EXPECT_FALSE(surface->property("hovered").toBool());
    release(w, outside);
    EXPECT_EQ(root->property("taps").toInt(), 0);

    click(w, centre);
    EXPECT_EQ(root->property("taps").toInt(), 1);
    surface->setProperty("clickable", false);
    click(w, centre);
    EXPECT_EQ(root->property("taps").toInt(), 1) << "a disabled surface never runs its action";
}

TEST(ZqSurfaceViews, AButtonInsideASurfaceTakesItsOwnClickAndKeepsTheSurfaceHovered) {
    test::QmlHarness h;
    QObject *root = h.load(QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/kit/widgets/qml/HoverProbe.qml");
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *row = h.find<QQuickItem>("probeRow");
    auto *button = h.find<QQuickItem>("probeInnerButton");
    ASSERT_TRUE(row && button);
    QQuickWindow *w = h.window();
    // Qt Quick re-checks hover after each frame where the cursor is: it moves with the pointer
    // here, as a person's does, and goes back afterwards so no later test finds it on its window.
    const QPoint cursorWas = QCursor::pos(w->screen());
    const auto hover = [&](QPoint at) {
        QCursor::setPos(w->screen(), w->mapToGlobal(at));
        move(w, at);
    };
    hover(row->mapToScene(QPointF(10, row->height() / 2)).toPoint());
    ASSERT_TRUE(test::waitUntil([&] { return button->isVisible(); })) << "hovering the surface shows its button";
    const QPoint onButton = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    hover(onButton);
    h.waitForFrames(2);
    EXPECT_TRUE(row->property("hovered").toBool()) << "the surface stays hovered under its own button";
    ASSERT_TRUE(button->isVisible());
    click(w, onButton);
    EXPECT_EQ(root->property("innerTaps").toInt(), 1);
    EXPECT_EQ(root->property("taps").toInt(), 0) << "the button's click is not the surface's";
    click(w, row->mapToScene(QPointF(10, row->height() / 2)).toPoint());
    EXPECT_EQ(root->property("taps").toInt(), 1) << "the rest of the surface still clicks";
    QCursor::setPos(w->screen(), cursorWas);
}

// The desktop scrollbar: 7 wide, radius 4, in textTertiary at 0.35, its thumb shown only while
// the list scrolls; the loading spinner takes textTertiary at the caller's diameter.
TEST(ZqSurfaceViews, TheScrollbarShowsItsThinThumbOnlyWhileScrollingAndTheSpinnerIsTertiary) {
    test::QmlHarness h;
    ASSERT_NE(h.load(QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/kit/widgets/qml/ScrollProbe.qml"), nullptr)
        << h.errors().join('\n').toStdString();
    auto *bar = h.find<QQuickItem>("probeBar");
    ASSERT_TRUE(bar);
    auto *thumb = bar->property("contentItem").value<QQuickItem *>();
    ASSERT_TRUE(thumb);
    const ZqDtColors colors;
    EXPECT_EQ(thumb->width(), 7);
    EXPECT_EQ(thumb->property("radius").toDouble(), 4);
    EXPECT_EQ(thumb->property("color").value<QColor>(), colors.textTertiary());
    EXPECT_EQ(thumb->opacity(), 0) << "no thumb at rest";
    bar->setProperty("active", true);
    EXPECT_TRUE(test::waitUntil([&] { return qFuzzyCompare(thumb->opacity(), 0.35); }));
    bar->setProperty("active", false);
    EXPECT_TRUE(test::waitUntil([&] { return thumb->opacity() == 0; }));

    auto *spinner = h.find<QQuickItem>("zqLoadingSpinner");
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->width(), 15);
    EXPECT_EQ(spinner->property("color").value<QColor>(), colors.textTertiary());
    EXPECT_EQ(spinner->property("stroke").toDouble(), 2);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// The keyboard stays where a person can see and use it: Tab into a row below the window
// scrolls the page to it, Page Down and Page Up move the page, a control that goes away hands
// the keyboard to the page's home, and so does a change of page while the keyboard is in use.
TEST(ZqKeyboardFocus, KeepsTheKeyboardShownAndOnSomething) {
    test::QmlHarness h;
    ASSERT_NE(h.load(QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/kit/widgets/qml/KeyboardProbe.qml"), nullptr)
        << h.errors().join('\n').toStdString();
    QQuickWindow *window = h.window();
    auto *scroller = h.find<QQuickItem>("scroller");
    auto *row0 = h.find<QQuickItem>("row_0");
    ASSERT_TRUE(window && scroller && row0);
    h.waitForFrames(1);
    const auto focused = [&] { return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString("(none)"); };

    row0->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < 5; ++i) test::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(focused(), "row_5");
    const QRectF shown = h.find<QQuickItem>("row_5")->mapRectToItem(scroller, QRectF(0, 0, 300, 50));
    EXPECT_GE(shown.top(), 0) << "row 5 at " << shown.top();
    EXPECT_LE(shown.bottom(), scroller->height()) << "row 5 at " << shown.top();

    const qreal before = scroller->property("contentY").toReal();
    test::keyClick(window, Qt::Key_PageDown);
    EXPECT_GT(scroller->property("contentY").toReal(), before) << "Page Down moves the page";
    test::keyClick(window, Qt::Key_PageUp);
    test::keyClick(window, Qt::Key_PageUp);
    EXPECT_EQ(scroller->property("contentY").toReal(), 0) << "Page Up stops at the top";

    // Another page while the keyboard is on this one: the keyboard goes to its home.
    h.root()->setProperty("current", 1);
    EXPECT_TRUE(test::waitUntil([&] { return focused() == u"composer"; })) << "on " << focused().toStdString();
    // The answered card goes: the keyboard lands on the page's home, not on nothing.
    h.find<QQuickItem>("card")->forceActiveFocus(Qt::TabFocusReason);
    test::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return focused() == u"composer"; })) << "on " << focused().toStdString();

    // With the mouse in use, a page change leaves the keyboard alone (Space stays the player's).
    h.find<QQuickItem>("secondFirst")->forceActiveFocus(Qt::TabFocusReason);
    test::click(window, QPoint(250, 190));
    h.root()->setProperty("current", 0);
    h.waitForFrames(2);
    EXPECT_NE(focused(), u"row_0");
}

// A follower that comes later (the workspace after the first-time flow's last Return) knows how
// the window was last used: a window used by keys, or not touched yet, has its keyboard on the
// new page; one last used by the mouse leaves it alone.
TEST(ZqKeyboardFocus, AFollowerMadeLaterKnowsHowTheWindowWasUsed) {
    const QString probe = QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/kit/widgets/qml/KeyboardLateFollower.qml";
    for (const bool mouseLast : {false, true}) {
        SCOPED_TRACE(mouseLast ? "the mouse last" : "the keyboard last");
        test::QmlHarness h;
        ASSERT_NE(h.load(probe), nullptr) << h.errors().join('\n').toStdString();
        QQuickWindow *window = h.window();
        h.waitForFrames(1);
        // The page's field, not an old one the loader is still taking down.
        const auto onField = [&] {
            QQuickItem *focused = window->activeFocusItem();
            return focused && focused->objectName() == u"field";
        };
        h.root()->setProperty("built", false);
        h.root()->setProperty("later", true);
        h.waitForFrames(2);
        h.root()->setProperty("built", true);
        EXPECT_TRUE(test::waitUntil(onField)) << "an untouched window's keyboard is not on its page once it is built";
        h.root()->setProperty("later", false);
        h.waitForFrames(1);
        if (mouseLast) test::click(window, QPoint(250, 190));
        else test::keyClick(window, Qt::Key_Tab);
        h.root()->setProperty("later", true);
        if (mouseLast) {
            h.waitForFrames(2);
            EXPECT_FALSE(onField()) << "the mouse's window had its keyboard moved";
        } else {
            EXPECT_TRUE(test::waitUntil(onField)) << "the keyboard's window lost it on the new page";
        }
    }
}

// A dialog opened from the keyboard keeps Tab inside it, and gives the keyboard back to the
// control that opened it when it closes, by Escape or by its own answer; a dialog opened from a
// menu's choice gives it back to the menu's opener, the menu being gone. A dialog that opens on
// none of its controls puts the keyboard on its first.
TEST(ZqKeyboardFocus, ADialogGivesTheKeyboardBackToWhatOpenedIt) {
    test::QmlHarness h;
    ASSERT_NE(h.load(QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/kit/widgets/qml/DialogProbe.qml"), nullptr)
        << h.errors().join('\n').toStdString();
    QQuickWindow *window = h.window();
    ASSERT_TRUE(window);
    h.waitForFrames(1);
    const auto focused = [&] { return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString("(none)"); };
    auto *dialog = h.find<QObject>("dialog");
    ASSERT_TRUE(dialog);
    const auto dialogOpen = [&] { return dialog->property("opened").toBool(); };
    const auto dialogGone = [&] { return !dialog->property("visible").toBool(); };

    struct Case {
        const char *how;
        const char *opener;
        std::vector<Qt::Key> toOpen;
        Qt::Key toClose;
    };
    const Case cases[] = {
        {"Escape", "opener", {Qt::Key_Return}, Qt::Key_Escape},
        {"its own answer", "opener", {Qt::Key_Return}, Qt::Key_Space},
        {"a menu's choice, then Escape", "menuOpener", {Qt::Key_Return, Qt::Key_Return}, Qt::Key_Escape},
    };
    for (const Case &c : cases) {
        h.find<QQuickItem>(c.opener)->forceActiveFocus(Qt::TabFocusReason);
        for (Qt::Key key : c.toOpen) test::keyClick(window, key);
        ASSERT_TRUE(test::waitUntil(dialogOpen)) << c.how;
        ASSERT_EQ(focused(), u"dialogField") << c.how;
        // Tab goes round inside the dialog, never to the page behind it.
        test::keyClick(window, Qt::Key_Tab);
        EXPECT_EQ(focused(), u"dialogSave") << c.how;
        test::keyClick(window, Qt::Key_Tab);
        EXPECT_EQ(focused(), u"dialogField") << c.how;
        if (c.toClose == Qt::Key_Space) test::keyClick(window, Qt::Key_Tab);
        test::keyClick(window, c.toClose);
        ASSERT_TRUE(test::waitUntil(dialogGone)) << c.how;
        EXPECT_TRUE(test::waitUntil([&] { return focused() == QLatin1String(c.opener); })) << c.how << ": on " << focused().toStdString();
    }
    // A picker over a sheet, whose choice hid its opener a moment: the keyboard goes back to the
    // opener once it shows again, not to the sheet's first control.
    h.find<QQuickItem>("sheetOpener")->forceActiveFocus(Qt::TabFocusReason);
    test::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return h.find<QObject>("sheet")->property("opened").toBool(); }));
    h.find<QQuickItem>("pickerOpener")->forceActiveFocus(Qt::TabFocusReason);
    test::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return focused() == u"pickerRow"; })) << "on " << focused().toStdString();
    test::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !h.find<QObject>("picker")->property("visible").toBool(); }));
    h.waitForFrames(3);
    EXPECT_TRUE(test::waitUntil([&] { return focused() == u"pickerOpener"; })) << "on " << focused().toStdString();
    test::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !h.find<QObject>("sheet")->property("visible").toBool(); }));

    // One that holds the keyboard itself hands it to its first control.
    h.find<QQuickItem>("confirmOpener")->forceActiveFocus(Qt::TabFocusReason);
    test::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return focused() == u"confirmCancel"; })) << "on " << focused().toStdString();
    test::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return focused() == u"confirmOpener"; })) << "on " << focused().toStdString();
}

// Tab meets a list's rows and its footer in the order they are drawn, though the list made the
// footer first; without the keeper it goes from the last row past the footer to the control
// under the list.
TEST(ZqDrawnTabOrder, TabMeetsTheFooterAfterTheRowsAboveIt) {
    for (const bool ordered : {true, false}) {
        test::QmlHarness h;
        ASSERT_NE(h.load(QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/kit/widgets/qml/TranscriptProbe.qml"), nullptr)
            << h.errors().join('\n').toStdString();
        h.root()->setProperty("ordered", ordered);
        QQuickWindow *window = h.window();
        ASSERT_TRUE(window);
        h.waitForFrames(1);
        h.root()->setProperty("rows", 3);
        // The rows are the list's content's, not children of the scene's objects.
        const auto row = [&](const QString &name) -> QQuickItem * {
            for (QQuickItem *item : h.find<QQuickItem>("transcript")->property("contentItem").value<QQuickItem *>()->childItems())
                if (item->objectName() == name) return item;
            return h.find<QQuickItem>(name);
        };
        ASSERT_TRUE(test::waitUntil([&] { return row("row_2") != nullptr; }));
        h.waitForFrames(2);
        QQuickItem *first = row("row_0");
        ASSERT_TRUE(first);
        const auto stops = [&](Qt::Key key) {
            QStringList met{window->activeFocusItem()->objectName()};
            for (int i = 0; i < 3; ++i) {
                test::keyClick(window, key);
                met << window->activeFocusItem()->objectName();
            }
            return met.join(u' ');
        };
        first->forceActiveFocus(Qt::TabFocusReason);
        const QString forward = stops(Qt::Key_Tab);
        row("composer")->forceActiveFocus(Qt::TabFocusReason);
        const QString backward = stops(Qt::Key_Backtab);
        if (ordered) {
            EXPECT_EQ(forward, "row_0 row_1 row_2 footerAnswer");
            EXPECT_EQ(backward, "composer footerAnswer row_2 row_1");
        } else {
            EXPECT_NE(forward, "row_0 row_1 row_2 footerAnswer") << "the probe no longer shows the fault";
        }
    }
}
