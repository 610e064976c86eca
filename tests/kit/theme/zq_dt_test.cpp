/*
 * Checks the desktop theme: colours for each accent and brightness, text styles, the overrides
 * laid over the app's theme, the design size, scrollbars and the mono font. The fixture holds a
 * theme service over an in-memory store, and tests set theme and brightness on it before reading
 * the tokens. The token objects read the service when asked, so one object can be used across many
 * settings. Expected colours are written as 0xAARRGGBB, with the alpha first.
 */
#include <gtest/gtest.h>
#include "common/color_math.h"
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>
#include "common/app_fonts.h"

#include "kit/theme/zq_breakpoints.h"
#include "kit/theme/zq_desktop_scroll_behaviour.h"
#include "kit/theme/zq_dt.h"
#include "platform/prefs/key_value_store.h"
#include "platform/registry/registry.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"

using namespace qh;

namespace {

// QColor's own comparison also looks at the colour spec and at 16-bit channels; the packed value
// compares just the 8-bit channels that the tables list.
quint32 rgba(const QColor &c) { return c.rgba(); }

struct TokensFixture : ::testing::Test {
    // Kept in memory, so no setting carries over from one test to the next. It stands before
    // service, which is built over it and must be destroyed first.
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    AppThemeService service{box};
    // Both setters are tasks and are run to their end. The events are drained afterwards so that
    // notifications still waiting in the queue arrive before a test reads colours or counts
    // signals.
    void set(AppColorTheme theme, AppBrightnessMode mode) {
        test::runTask(service.setColorTheme(theme));
        test::runTask(service.setBrightnessMode(mode));
        test::drainEvents();
    }
};

} // namespace

TEST_F(TokensFixture, ColourTokensPerThemeAndBrightness) {
    using G = QColor (ZqDtColors::*)() const;
    // The token is a pointer to a getter, so one loop can read a different colour for each row
    // after setting that row's theme and brightness.
    struct Row { const char *name; G token; AppColorTheme theme; AppBrightnessMode mode; quint32 expected; };
    const auto O = AppColorTheme::oceanBlue, R = AppColorTheme::rosePink, A = AppColorTheme::warmAmber;
    const auto L = AppBrightnessMode::light, D = AppBrightnessMode::dark;
    // Tints keep the accent's RGB and change only the alpha: rose's accent is D4789C, and its
    // selected colour in the dark is the same at 0x26, 38 of 255 or about 15 %. Borders are thin
    // white in the dark and thin black in the light. The dark backgrounds also vary with the
    // accent, as contentBg shows for rose and ocean.
    const Row rows[] = {
        {"accent", &ZqDtColors::accent, R, D, 0xFFD4789C},
        {"selected", &ZqDtColors::selected, R, D, 0x26D4789C},
        {"onAccent", &ZqDtColors::onAccent, R, D, 0xFF06121C},
        {"windowBg", &ZqDtColors::windowBg, R, D, 0xFF170C12},
        {"contentBg dark", &ZqDtColors::contentBg, R, D, 0xFF1D1218},
        {"panelBg dark", &ZqDtColors::panelBg, R, D, 0xFF241A20},
        {"railBg dark", &ZqDtColors::railBg, R, D, 0xFF10080C},
        {"elevatedBg dark", &ZqDtColors::elevatedBg, R, D, 0xFF271D22},
        {"inputBg dark", &ZqDtColors::inputBg, R, D, 0xFF160E12},
        {"contentBg dark ocean", &ZqDtColors::contentBg, O, D, 0xFF0E1723},
        {"railBg dark amber", &ZqDtColors::railBg, A, D, 0xFF0E0B05},
        {"border dark", &ZqDtColors::border, O, D, 0x12FFFFFF},
        {"borderStrong dark", &ZqDtColors::borderStrong, O, D, 0x21FFFFFF},
        {"pressed dark", &ZqDtColors::pressed, O, D, 0x1AFFFFFF},
        {"accentSubtle dark", &ZqDtColors::accentSubtle, O, D, 0x294A9BD9},
        {"focusRing", &ZqDtColors::focusRing, A, D, 0xA6D4944A},
        {"textTertiary dark", &ZqDtColors::textTertiary, A, D, 0xFF6B7684},
        {"contentBg light", &ZqDtColors::contentBg, A, L, 0xFFFFFFFF},
        {"elevatedBg light", &ZqDtColors::elevatedBg, R, L, 0xFFFFFFFF},
        {"border light", &ZqDtColors::border, O, L, 0x14000000},
        {"borderStrong light", &ZqDtColors::borderStrong, O, L, 0x24000000},
        {"panelBg light", &ZqDtColors::panelBg, O, L, 0xFFF9F9F9},
        {"railBg light", &ZqDtColors::railBg, O, L, 0xFFE5EBF2},
        {"inputBg light", &ZqDtColors::inputBg, R, L, 0xFFF5F5F5},
        {"selected light", &ZqDtColors::selected, O, L, 0x1C4A9BD9},
        {"hover light", &ZqDtColors::hover, O, L, 0x0D000000},
        {"textPrimary light", &ZqDtColors::textPrimary, O, L, 0xFF10151C},
        {"textSecondary light", &ZqDtColors::textSecondary, O, L, 0xFF5A6472},
    };
    // One object serves all rows, so it must follow the service and keep no colour from an earlier
    // row.
    ZqDtColors colors(&service);
    for (const Row &r : rows) {
        set(r.theme, r.mode);
        EXPECT_EQ(rgba((colors.*r.token)()), r.expected) << r.name;
    }
    set(O, D);
    // Asserted because the lines below index into the list. The first shadow's alpha, 0x66, is 102
    // of 255, or 40 % black.
    ASSERT_EQ(colors.floatShadow().size(), 2);
    EXPECT_EQ(rgba(colors.floatShadow()[0].color), 0x66000000u);
    EXPECT_EQ(colors.floatShadow()[0].blurRadius, 28);
    set(O, L);
    EXPECT_EQ(colors.floatShadow()[1].offset, QPointF(0, 1));
}

