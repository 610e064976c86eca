/*
 * Exercises AppThemeService over a key-value store and a forced platform brightness: loading and
 * saving the two choices, the notifications, and the colours derived from theme plus brightness.
 * The fixture owns the store, so a second service built in the same test finds what the first one
 * saved, which is how a restart is imitated. The setters and init() are tasks and have to be
 * finished through test::runTask, while the palette redraw is queued and shows up only after
 * test::drainEvents.
 */
#include <gtest/gtest.h>

#include "common/color_math.h"
#include "platform/prefs/key_value_store.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/platform_brightness.h"

using namespace qh;
using platform::prefs::KeyValueStore;

namespace {

// Packs a colour as 0xAARRGGBB. Comparing these integers checks alpha together with the channels
// and ignores the colour spec and the 16-bit precision that QColor's own == takes into account.
quint32 rgba(const QColor &c) { return c.rgba(); }

// Counts emissions of a signal (QtTest is not linked).
struct Count {
    int n = 0;
    // The lambda captures this, so a counter must stay at its address and must not be outlived by
    // emissions of the service. Sender and context are the same object, so a signal emitted on its
    // thread is counted before the emit returns.
    template <typename Signal>
    Count(AppThemeService *s, Signal signal) { QObject::connect(s, signal, s, [this] { ++n; }); }
    int count() const { return n; }
    void clear() { n = 0; }
};

struct ThemeFixture : ::testing::Test {
    KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    // The override is static and would outlast the test that set it. Clearing it here also covers
    // a test that stops early at a failed ASSERT, so a forced dark brightness cannot leak into the
    // next test's system mode.
    ~ThemeFixture() override { PlatformBrightness::setOverride(std::nullopt); }

    // Waits for init() to finish and expects it to hand back the service itself, so the caller can
    // ask for the stored choices straight away.
    std::unique_ptr<AppThemeService> loaded() {
        auto service = std::make_unique<AppThemeService>(box);
        EXPECT_EQ(test::runTask(service->init()), service.get());
        return service;
    }
    // Drains the events after both setters, so a redraw they queued has already fired. A Count
    // attached to the returned service therefore starts without a late paletteChanged from this
    // setup.
    std::unique_ptr<AppThemeService> with(AppColorTheme theme, AppBrightnessMode mode) {
        auto service = loaded();
        test::runTask(service->setColorTheme(theme));
        test::runTask(service->setBrightnessMode(mode));
        test::drainEvents();
        return service;
    }
};

} // namespace

TEST_F(ThemeFixture, LoadsStoredChoicesAndFallsBackOnBadValues) {
    struct Case {
        const char *name;
        std::function<void(KeyValueStore &)> fill;
        AppColorTheme theme;
        AppBrightnessMode mode;
    };
    // A number out of range resets only its own key: theme 3 falls back to oceanBlue while the
    // mode 0 beside it still loads as dark. A value of the wrong type drops both: text under the
    // mode also discards the valid theme 1.
    const Case cases[] = {
        {"empty box", [](KeyValueStore &) {}, AppColorTheme::oceanBlue, AppBrightnessMode::system},
        {"2 and 1",
         [](KeyValueStore &b) { b.setInt("app_color_theme", 2); b.setInt("app_brightness_mode", 1); },
         AppColorTheme::warmAmber, AppBrightnessMode::light},
        {"theme out of range",
         [](KeyValueStore &b) { b.setInt("app_color_theme", 3); b.setInt("app_brightness_mode", 0); },
         AppColorTheme::oceanBlue, AppBrightnessMode::dark},
        {"negative mode",
         [](KeyValueStore &b) { b.setInt("app_color_theme", 1); b.setInt("app_brightness_mode", -1); },
         AppColorTheme::rosePink, AppBrightnessMode::system},
        {"text under the mode resets both",
         [](KeyValueStore &b) { b.setInt("app_color_theme", 1); b.setString("app_brightness_mode", "light"); },
         AppColorTheme::oceanBlue, AppBrightnessMode::system},
        {"double under the theme resets both",
         [](KeyValueStore &b) { b.setDouble("app_color_theme", 1.0); b.setInt("app_brightness_mode", 1); },
         AppColorTheme::oceanBlue, AppBrightnessMode::system},
    };
    for (const Case &c : cases) {
        // All cases share the fixture's box, so it is emptied first; otherwise a key that a case
        // leaves unset would keep the previous case's value.
        box.clear();
        c.fill(box);
        auto service = loaded();
        EXPECT_EQ(service->colorTheme(), c.theme) << c.name;
        EXPECT_EQ(service->brightnessMode(), c.mode) << c.name;
    }
}

