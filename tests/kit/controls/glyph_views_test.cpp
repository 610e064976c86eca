/*
 * Loads the glyph controls' QML in a test harness and checks the properties they expose, and for
 * the SVG glyphs also that ink reaches the window. The fixture builds a theme service over an
 * in-memory store and puts it in the process-wide registry, so this has to happen before a page is
 * loaded. Expected SVG texts come from the C++ functions that make them, while logo colours, icons
 * and sizes are literals.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "common/app_fonts.h"
#include "platform/prefs/key_value_store.h"
#include "platform/registry/registry.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"
#include "kit/controls/editor_glyph.h"
#include "kit/controls/zq_nav_glyph.h"

using namespace qh;

namespace {
// The service is built on box, so box has to stay declared above theme. The destructor's body runs
// before the members are destroyed, so the registry entry goes while both still exist.
struct GlyphViewFixture : ::testing::Test {
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    std::shared_ptr<AppThemeService> theme = std::make_shared<AppThemeService>(box);
    GlyphViewFixture() {
        AppFonts::loadApplicationFonts();
        // Any entry of this type left from before is removed first, so that the one found
        // afterwards is this fixture's service.
        platform::Registry::instance().remove<AppThemeService>({}, true);
        platform::Registry::instance().put(theme);
        set(true, AppColorTheme::oceanBlue);
    }
    ~GlyphViewFixture() override { platform::Registry::instance().remove<AppThemeService>({}, true); }
    void set(bool light, AppColorTheme colors) {
        // Both setters are tasks and are run to their end here. The events they leave are then
        // drained, so that a page loaded next starts under the new theme.
        test::runTask(theme->setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        test::runTask(theme->setColorTheme(colors));
        test::drainEvents();
    }
    // The darkest pixel's colour of a grab (the glyph on a transparent or white window).
    static int inkPixels(const QImage &image) {
        // Counts the pixels with a grey value below 200. The glyph colour #0B1220 has grey 17 and
        // counts, white has 255 and does not. qGray ignores alpha, so the count relies on a light
        // backdrop.
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 200) ++n;
        return n;
    }
};
} // namespace

TEST_F(GlyphViewFixture, EditorGlyphDrawsTableKeysAndAnEmptyBoxOtherwise) {
    const struct { const char *key; bool surface; } cases[] = {{" Board ", true}, {"studio", true}, {"chat", false}};
    for (const auto &c : cases) {
        test::QmlHarness h;
        QObject *glyph = h.load("EditorGlyph.qml", {{"surface", c.key}, {"size", 30}, {"color", QColor("#0B1220")}});
        ASSERT_NE(glyph, nullptr) << h.errors().join('\n').toStdString();
        EXPECT_EQ(glyph->property("isEditorSurface").toBool(), c.surface) << c.key;
        auto *paint = h.find<QQuickItem>("editorGlyphPaint");
        // A key without a drawing gives no value, which becomes the empty text expected of the
        // page.
        EXPECT_EQ(paint->property("svg").toString(), EditorGlyph::svgFor(c.key).value_or(QString())) << c.key;
        EXPECT_EQ(paint->size(), QSizeF(30, 30));
        EXPECT_EQ(inkPixels(h.grab()) > 20, c.surface) << c.key;
    }
}

TEST_F(GlyphViewFixture, NavGlyphWritesItsStrokeWidth) {
    test::QmlHarness h;
    QObject *glyph = h.load("ZqNavGlyph.qml", {{"glyph", "lotus"}, {"size", 24}, {"color", QColor("#000000")}, {"strokeWidth", 2}});
    ASSERT_NE(glyph, nullptr) << h.errors().join('\n').toStdString();
    EXPECT_EQ(h.find<QQuickItem>("zqNavGlyphPaint")->property("svg").toString(), *ZqNavGlyph::svgFor("lotus", 2));
    EXPECT_GT(inkPixels(h.grab()), 20);
    // The change is made on the loaded page, so its binding has to run again. The capital makes it
    // a different key, and the drawing disappears.
    glyph->setProperty("glyph", "Lotus");
    EXPECT_EQ(h.find<QQuickItem>("zqNavGlyphPaint")->property("svg").toString(), "");
}

TEST_F(GlyphViewFixture, PlatformLogoTakesItsIconColourAndDimming) {
    // The colour is written as 0xAARRGGBB: 0xB3FFFFFF is white at 179 of 255, about 70 % opaque. A
    // fallback row has no icon text, and its colour depends on the colour theme.
    struct Row { const char *platform; bool light; AppColorTheme theme; QString text; QRgb color; bool fallback; };
    const Row rows[] = {
        {"  YouTube ", true, AppColorTheme::oceanBlue, QString(QChar(0xF167)), 0xFFFF0000, false},
        {"yt", false, AppColorTheme::oceanBlue, QString(QChar(0xF167)), 0xFFFF0000, false},
        {"x", false, AppColorTheme::oceanBlue, QString(QChar(0xE61B)), 0xFFFFFFFF, false},
        {"Threads", true, AppColorTheme::oceanBlue, QString(QChar(0xE618)), 0xFF1A1A2E, false},
        {"mastodon", true, AppColorTheme::oceanBlue, QString(QChar(0xF0AC)), 0xFF6B6B6B, false},
        {"mastodon", false, AppColorTheme::oceanBlue, QString(QChar(0xF0AC)), 0xB3FFFFFF, false},
        {"quarnhold", true, AppColorTheme::rosePink, QString(), 0xFFD4789C, true},
        {"quarnhold", false, AppColorTheme::warmAmber, QString(), 0xFFD4944A, true},
    };
    for (const Row &r : rows) {
        set(r.light, r.theme);
        test::QmlHarness h;
        QObject *logo = h.load("PlatformLogo.qml", {{"platform", r.platform}});
        ASSERT_NE(logo, nullptr) << h.errors().join('\n').toStdString();
        EXPECT_EQ(logo->property("logoColor").value<QColor>().rgba(), r.color) << r.platform;
        auto *icon = h.find<QQuickItem>("platformLogoIcon");
        auto *circle = h.find<QQuickItem>("platformLogoFallback");
        EXPECT_EQ(icon->isVisible(), !r.fallback) << r.platform;
        EXPECT_EQ(circle->isVisible(), r.fallback) << r.platform;
        if (!r.fallback) {
            EXPECT_EQ(icon->property("text").toString(), r.text) << r.platform;
            // No size is passed, so 18 is the page's own. 18 * 0.92 is 16.56, and the tolerance of
            // 0.6 accepts 16 as well as 17.
            EXPECT_NEAR(icon->property("font").value<QFont>().pixelSize(), 18 * 0.92, 0.6);  // whole pixels
        } else {
            EXPECT_DOUBLE_EQ(circle->width(), 18 * 0.7);
        }
        EXPECT_DOUBLE_EQ(qobject_cast<QQuickItem *>(logo)->opacity(), 1.0);
        logo->setProperty("dimmed", true);
        EXPECT_DOUBLE_EQ(qobject_cast<QQuickItem *>(logo)->opacity(), 0.4);
        // Asked last, so that errors raised by the dimming are caught as well.
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    }
}