// A filled button's label is readable on every accent, light or dark (white on #4A9BD9 is 3:1).
TEST_F(TokensFixture, AFilledButtonsLabelReachesFourAndAHalfToOne) {
    ZqDtColors colors(&service);
    for (const AppColorTheme theme : {AppColorTheme::oceanBlue, AppColorTheme::rosePink, AppColorTheme::warmAmber})
        for (const AppBrightnessMode mode : {AppBrightnessMode::light, AppBrightnessMode::dark}) {
            set(theme, mode);
            const double ratio = ColorMath::contrastRatio(colors.accentFill(), colors.onAccentFill());
            EXPECT_GE(ratio, 4.5) << int(theme) << "/" << int(mode);
            EXPECT_LT(ratio, 5.0) << "deepened no further than needed";
            // The label stays white in both brightness modes; it is the fill that gives way.
            EXPECT_EQ(colors.onAccentFill(), ColorMath::white());
        }
    EXPECT_NEAR(ColorMath::contrastRatio(ColorMath::argb(0xFF4A9BD9), ColorMath::white()), 3.0, 0.05);
    // The account page's own tints too, and a dark one is left as it is.
    for (const QRgb tint : {0xFF4A9BD9u, 0xFF00A6C7u})
        EXPECT_GE(ColorMath::contrastRatio(ZqDtColors::fillUnderWhite(ColorMath::argb(tint)), ColorMath::white()), 4.5) << tint;
    EXPECT_EQ(ZqDtColors::fillUnderWhite(ColorMath::argb(0xFF1E3A5F)), ColorMath::argb(0xFF1E3A5F));
    // Pins the measure itself: the ratio is (lighter + 0.05) / (darker + 0.05), so white on black
    // is 1.05 / 0.05 = 21, the highest possible.
    EXPECT_DOUBLE_EQ(ColorMath::contrastRatio(ColorMath::black(), ColorMath::white()), 21.0);
}

TEST_F(TokensFixture, TokenObjectsFollowTheServiceWithoutStateAndNotifyOnRedraw) {
    ZqDtColors colors(&service);
    ZqDtText text(&service);
    int notified = 0;
    QObject::connect(&colors, &ZqDtColors::changed, [&] { ++notified; });
    set(AppColorTheme::oceanBlue, AppBrightnessMode::light);
    EXPECT_EQ(rgba(text.body().color), 0xFF10151Cu);
    // Cleared so that only the next change is counted. It alters both the theme and the
    // brightness, and each of the two setters brings one notification.
    notified = 0;
    set(AppColorTheme::warmAmber, AppBrightnessMode::dark);
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(rgba(colors.accent()), 0xFFD4944Au);
    EXPECT_EQ(rgba(text.body().color), 0xFFEDF1F6u);
    EXPECT_EQ(rgba(text.caption().color), 0xFF6B7684u);
}