TEST_F(ThemeFixture, ChoicesAreStoredAsIndicesAndSurviveARestart) {
    {
        // This service is destroyed at the end of the block, so the checks below can draw only on
        // what reached the box.
        auto service = loaded();
        test::runTask(service->setColorTheme(AppColorTheme::rosePink));
        test::runTask(service->setBrightnessMode(AppBrightnessMode::dark));
    }
    // The raw numbers are checked as well as the reload because they are the storage format.
    // Reordering the enumerators would still survive a round trip here, yet would turn a user's
    // saved 1 into another theme.
    EXPECT_EQ(box.getInt("app_color_theme"), 1);
    EXPECT_EQ(box.getInt("app_brightness_mode"), 0);
    auto again = loaded();
    EXPECT_EQ(again->colorTheme(), AppColorTheme::rosePink);
    EXPECT_EQ(again->brightnessMode(), AppBrightnessMode::dark);
}

TEST_F(ThemeFixture, SystemModeFollowsThePlatform) {
    PlatformBrightness::setOverride(Brightness::dark);
    auto service = loaded();
    EXPECT_EQ(service->effectiveBrightness(), Brightness::dark);
    EXPECT_EQ(service->themeMode(), ThemeMode::system);
    EXPECT_EQ(rgba(service->textPrimary()), 0xFFFFFFFFu);
    // Only the override changes here, without a call to onPlatformBrightnessChanged(). The getters
    // must still flip on the same service, so a brightness cached at load time would fail.
    PlatformBrightness::setOverride(Brightness::light);
    EXPECT_TRUE(service->isLightMode());
    EXPECT_EQ(rgba(service->textPrimary()), 0xFF1A1A2Eu);
}

TEST_F(ThemeFixture, PlatformChangeRedrawsOnlyInSystemMode) {
    auto service = with(AppColorTheme::oceanBlue, AppBrightnessMode::light);
    Count redraws(service.get(), &AppThemeService::paletteChanged);
    Count modes(service.get(), &AppThemeService::brightnessModeChanged);
    // With a fixed light mode the platform's brightness has no effect on the palette, so neither
    // signal may fire, even after the queue is drained.
    service->onPlatformBrightnessChanged();
    test::drainEvents();
    EXPECT_EQ(redraws.count(), 0);
    EXPECT_EQ(modes.count(), 0);

    test::runTask(service->setBrightnessMode(AppBrightnessMode::system));
    test::drainEvents();
    // Whatever the switch to system mode emitted is drained first and then cleared. In the other
    // order, its queued redraw would arrive later and be counted as the platform's.
    redraws.clear();
    modes.clear();
    PlatformBrightness::setOverride(Brightness::dark);
    service->onPlatformBrightnessChanged();
    EXPECT_EQ(modes.count(), 1);  // re-notified although the mode did not change
    // The overlay style has to be up to date at once, while the palette redraw is still waiting in
    // the queue.
    EXPECT_EQ(service->systemUiOverlayStyle().systemNavigationBarColor, QColor(Qt::black));
    EXPECT_EQ(redraws.count(), 0);  // deferred to the end of the frame
    test::drainEvents();
    EXPECT_EQ(redraws.count(), 1);
}

