/*
 * Tests the parts shared by the review sheets: first the colour rules as plain functions, then the
 * controls on a page assembled from them. The page counts presses and closes in root properties,
 * which the tests read back after real clicks and keys sent to the window. Properties such as busy
 * or maxLines are changed from C++ and reach the controls through bindings, so a frame is often
 * awaited before looking. The fixture fixes the theme to light and ocean blue, the starting point
 * for the colour checks.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include "features/agent_chat/turn/sheets/sheet_kit.h"
#include "platform/prefs/key_value_store.h"
#include "platform/registry/registry.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"

using namespace qh;
using namespace qh::test;

namespace {

TEST(SheetKitRules, AccentByThemeAndTheBrightnessWashes) {
    EXPECT_EQ(SheetKit::accentFor(AppColorTheme::oceanBlue), QColor(0x4A, 0x9B, 0xD9));
    EXPECT_EQ(SheetKit::accentFor(AppColorTheme::rosePink), QColor(0xD4, 0x78, 0x9C));
    EXPECT_EQ(SheetKit::accentFor(AppColorTheme::warmAmber), QColor(0xD4, 0x94, 0x4A));
    // 27 % toward black: 0xD4 = 212 → 155.
    EXPECT_EQ(SheetKit::deepen(QColor(0xD4, 0x78, 0x9C)), QColor(155, 88, 114));

    const QColor card(0x20, 0x24, 0x30);
    // The first argument says whether the theme is light. A light field is a faint grey and does
    // not use the card colour passed in.
    const QColor lightFill = SheetKit::fieldFillFor(true, card);
    // rgb() leaves the transparency out, so the colour is compared here and the alpha on its own
    // in the next check.
    EXPECT_EQ(lightFill.rgb(), QColor(0x6B, 0x6B, 0x6B).rgb());
    EXPECT_NEAR(lightFill.alphaF(), 0.05, 0.01);
    const QColor darkFill = SheetKit::fieldFillFor(false, card);
    EXPECT_EQ(darkFill.rgb(), card.rgb()) << "dark fields take the translucent card colour";
    EXPECT_NEAR(darkFill.alphaF(), 0.55, 0.01);

    EXPECT_EQ(SheetKit::successFor(true), QColor(0x15, 0x73, 0x47));
    EXPECT_EQ(SheetKit::successFor(false), QColor(0x4A, 0xDE, 0x80));
    EXPECT_EQ(SheetKit::textFor(true), QColor(0x1A, 0x1A, 0x2E));
    EXPECT_NEAR(SheetKit::mutedFor(false).alphaF(), 0.7, 0.01);
    EXPECT_EQ(SheetKit::mutedSubtleFor(false), QColor(0x9B, 0x9B, 0x9B));
    // 128 of 255 is about 0.502, and half of that is 0.251. The existing transparency is scaled,
    // not replaced by 0.5.
    EXPECT_NEAR(SheetKit::alpha(QColor(255, 0, 0, 128), 0.5).alphaF(), 0.25, 0.01) << "opacity multiplies";
}

// A sheet put together from the kit the way the review sheets do it, with counters for the
// presses and the closes.
const char *kFixture = R"(
import QtQuick
import Quarnhold
Item {
    width: 600; height: 900
    property int presses: 0
    property int closes: 0
    property bool busy: false
    property bool withAction: true
    property string subtitle: ""
    property string explanation: ""
    property int maxLines: 1
    property var kit: SheetKit
    SheetScaffold {
        objectName: "frame"
        width: parent.width
        anchors.bottom: parent.bottom
        actionBar: SheetActionBar {
            SheetGradientButton {
                objectName: "go"
                label: "Generate"; icon: "auto_awesome"; busy: root.busy
                pressAction: root.withAction ? (() => root.presses++) : null
            }
            SheetOutlineButton { objectName: "plain"; label: "Reject"; tint: "#FF6B6B" }
        }
        Column {
            width: parent.width - 40; x: 20; spacing: 10
            SheetHeader { icon: "edit_note"; title: "Review Idea"; subtitle: root.subtitle; closeAction: () => root.closes++ }
            SheetSection { icon: "lightbulb"; title: "The idea"; explanation: root.explanation }
            SheetBanner { text: "This is the full plan." }
            SheetField { objectName: "field"; maxLines: root.maxLines; text: "x" }
        }
    }
    id: root
}
)";

// Sends a press and a release straight to the window, which hands them to the item with focus, so
// a test must set the focus first. Return carries the text "\r"; the other keys carry none.
// sendEvent returns after delivery, so events on the stack are enough.
void key(QWindow *w, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, k == Qt::Key_Return ? QStringLiteral("\r") : QString());
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

// Registers its own theme service before a page is loaded and removes it at the end, so the kit's
// colours depend on this fixture alone.
class SheetKitView : public ::testing::Test {
protected:
    SheetKitView() {
        platform::Registry::instance().remove<AppThemeService>({}, true);
        platform::Registry::instance().put(theme);
        // Both settings are awaited before the page is written, so a test starts from a known
        // theme and not from the defaults.
        runTask(theme->setBrightnessMode(AppBrightnessMode::light));
        runTask(theme->setColorTheme(AppColorTheme::oceanBlue));
        drainEvents();
        QFile f(dir.filePath("Fixture.qml"));
        f.open(QIODevice::WriteOnly);
        f.write(kFixture);
    }
    ~SheetKitView() override {
        platform::Registry::instance().remove<AppThemeService>({}, true);
        drainEvents();
    }
    // Returns null when the page fails to load, and the tests then print the harness's errors. The
    // two frames give the layout time to place the items before their centres are used for clicks.
    QQuickItem *load(QmlHarness &h) {
        auto *root = qobject_cast<QQuickItem *>(h.load(dir.filePath("Fixture.qml")));
        if (root) h.waitForFrames(2);
        return root;
    }
    // In scene coordinates, as the click goes to the window and not to the item. It must be
    // computed anew after a layout change.
    static QPoint centre(QQuickItem *item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }

    QTemporaryDir dir;
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    // Built from `box`, which is why the store has to be declared above it.
    std::shared_ptr<AppThemeService> theme = std::make_shared<AppThemeService>(box);
};

TEST_F(SheetKitView, BusyAndActionlessButtonsIgnorePresses) {
    QmlHarness h;
    QQuickItem *root = load(h);
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    auto *go = h.find<QQuickItem>("go");
    ASSERT_TRUE(go);
    // This first press must count: it shows that the click hits the button, so the unchanged
    // counts later on mean something.
    click(h.window(), centre(go));
    EXPECT_EQ(root->property("presses").toInt(), 1);

    root->setProperty("busy", true);
    h.waitForFrames(1);
    EXPECT_TRUE(h.find<QQuickItem>("sheetButtonSpinner")->isVisible());
    click(h.window(), centre(go));
    EXPECT_EQ(root->property("presses").toInt(), 1) << "a busy button ignores presses although it has an action";

    // Clears busy and the action together, so the last press is ignored for want of an action and
    // not because the button is busy.
    root->setProperty("busy", false);
    root->setProperty("withAction", false);
    h.waitForFrames(1);
    EXPECT_FALSE(h.find<QQuickItem>("sheetButtonSpinner")->isVisible()) << "label and icon come back";
    EXPECT_LT(go->opacity(), 1.0) << "without an action it shows disabled";
    click(h.window(), centre(go));
    EXPECT_EQ(root->property("presses").toInt(), 1);
    // The page gives this button no action at all, so it looks disabled from the start.
    auto *plain = h.find<QQuickItem>("plain");
    EXPECT_LT(plain->opacity(), 1.0);
    click(h.window(), centre(plain));  // no action: nothing happens, and nothing throws
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST_F(SheetKitView, EmptyTextsLeaveNoEmptyLinesAndTheCloseButtonCloses) {
    QmlHarness h;
    QQuickItem *root = load(h);
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    // An empty text hides its line, so no gap is left; filling the text later brings the line back
    // without a reload.
    EXPECT_FALSE(h.find<QQuickItem>("sheetHeaderSubtitle")->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("sheetSectionExplanation")->isVisible());
    // The page says "The idea"; the section puts its title in capitals itself.
    EXPECT_EQ(h.find<QQuickItem>("sheetSectionTitle")->property("text").toString(), "THE IDEA");
    root->setProperty("subtitle", "Morning run");
    root->setProperty("explanation", "Only this post.");
    h.waitForFrames(1);
    EXPECT_TRUE(h.find<QQuickItem>("sheetHeaderSubtitle")->isVisible());
    EXPECT_TRUE(h.find<QQuickItem>("sheetSectionExplanation")->isVisible());

    // The centre is taken after the subtitle has appeared, when the header may have a new height.
    click(h.window(), centre(h.find<QQuickItem>("sheetHeaderClose")));
    EXPECT_EQ(root->property("closes").toInt(), 1);
}

TEST_F(SheetKitView, OneLineFieldsKeepReturnOutAndTheSheetDragsWithinItsBounds) {
    QmlHarness h;
    QQuickItem *root = load(h);
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    auto *area = h.find<QQuickItem>("sheetFieldArea");
    auto *field = h.find<QQuickItem>("field");
    area->forceActiveFocus();
    // Puts the cursor behind the "x", so that a line break, once allowed, gives "x\n" and not
    // "\nx".
    key(h.window(), Qt::Key_End);
    key(h.window(), Qt::Key_Return);
    EXPECT_EQ(field->property("text").toString(), "x") << "a one-line field takes no line break";
    // The limit is read at the time of the key press: the same field accepts Return as soon as it
    // may have more than one line.
    root->setProperty("maxLines", 4);
    key(h.window(), Qt::Key_Return);
    EXPECT_EQ(field->property("text").toString(), "x\n");

    auto *frame = h.find<QQuickItem>("frame");
    // The sheet opens at 90 % of the 900 px page, that is 810 px.
    EXPECT_NEAR(frame->height(), 900 * 0.9, 1);
    // A positive distance drags downward. 2000 px is far more than the sheet's height, so the
    // lower bound of 450 px decides; the drag back up ends at 864 px. The argument is wrapped as a
    // QVariant because functions written in QML take their parameters that way.
    QMetaObject::invokeMethod(frame, "dragBy", Q_ARG(QVariant, 2000));
    EXPECT_NEAR(frame->height(), 900 * 0.5, 1) << "dragged down it stops at half";
    QMetaObject::invokeMethod(frame, "dragBy", Q_ARG(QVariant, -2000));
    EXPECT_NEAR(frame->height(), 900 * 0.96, 1);
}

TEST_F(SheetKitView, AThemeSwitchReachesTheKitsColours) {
    QmlHarness h;
    QQuickItem *root = load(h);
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    // The page exposes the kit it uses as a property, so the checks look at the same object that
    // colours the controls.
    auto *kit = qobject_cast<SheetKit *>(root->property("kit").value<QObject *>());
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->accent(), QColor(0x4A, 0x9B, 0xD9));
    int changed = 0;
    QObject::connect(kit, &SheetKit::changed, [&] { ++changed; });
    runTask(theme->setColorTheme(AppColorTheme::rosePink));
    drainEvents();
    // One switch may raise the signal more than once, so the test asks for at least one.
    EXPECT_GE(changed, 1);
    EXPECT_EQ(kit->accent(), QColor(0xD4, 0x78, 0x9C));
    // The colour theme changed but the brightness did not, so the field keeps its light wash.
    EXPECT_NEAR(kit->fieldFill().alphaF(), 0.05, 0.01);
    runTask(theme->setBrightnessMode(AppBrightnessMode::dark));
    drainEvents();
    // In the dark the fill comes from the theme's current card colour; the transparency is left
    // out of this comparison.
    EXPECT_EQ(kit->fieldFill().rgb(), theme->cardColor().rgb());
}

}  // namespace