TEST_F(TokensFixture, TextStylesUseTheSystemFontWithFallbacks) {
    ZqDtText text(&service);
    struct Row { const char *name; ThemeTextStyle style; qreal size; int weight; qreal spacing; qreal height; };
    // The columns after the style are pixel size, weight, letter spacing and line height, the last
    // as a multiple of the size.
    const Row rows[] = {
        {"display", text.display(), 22, 700, -0.3, 1.25},  {"title", text.title(), 15, 600, -0.1, 1.33},
        {"body", text.body(), 13, 400, 0, 1.46},           {"bodyStrong", text.bodyStrong(), 13, 600, 0, 1.46},
        {"label", text.label(), 12, 500, 0, 1.34},         {"caption", text.caption(), 11, 400, 0, 1.3},
        {"overline", text.overline(), 10, 700, 0.9, 1.2},  {"mono", text.mono(), 11.5, 500, 0, 1.2},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.style.size, r.size) << r.name;
        EXPECT_EQ(r.style.weight, r.weight) << r.name;
        EXPECT_DOUBLE_EQ(r.style.letterSpacing, r.spacing) << r.name;
        EXPECT_DOUBLE_EQ(r.style.height, r.height) << r.name;
        // The name is a plain char pointer, so it goes through std::string to compare the text and
        // not the address.
        EXPECT_EQ(r.style.tabularFigures, std::string(r.name) == "mono") << r.name;
        // Holds for mono too: that style uses the same families as the others and differs by its
        // figures of equal width, not by a fixed-pitch font.
        EXPECT_EQ(r.style.font().families(),
                  QStringList({".AppleSystemUIFont", "Segoe UI", "Inter", "Helvetica Neue", "Urbanist"}));
    }
    EXPECT_EQ(text.title().font().pixelSize(), 15);
    // QFont takes pixel sizes only as whole numbers, so 11.5 is set in points instead: at 96
    // pixels and 72 points to the inch, 11.5 × 0.75 = 8.625. Whole sizes such as the title's 15
    // stay in pixels.
    EXPECT_DOUBLE_EQ(text.mono().font().pointSizeF(), 11.5 * 0.75);
    // In steps of 1/64, -0.3 becomes -19/64, about -0.297, so one step of tolerance is enough.
    EXPECT_NEAR(text.display().font().letterSpacing(), -0.3, 1.0 / 64);  // QFont keeps 26.6 fixed point
    set(AppColorTheme::oceanBlue, AppBrightnessMode::light);
    EXPECT_EQ(rgba(text.label().color), 0xFF5A6472u);
    EXPECT_EQ(rgba(text.overline().color), 0xFF8A94A2u);
}

TEST_F(TokensFixture, DesktopOverridesChangeOnlyTheirFields) {
    set(AppColorTheme::rosePink, AppBrightnessMode::dark);
    ZqDtColors colors(&service);
    ZqDtText text(&service);
    // Kept unchanged beside the result, because the last part of the test compares against it.
    const AppThemeData base = service.darkThemeData();
    const AppThemeData d = ZqDt::applyDesktopOverrides(base, colors, text);

    ASSERT_TRUE(d.tooltipTheme);
    EXPECT_EQ(d.tooltipTheme->waitDurationMs, 500);
    EXPECT_EQ(d.tooltipTheme->verticalOffset, 20);
    EXPECT_EQ(d.tooltipTheme->textStyle.size, 11);
    EXPECT_EQ(d.tooltipTheme->textStyle.color, colors.textPrimary());
    EXPECT_EQ(d.tooltipTheme->shape.radius, 6);
    EXPECT_EQ(d.tooltipTheme->color, colors.elevatedBg());
    EXPECT_EQ(d.popupMenuTheme->shape, (ThemeShape{8, false, 1, colors.borderStrong()}));
    EXPECT_EQ(d.dropdownMenuTheme->textStyle, text.body());
    EXPECT_EQ(d.dialogTheme->shape.radius, 12);
    // With an alpha of zero no tint is laid over the dialog, whatever the other channels hold.
    EXPECT_EQ(d.dialogTheme->surfaceTintColor.alpha(), 0);
    EXPECT_EQ(d.cardTheme.color, colors.panelBg());
    EXPECT_EQ(d.bottomSheetTheme.maxWidth, 640);
    EXPECT_TRUE(d.bottomSheetTheme.shape->topOnly);
    EXPECT_FALSE(d.inkSplash);
    EXPECT_EQ(d.hoverColor, colors.hover());
    EXPECT_EQ(d.textThemeFamily, ".AppleSystemUIFont");

    // Everything else is the base's.
    AppThemeData rest = d;
    // Each field the overrides may change is put back to the base's value, and then the whole
    // theme is compared. A difference in some other field fails the test, so a new override has to
    // be added to this list as well.
    rest.textThemeFamily = base.textThemeFamily;
    rest.textThemeFamilyFallback = base.textThemeFamilyFallback;
    rest.tooltipTheme = base.tooltipTheme;
    rest.popupMenuTheme = base.popupMenuTheme;
    rest.menuTheme = base.menuTheme;
    rest.dropdownMenuTheme = base.dropdownMenuTheme;
    rest.dialogTheme = base.dialogTheme;
    rest.cardTheme = base.cardTheme;
    rest.bottomSheetTheme = base.bottomSheetTheme;
    rest.inkSplash = base.inkSplash;
    rest.highlightColor = base.highlightColor;
    rest.hoverColor = base.hoverColor;
    EXPECT_EQ(rest, base);
}

