/*
 * Checks the small input widgets on two levels: plain C++ rules called directly with tables of
 * cases, and QML views loaded through a QmlHarness and looked up by object name. The view tests
 * share the process-wide registry, so they start by replacing any AppThemeService in it with their
 * own and load QML only after that. Events are then sent, or properties and the theme changed, and
 * the same live items are read again to see that they followed.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QQuickWindow>

#include <QQuickItem>

#include "platform/prefs/key_value_store.h"
#include "platform/registry/registry.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"
#include "kit/controls/app_colors.h"
#include "common/widgets/material_glyph.h"
#include "kit/controls/sub_text_rules.h"
#include "widgets/zq_page_route.h"

using namespace qh;

TEST(SubTextRules, UnderlineAndLayoutForExactTitles) {
    struct Row { const char *text; bool underline, spread; };
    // Titles match exactly: "Chats", "chat" and "Chat " differ from "Chat" by a letter, the case
    // or a trailing space, and get neither treatment. "General Chat" keeps the two rules apart,
    // being underlined but not spread.
    const Row rows[] = {
        {"History", true, true}, {"Thought Journal", true, true}, {"Your Inner State", true, true},
        {"Chat", true, true}, {"Analysis Chat", true, true}, {"Settings", true, true},
        {"General Chat", true, false}, {"Chats", false, false}, {"chat", false, false}, {"Chat ", false, false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(SubTextRules::hasUnderline(r.text), r.underline) << r.text;
        EXPECT_EQ(SubTextRules::spreadsChildren(r.text), r.spread) << r.text;
    }
    // The colours read as 0xAARRGGBB, so the leading FF means fully opaque. Passing true gives the
    // dark text used in light mode, as the view test below sees on screen.
    EXPECT_EQ(SubTextRules::defaultColor(true).rgba(), 0xFF1A1A2Eu);
    EXPECT_EQ(SubTextRules::defaultColor(false).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(AppColors::buttonColor().rgba(), 0xFF8F37FFu);
    EXPECT_EQ(AppColors::selectionColor().rgba(), 0xFF8F37FFu);
}

TEST(ZqPageRoute, FadesInOutCubicAndOutInCubic) {
    EXPECT_EQ(ZqPageRoute::transitionDuration.count(), 190);
    EXPECT_EQ(ZqPageRoute::reverseTransitionDuration.count(), 190);
    // Halfway through, the forward curve gives 1 − 0.5³ = 0.875 and the reverse one 0.5³ = 0.125;
    // swapping the two curves would fail both lines.
    EXPECT_NEAR(ZqPageRoute::opacityAt(0.5, false), 0.875, 1e-9);  // 1 − (1 − t)³
    EXPECT_NEAR(ZqPageRoute::opacityAt(0.5, true), 0.125, 1e-9);   // t³
    // The ends must be exact, or a shown page would stay slightly transparent and a closed one
    // slightly visible.
    EXPECT_DOUBLE_EQ(ZqPageRoute::opacityAt(1, false), 1);
    EXPECT_DOUBLE_EQ(ZqPageRoute::opacityAt(0, true), 0);
}

TEST(MaterialGlyph, StyleSuffixesPickTheFontAndLigature) {
    struct Row { const char *id, *family, *ligature; };
    // Both suffixes are cut from the ligature, but only "_rounded" changes the family. Just the
    // style suffix goes: "chevron_left_rounded" keeps its inner underscore and becomes
    // "chevron_left".
    const Row rows[] = {
        {"search_rounded", "Material Icons Round", "search"},
        {"chevron_left_rounded", "Material Icons Round", "chevron_left"},
        {"image_outlined", "Material Icons", "image"},
        {"image", "Material Icons", "image"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(MaterialGlyph::family(r.id), r.family);
        EXPECT_EQ(MaterialGlyph::ligature(r.id), r.ligature);
    }
}

TEST(BasicInputViews, SubTextFollowsBrightnessAndStyleAndButtonLabelIsWhite) {
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    auto theme = std::make_shared<AppThemeService>(box);
    // The registry outlives a single test, so a service registered earlier is taken out before
    // this test's own goes in.
    platform::Registry::instance().remove<AppThemeService>({}, true);
    platform::Registry::instance().put(theme);
    // The mode is set explicitly so that the first colour check does not depend on a default.
    test::runTask(theme->setBrightnessMode(AppBrightnessMode::light));
    test::drainEvents();

    test::QmlHarness h;
    QObject *text = h.load("kit/controls/SubText.qml", {{"text", "Chat"}});
    ASSERT_NE(text, nullptr) << h.errors().join('\n').toStdString();
    // This pointer is read again after the switch to dark, which proves that the existing label
    // recolours without being loaded anew.
    auto *label = h.find<QQuickItem>("subTextLabel");
    EXPECT_EQ(label->property("color").value<QColor>().rgba(), 0xFF1A1A2Eu);
    EXPECT_TRUE(h.find<QQuickItem>("subTextUnderline")->isVisible());
    test::runTask(theme->setBrightnessMode(AppBrightnessMode::dark));
    test::drainEvents();
    EXPECT_EQ(label->property("color").value<QColor>().rgba(), 0xFFFFFFFFu);
    // Only the text changes here. "Chats" is not an underlined title, so the line under it must
    // hide on the live item.
    text->setProperty("text", "Chats");
    EXPECT_FALSE(h.find<QQuickItem>("subTextUnderline")->isVisible());

    test::QmlHarness b;
    ASSERT_NE(b.load("kit/controls/AppButton.qml", {{"label", "Go"}, {"width", 300}}), nullptr) << b.errors().join('\n').toStdString();
    EXPECT_EQ(b.find<QQuickItem>("appButton")->height(), 45);
    auto *buttonLabel = b.find<QQuickItem>("appButtonLabel");
    EXPECT_EQ(buttonLabel->property("shownColor").value<QColor>().rgba(), 0xFFFFFFFFu);

    test::QmlHarness f;
    ASSERT_NE(f.load("widgets/AppInputField.qml", {{"label", "Password"}}), nullptr) << f.errors().join('\n').toStdString();
    // Echo mode 0 is Qt's normal, readable echo. The label "Password" does not by itself turn
    // hiding on.
    EXPECT_EQ(f.find<QQuickItem>("appInputText")->property("echoMode").toInt(), 0) << "plain text unless obscured";
    // This ends the registration only. The local pointer keeps the service alive until the
    // harnesses, declared after it, are gone.
    platform::Registry::instance().remove<AppThemeService>({}, true);
}

// Typed text and drop-down values are drawn in the app's face and size, as the labels are; a
// screen's own size holds through a theme switch.
TEST(BasicInputViews, TextBoxesAndDropDownsUseTheAppsTypeScale) {
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    auto theme = std::make_shared<AppThemeService>(box);
    platform::Registry::instance().remove<AppThemeService>({}, true);
    platform::Registry::instance().put(theme);

    test::QmlHarness h;
    // The probe is read from the source tree named by QH_SOURCE_DIR. If that variable is unset the
    // path starts at "/tests" and the load fails here, with the harness's errors in the message.
    ASSERT_NE(h.load(QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/widgets/qml/FormFontProbe.qml"), nullptr)
        << h.errors().join('\n').toStdString();
    ASSERT_TRUE(h.waitForFrames(1));
    auto fontOf = [&](const char *name) { return h.find<QQuickItem>(name)->property("font").value<QFont>(); };
    const QFont label = fontOf("fontLabel");
    for (const char *name : {"fontField", "fontArea", "fontCombo"}) {
        const QFont f = fontOf(name);
        // QFontInfo tells which family was really chosen after matching, while QFont only holds
        // the one requested, so the check compares what is drawn.
        EXPECT_EQ(QFontInfo(f).family(), QFontInfo(label).family()) << name;
        EXPECT_EQ(f.pixelSize(), label.pixelSize()) << name;
    }
    const bool light = theme->isLightMode();
    // Moves to the opposite of the current brightness, whichever that is; the next line stops the
    // test if nothing switched, since the size check would then prove nothing.
    theme->setBrightnessModeIndex(light ? 0 : 1);
    ASSERT_NE(theme->isLightMode(), light);
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_EQ(fontOf("fontSized").pixelSize(), 11);
    EXPECT_EQ(QFontInfo(fontOf("fontSized")).family(), QFontInfo(label).family());
    theme->setBrightnessModeIndex(2);
}

// The mouse wheel over a text box scrolls the page it sits on, as it does anywhere else.
TEST(BasicInputViews, TheWheelOverATextAreaScrollsItsPage) {
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    auto theme = std::make_shared<AppThemeService>(box);
    platform::Registry::instance().remove<AppThemeService>({}, true);
    platform::Registry::instance().put(theme);

    // Each position gets a fresh harness, so the page starts unscrolled and movement caused by one
    // position cannot pass for another's.
    for (const char *over : {"wheelAbove", "wheelField", "wheelBoxed"}) {
        test::QmlHarness h;
        ASSERT_NE(h.load(QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/widgets/qml/TextAreaWheelProbe.qml"), nullptr)
            << h.errors().join('\n').toStdString();
        ASSERT_TRUE(h.waitForFrames(2));
        auto *page = h.find<QQuickItem>("wheelPage");
        auto *target = h.find<QQuickItem>(over);
        // The wheel event goes to the window, so the item's centre has to be given in scene
        // coordinates.
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        for (int notch = 0; notch < 3; ++notch) {
            // An angle delta of 120 is one wheel notch in Qt, and a negative y turns towards the
            // end of the page, so contentY should grow.
            QWheelEvent wheel(at, h.window()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(h.window(), &wheel);
        }
        EXPECT_TRUE(test::waitUntil([&] { return page->property("contentY").toReal() > 0; })) << "over " << over;
    }
    {
        // A box whose lines overflow still scrolls them itself, then hands the wheel on.
        test::QmlHarness h;
        ASSERT_NE(h.load(QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/widgets/qml/TextAreaWheelProbe.qml"), nullptr)
            << h.errors().join('\n').toStdString();
        ASSERT_TRUE(h.waitForFrames(2));
        auto *page = h.find<QQuickItem>("wheelPage");
        // Gives the later check a known start: contentY above 300 then means that wheel turns
        // reached the page.
        page->setProperty("contentY", 300);
        ASSERT_TRUE(h.waitForFrames(2));
        auto *target = h.find<QQuickItem>("wheelLong");
        // The scrolling is done by the wrapper's content item, so contentY is read there and not
        // on the wrapper.
        auto *box = h.find<QQuickItem>("wheelLongBox")->property("contentItem").value<QQuickItem *>();
        ASSERT_TRUE(box);
        // Aims 20 below the text's top edge. The text is taller than its box, so its centre could
        // lie outside the visible part.
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, 20));
        QWheelEvent wheel(at, h.window()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(h.window(), &wheel);
        EXPECT_TRUE(test::waitUntil([&] { return box->property("contentY").toReal() > 0; }));
        // At the box's end the next turns move the page again.
        for (int notch = 0; notch < 6; ++notch) QCoreApplication::sendEvent(h.window(), &wheel);
        EXPECT_TRUE(test::waitUntil([&] { return page->property("contentY").toReal() > 300; }));
        // The box must rest at its own end, within one pixel: content 500 high in a box of 200
        // would stop at 300.
        EXPECT_NEAR(box->property("contentY").toReal(), box->property("contentHeight").toReal() - box->height(), 1);
    }
    platform::Registry::instance().remove<AppThemeService>({}, true);
}