TEST_F(ThemeFixture, ColourThemeChangeNotifiesItsObserversThenRedrawsOnce) {
    auto service = loaded();
    Count themes(service.get(), &AppThemeService::colorThemeChanged);
    Count redraws(service.get(), &AppThemeService::paletteChanged);
    test::runTask(service->setColorTheme(AppColorTheme::warmAmber));
    // Theme observers have been told by the time the setter's task ends, whereas paletteChanged
    // waits for the event loop and then arrives once.
    EXPECT_EQ(themes.count(), 1);
    EXPECT_EQ(redraws.count(), 0);
    test::drainEvents();
    EXPECT_EQ(redraws.count(), 1);

    test::runTask(service->setBrightnessMode(AppBrightnessMode::light));
    const auto style = service->systemUiOverlayStyle();
    EXPECT_EQ(rgba(style.systemNavigationBarColor), 0xFFFAF7F3u);  // warm amber's light scaffold
    // The icons contrast with what lies behind them, so a light theme asks for dark ones. The
    // status bar itself is fully transparent, with alpha 0.
    EXPECT_EQ(style.statusBarIconBrightness, Brightness::dark);
    EXPECT_EQ(style.statusBarColor.alpha(), 0);
}

TEST_F(ThemeFixture, ColourGettersAnswerForThemeAndBrightness) {
    using G = QColor (AppThemeService::*)() const;
    struct Row { const char *name; G getter; AppColorTheme theme; AppBrightnessMode mode; quint32 expected; };
    const auto O = AppColorTheme::oceanBlue, R = AppColorTheme::rosePink, A = AppColorTheme::warmAmber;
    const auto L = AppBrightnessMode::light, D = AppBrightnessMode::dark;
    // The top byte of each expected value is alpha. dividerColor is the same grey 9E9E9E in both
    // modes, at 0x33 (51 of 255, 20%) in light and 0x1A (26 of 255, about 10%) in dark, so a
    // mix-up of modes fails even where the hue is shared.
    const Row rows[] = {
        {"sheetBackground", &AppThemeService::sheetBackground, R, D, 0xFF1A0F14},
        {"feedDividerColor", &AppThemeService::feedDividerColor, R, D, 0xFF2A1520},
        {"accentInk dark", &AppThemeService::accentInk, R, D, 0xFFD4789C},
        {"switchActiveColor dark", &AppThemeService::switchActiveColor, R, D, 0xFFBA68C8},
        {"switchActiveColor light", &AppThemeService::switchActiveColor, R, L, 0xFFD4789C},
        {"accentInk light", &AppThemeService::accentInk, O, L, 0xFF326892},
        {"accentInk light rose", &AppThemeService::accentInk, R, L, 0xFF8F5169},
        {"accentInk light amber", &AppThemeService::accentInk, A, L, 0xFF855D2E},
        {"cardColor dark", &AppThemeService::cardColor, O, D, 0xFF1A222D},
        {"cardColor dark rose", &AppThemeService::cardColor, R, D, 0xFF281E23},
        {"cardColor dark amber", &AppThemeService::cardColor, A, D, 0xFF26211A},
        {"cardColor light", &AppThemeService::cardColor, A, L, 0xFFFFFFFF},
        {"cardColorElevated dark", &AppThemeService::cardColorElevated, O, D, 0xFF242C36},
        {"cardColorElevated light", &AppThemeService::cardColorElevated, O, L, 0xFFF7F9FC},
        {"solidBackgroundColor light", &AppThemeService::solidBackgroundColor, A, L, 0xFFFBF5EE},
        {"solidBackgroundColor dark", &AppThemeService::solidBackgroundColor, A, D, 0xFF151008},
        {"scaffoldBackground light", &AppThemeService::scaffoldBackground, R, L, 0xFFFCF5F7},
        {"scaffoldBackground dark", &AppThemeService::scaffoldBackground, R, D, 0xFF170C12},
        {"cardBorderColor light", &AppThemeService::cardBorderColor, O, L, 0x12000000},
        {"cardBorderColor dark", &AppThemeService::cardBorderColor, O, D, 0x17FFFFFF},
        {"dividerColor light", &AppThemeService::dividerColor, O, L, 0x339E9E9E},
        {"dividerColor dark", &AppThemeService::dividerColor, O, D, 0x1A9E9E9E},
        {"feedDividerColor light", &AppThemeService::feedDividerColor, O, L, 0x269E9E9E},
        {"textSecondary dark", &AppThemeService::textSecondary, O, D, 0xB3FFFFFF},
        {"textHint light", &AppThemeService::textHint, O, L, 0xFF78787F},
        {"mutedIconColor dark", &AppThemeService::mutedIconColor, O, D, 0xFF71767B},
        {"dangerColor dark", &AppThemeService::dangerColor, O, D, 0xFFF87171},
        {"warningColor light", &AppThemeService::warningColor, O, L, 0xFF9A6700},
        {"inputBackground light", &AppThemeService::inputBackground, O, L, 0x0F9E9E9E},
        {"appBarOverlay light", &AppThemeService::appBarOverlay, O, L, 0xD9FFFFFF},
        {"appBarOverlay dark", &AppThemeService::appBarOverlay, O, D, 0x66000000},
        {"switchInactiveTrack dark", &AppThemeService::switchInactiveTrack, O, D, 0xFF424242},
        {"tabUnselectedLabelColor dark", &AppThemeService::tabUnselectedLabelColor, O, D, 0x73FFFFFF},
        {"tabBarIndicator light", &AppThemeService::tabBarIndicator, A, L, 0x26D4944A},
        {"tabBarIndicator dark", &AppThemeService::tabBarIndicator, A, D, 0x2EFFFFFF},
        {"tabBarBackground dark", &AppThemeService::tabBarBackground, A, D, 0x14FFFFFF},
        {"glassBorderColor light", &AppThemeService::glassBorderColor, A, L, 0x339E9E9E},
    };
    for (const Row &r : rows) {
        // The box still holds the previous row's choices, but with() sets both theme and mode, so
        // the rows do not depend on their order.
        auto service = with(r.theme, r.mode);
        // unique_ptr has no ->* operator, hence get(). The inner parentheses are needed because a
        // call binds tighter than ->*.
        EXPECT_EQ(rgba((service.get()->*r.getter)()), r.expected) << r.name;
    }
}