TEST(ZqDt, WrapsTheRegistrysThemeService) {
    platform::prefs::KeyValueStore box(QStringLiteral(":memory:"), QStringLiteral("[test-box]"));
    auto service = std::make_shared<AppThemeService>(box);
    // ZqDt::colors() below is given no service and has to find this one through the registry;
    // amber's accent shows that it did.
    platform::Registry::instance().put(service, platform::PutOptions{.permanent = true});
    test::runTask(service->setColorTheme(AppColorTheme::warmAmber));
    EXPECT_EQ(rgba(ZqDt::colors().accent()), 0xFFD4944Au);
    EXPECT_EQ(&AppThemeService::fromRegistry(), service.get());
    // The registry is process-wide and would otherwise keep the service after the local store it
    // is built over is gone.
    platform::Registry::instance().remove<AppThemeService>({}, true);
}

TEST(ZqBreakpoints, DesignSizeIsTheWindowUnlessDegenerate) {
    // If either side is zero or negative, both are replaced by 375 × 825: a window of 1200 × -1
    // does not keep its 1200.
    const struct { qreal w, h; QSizeF expected; } cases[] = {
        {0, 700, {375, 825}}, {1200, -1, {375, 825}}, {1280, 800, {1280, 800}}, {-5, -5, {375, 825}}};
    for (const auto &c : cases) EXPECT_EQ(ZqBreakpoints::designSizeFor(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST_F(TokensFixture, ScrollbarOnlyForVerticalScrollables) {
    set(AppColorTheme::oceanBlue, AppBrightnessMode::light);
    ZqDtColors colors(&service);
    // A horizontal scrollable gets no scrollbar description at all, so callers have to test the
    // result before using it.
    EXPECT_FALSE(ZqDesktopScrollBehaviour::scrollbarFor(Qt::Horizontal, colors));
    const auto bar = ZqDesktopScrollBehaviour::scrollbarFor(Qt::Vertical, colors);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->thickness, 7);
    EXPECT_EQ(bar->radius, 4);
    EXPECT_FALSE(bar->thumbAlwaysVisible);
    // The same grey as the light overline text, at alpha 0x59: 89 of 255, or about 35 %.
    EXPECT_EQ(rgba(bar->color), 0x598A94A2u);
    EXPECT_EQ(ZqDesktopScrollBehaviour::dragDevices().size(), 4);
}

// A path in the mono family reads as typed: with the colour emoji font preferred as the app
// does, every glyph of it comes from one fixed-pitch font, not its digits from the emoji font
// (which the generic "monospace" resolves to here).
TEST(AppFontsMono, APathIsDrawnInOneFixedPitchFace) {
    // Both calls come before the font is made, so that its glyphs are chosen under the app's own
    // font preferences.
    AppFonts::loadApplicationFonts();
    AppFonts::preferColourEmoji();
    QFont font(AppThemeService::monoFamily());
    font.setPixelSize(12);
    // Shapes the text without a window. The sample mixes letters, digits and punctuation, since
    // fallback picks a font per character. The line has to be created between beginLayout and
    // endLayout, or there would be no glyph runs to read.
    QTextLayout layout(QStringLiteral("~/notes-2026.txt"), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QSet<QString> families;
    // Each glyph run uses a single font, so the set holds the fonts really drawn with after
    // fallback, not the ones asked for.
    for (const QGlyphRun &run : layout.glyphRuns()) families << run.rawFont().familyName();
    // Asserted because the next line takes the first element, which an empty set does not have.
    ASSERT_EQ(families.size(), 1) << QStringList(families.values()).join(", ").toStdString();
    const QString family = *families.begin();
    EXPECT_FALSE(family.contains("Emoji", Qt::CaseInsensitive)) << family.toStdString();
    EXPECT_TRUE(QFontDatabase::isFixedPitch(family)) << family.toStdString();
}