TEST_F(ThemeFixture, ListsAndShadowsFollowTheBrightness) {
    auto light = with(AppColorTheme::oceanBlue, AppBrightnessMode::light);
    // An ASSERT, because the lines below index the first entry, which must not happen on an empty
    // list.
    ASSERT_EQ(light->cardShadow().size(), 1);
    EXPECT_EQ(rgba(light->cardShadow()[0].color), 0x0D0B1B33u);
    EXPECT_EQ(light->cardShadow()[0].offset, QPointF(0, 2));
    EXPECT_EQ(light->cardShadow()[0].blurRadius, 10);
    EXPECT_EQ(rgba(light->glassGradientColors()[0]), 0xB3FFFFFFu);
    EXPECT_EQ(rgba(light->glassShadow().color), 0x0F000000u);
    // The wash keeps the given red, green and blue and replaces only alpha: C0392B comes back with
    // 0x1A in light mode, while dark mode below uses the stronger 0x29.
    EXPECT_EQ(rgba(light->semanticWash(QColor(0xC0, 0x39, 0x2B))), 0x1AC0392Bu);

    // This stores dark in the box that both services share; the checks on the light service are
    // all done by now.
    auto dark = with(AppColorTheme::oceanBlue, AppBrightnessMode::dark);
    // Dark cards have no shadow entry at all rather than a transparent one, so a caller must not
    // assume that index 0 exists.
    EXPECT_TRUE(dark->cardShadow().isEmpty());
    EXPECT_EQ(rgba(dark->glassShadow().color), 0x40000000u);
    EXPECT_EQ(rgba(dark->textShimmer()[1]), 0xFFE5E7EBu);
    EXPECT_EQ(rgba(dark->semanticWash(QColor(0xF8, 0x71, 0x71))), 0x29F87171u);
}

TEST_F(ThemeFixture, GradientEntriesAndBackground) {
    const ThemeGradientConfig amber = ThemeGradientConfig::fromTheme(AppColorTheme::warmAmber);
    const QLinearGradient g = amber.gradient();
    // The end points are corners of a unit square, from top left to bottom right, not pixel
    // positions.
    EXPECT_EQ(g.start(), QPointF(0, 0));
    EXPECT_EQ(g.finalStop(), QPointF(1, 1));
    ASSERT_EQ(g.stops().size(), 3);
    EXPECT_EQ(g.stops()[0], QGradientStop(0.0, ColorMath::argb(0xFF151008)));
    EXPECT_EQ(g.stops()[1], QGradientStop(0.5, ColorMath::argb(0xFF1E180F)));
    EXPECT_EQ(g.stops()[2], QGradientStop(1.0, ColorMath::argb(0xFF151008)));
    EXPECT_EQ(amber.themeName, "Warm Amber");
    EXPECT_EQ(ThemeGradientConfig::fromTheme(AppColorTheme::rosePink).themeName, "Duzi Pink");
    // 7 matches none of the enumerators; such a value gets the ocean blue entry instead of
    // failing.
    EXPECT_EQ(ThemeGradientConfig::fromTheme(AppColorTheme(7)).themeName, "Ocean Blue");

    auto light = with(AppColorTheme::rosePink, AppBrightnessMode::light);
    // In light mode the two calls differ: backgroundConfig() follows the brightness and gives the
    // pale middle colour, while currentConfig() still gives the dark one.
    EXPECT_EQ(rgba(light->backgroundConfig().middleColor), 0xFFF5DFEAu);
    EXPECT_EQ(rgba(light->currentConfig().middleColor), 0xFF22121Bu);
    // The start and end of each entry are that theme's solid background.
    for (auto theme : {AppColorTheme::oceanBlue, AppColorTheme::rosePink, AppColorTheme::warmAmber}) {
        auto s = with(theme, AppBrightnessMode::dark);
        EXPECT_EQ(s->backgroundConfig().startColor, s->solidBackgroundColor());
        // No drainEvents is needed before the next check, since the getters answer from the new
        // mode without waiting for the queued redraw.
        test::runTask(s->setBrightnessMode(AppBrightnessMode::light));
        EXPECT_EQ(s->backgroundConfig().endColor, s->solidBackgroundColor());
    }
}

TEST_F(ThemeFixture, ThemeDataOfEachBrightness) {
    auto service = with(AppColorTheme::oceanBlue, AppBrightnessMode::light);
    // Both sets come from one service that is in light mode, so darkThemeData() has to build its
    // colours for dark regardless of the current mode.
    const AppThemeData light = service->lightThemeData();
    const AppThemeData dark = service->darkThemeData();
    EXPECT_EQ(light.fontFamily, "Urbanist");
    EXPECT_EQ(rgba(light.scaffoldBackgroundColor), 0xFFF5F8FCu);
    EXPECT_EQ(rgba(dark.scaffoldBackgroundColor), 0xFF08111Du);
    EXPECT_EQ(rgba(light.colorScheme.onPrimary), 0xFFFFFFFFu);
    EXPECT_EQ(rgba(dark.colorScheme.onPrimary), 0xFF000000u);
    EXPECT_EQ(rgba(dark.colorScheme.error), 0xFFCF6679u);
    EXPECT_EQ(rgba(dark.colorScheme.surface), 0xFF161F2Au);
    EXPECT_EQ(rgba(dark.colorScheme.background), 0xFF121212u);
    EXPECT_EQ(dark.snackBarTheme.backgroundColor, dark.colorScheme.surface);
    // The snack bar reuses one blue, 4A9BD9, at different strengths: 0xD9 (85%) for the dark
    // action text, and 0x59 (35%) in light or 0x8C (55%) in dark for the border.
    EXPECT_EQ(rgba(dark.snackBarTheme.actionTextColor), 0xD94A9BD9u);
    EXPECT_EQ(rgba(light.snackBarTheme.shape.sideColor), 0x594A9BD9u);
    EXPECT_EQ(rgba(dark.snackBarTheme.shape.sideColor), 0x8C4A9BD9u);
    EXPECT_EQ(light.snackBarTheme.elevation, 4);
    EXPECT_EQ(dark.snackBarTheme.elevation, 10);
    EXPECT_EQ(light.snackBarTheme.shape.radius, 14);
    EXPECT_EQ(light.appBarSystemOverlayStyle.statusBarIconBrightness, Brightness::dark);
    EXPECT_EQ(dark.appBarSystemOverlayStyle.statusBarIconBrightness, Brightness::light);
}
