/*
 * Checks toasts and bottom bars, from their colour rules up to the drawn QML card. The palette
 * tests call plain functions; the others use a fixture that installs its own navigator and theme
 * service process-wide, call a show function and read back the message it left. Plain toasts land
 * in the navigator's snackbar, action toasts and bottom snackbars in its messenger, so a check has
 * to look at the right one of the two. Lifetimes run on a manual clock that the tests advance
 * themselves.
 */
#include <gtest/gtest.h>

#include <QQuickWindow>

#include <QQuickItem>

#include "common/color_math.h"
#include "platform/prefs/key_value_store.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"
#include "kit/controls/custom_toast.h"
#include "widgets/zq_toast.h"

using namespace qh;
using namespace std::chrono_literals;
using platform::Navigator;

namespace {

// Reads a colour from a property map as 0xAARRGGBB, so alpha is compared too. A missing key yields
// an invalid QColor, which reads as opaque black, 0xFF000000; no value expected through this
// helper is that one, so a lost property fails the check.
quint32 argb(const QVariant &v) { return v.value<QColor>().rgba(); }

// A navigator of its own as the process one, a manual clock and a theme service in the
// registry (dark unless a test switches it).
struct ToastFixture : ::testing::Test {
    platform::ScopedManualClock clock;
    platform::Registry registry;
    // nav is built on registry and theme on box, so each is declared after what it uses: members
    // are built in declaration order and destroyed in reverse.
    Navigator nav{registry};
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    std::shared_ptr<AppThemeService> theme = std::make_shared<AppThemeService>(box);

    ToastFixture() {
        Navigator::setInstance(&nav);
        // The theme goes into the process-wide registry, not the fixture's own one above, and any
        // entry already there is removed before this one is put in.
        platform::Registry::instance().remove<AppThemeService>({}, true);
        platform::Registry::instance().put(theme);
        setLight(false);
    }
    // The body runs before the members are destroyed, so the process-wide navigator pointer is
    // cleared while nav still exists, and the theme leaves the shared registry while box is still
    // alive.
    ~ToastFixture() override {
        Navigator::setInstance(nullptr);
        platform::Registry::instance().remove<AppThemeService>({}, true);
    }
    // Runs the mode change to its end and then handles queued events, so a toast shown next sees
    // the new brightness.
    void setLight(bool light) {
        test::runTask(theme->setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        test::drainEvents();
    }
    const platform::Message &shown() { return nav.snackbar().current(); }
};

} // namespace

TEST(ToastPalette, KindsByBrightnessWithTheirIcons) {
    struct Row { AppToastType type; bool light; quint32 bg, border, fg; char32_t icon; bool solid; };
    // Each kind has a dark and a light row: the three colours change with brightness, while the
    // icon and its solid flag stay the same.
    const Row rows[] = {
        {AppToastType::success, false, 0xFF11271C, 0xFF2ECC71, 0xFF7DFFB0, 0xF058, false},
        {AppToastType::success, true, 0xFFE8F6EC, 0xFF7BCF9D, 0xFF1E7D46, 0xF058, false},
        {AppToastType::error, false, 0xFF2A1214, 0xFFFF6B6B, 0xFFFFA6A6, 0xF057, false},
        {AppToastType::error, true, 0xFFFBEAEC, 0xFFF19797, 0xFFB84A55, 0xF057, false},
        {AppToastType::info, false, 0xFF101D2B, 0xFF5DADE2, 0xFF9ED0FF, 0xF05A, true},
        {AppToastType::info, true, 0xFFEAF4FF, 0xFF85BCE7, 0xFF2C6A9E, 0xF05A, true},
        {AppToastType::warning, false, 0xFF2A2010, 0xFFF5C26B, 0xFFFFD88A, 0xF071, true},
        {AppToastType::warning, true, 0xFFFFF5E5, 0xFFE8BE73, 0xFFAA7A1D, 0xF071, true},
    };
    for (const Row &r : rows) {
        const ToastPalette p = ToastPalette::forKind(r.type, r.light);
        SCOPED_TRACE(ToastPalette::kindName(r.type).toStdString() + (r.light ? " light" : " dark"));
        EXPECT_EQ(p.toastBackground.rgba(), r.bg);
        EXPECT_EQ(p.toastBorder.rgba(), r.border);
        EXPECT_EQ(p.toastForeground.rgba(), r.fg);
        EXPECT_EQ(ToastPalette::iconCodePoint(r.type), r.icon);
        EXPECT_EQ(ToastPalette::iconIsSolid(r.type), r.solid);
    }
}

TEST(ToastPalette, ColoursDerivedFromTheBackgroundsBrightness) {
    struct Row { quint32 bg; quint32 text, message, border; };
    // A background counts as light once (L + 0.05)² passes 0.15, which is at L of about 0.34.
    // 0xFF11271C has L ≈ 0.017, giving about 0.004, so it gets white text, white at alpha 0xE0
    // (about 88%) for the message and a faint white border. Light backgrounds get opaque dark text
    // and a faint black border.
    const Row rows[] = {
        {0xFF11271C, 0xFFFFFFFF, 0xE0FFFFFF, 0x24FFFFFF},
        {0xFFFFF5E5, 0xFF18222E, 0xFF405061, 0x14000000},
        {0xFF000000, 0xFFFFFFFF, 0xE0FFFFFF, 0x24FFFFFF},
        // Mid grey 0x808080: L ≈ 0.216, (L + 0.05)² ≈ 0.071, still dark by this estimate.
        {0xFF808080, 0xFFFFFFFF, 0xE0FFFFFF, 0x24FFFFFF},
        // L ≈ 0.34 puts (L + 0.05)² just past 0.15: light.
        {0xFFA0A0A0, 0xFF18222E, 0xFF405061, 0x14000000},
    };
    for (const Row &r : rows) {
        const QColor bg = ColorMath::argb(r.bg);
        SCOPED_TRACE(bg.name().toStdString());
        EXPECT_EQ(ToastPalette::textColorForBackground(bg).rgba(), r.text);
        EXPECT_EQ(ToastPalette::messageColorForBackground(bg).rgba(), r.message);
        EXPECT_EQ(ToastPalette::borderColorForBackground(bg).rgba(), r.border);
    }
}

TEST(ToastPalette, LooksLikeErrorOnlyForClearlyRedColours) {
    EXPECT_TRUE(ToastPalette::looksLikeError(ColorMath::argb(0xFFE53935)));
    EXPECT_TRUE(ToastPalette::looksLikeError(ColorMath::argb(0xFFFF9800))) << "orange: red 1.0, green about 0.6";
    EXPECT_FALSE(ToastPalette::looksLikeError(ColorMath::argb(0xFF4CAF50)));
    EXPECT_FALSE(ToastPalette::looksLikeError(std::nullopt));
    // 0x99 is 153, and 153 / 255 is exactly 0.6, so this grey and the colour below sit right on
    // the red limit and pin the comparison as strict.
    EXPECT_FALSE(ToastPalette::looksLikeError(ColorMath::argb(0xFF999999)));
    EXPECT_FALSE(ToastPalette::looksLikeError(ColorMath::argb(0xFF993D3D))) << "red 0.6 is not above 0.6";
}

TEST_F(ToastFixture, EachToastShowsItsKindForItsTime) {
    // Wrapping each call in a function hides the differing signatures: the warning toast takes an
    // extra first argument, null here.
    struct Row { const char *name; std::function<void(const QString &)> show; QString kind; std::chrono::milliseconds time; };
    const Row rows[] = {
        {"success", [](const QString &m) { showSuccessToast(m); }, "success", 3s},
        {"error", [](const QString &m) { showErrorToast(m); }, "error", 3s},
        {"info", [](const QString &m) { showInfoToast(m); }, "info", 3s},
        {"warning", [](const QString &m) { showWarningToast(nullptr, m); }, "warning", 3s},
        {"copied", [](const QString &m) { showCopiedToast(m); }, "success", 1500ms},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        r.show(QStringLiteral("  Saved  "));
        ASSERT_TRUE(nav.snackbar().showing());
        EXPECT_EQ(shown().kind, r.kind);
        EXPECT_EQ(shown().text, "Saved") << "the message is trimmed";
        EXPECT_EQ(shown().style.value("bottomInset").toDouble(), 96);
        EXPECT_FALSE(nav.messenger().showing()) << "toasts go to the overlay above the navigator";
        // Checks both sides of the deadline: a 3 s toast is still up at 2999 ms and gone at 3000
        // ms, the copied one at 1499 and 1500 ms. This also leaves the snackbar empty for the next
        // row.
        clock->advance(r.time - 1ms);
        EXPECT_TRUE(nav.snackbar().showing());
        clock->advance(1ms);
        EXPECT_FALSE(nav.snackbar().showing());
    }
}

TEST_F(ToastFixture, BlankMessagesShowNothingAndANewToastReplacesTheOld) {
    showErrorToast(QStringLiteral("   \n "));
    EXPECT_FALSE(nav.snackbar().showing());

    showErrorToast(QStringLiteral("first"));
    clock->advance(2s);
    showInfoToast(QStringLiteral("second"));
    EXPECT_EQ(shown().text, "second");
    // At 4 s in total the first toast's 3 s are over, but the second, shown at 2 s, has had only 2
    // s and runs until 5 s. A timer left from the first must not close it.
    clock->advance(2s);
    EXPECT_TRUE(nav.snackbar().showing()) << "the replacement runs its own 3 s";
    clock->advance(1s);
    EXPECT_FALSE(nav.snackbar().showing()) << "nothing queued behind it";
}

TEST_F(ToastFixture, CardPropertiesFollowTheBrightness) {
    showWarningToast(nullptr, QStringLiteral("Careful"));
    EXPECT_EQ(argb(shown().properties.value("background")), 0xFF2A2010u);
    // White is what textColorForBackground gives for this dark background; the warning palette's
    // own foreground, 0xFFFFD88A, is not used for the text.
    EXPECT_EQ(argb(shown().properties.value("textColor")), 0xFFFFFFFFu);
    EXPECT_EQ(argb(shown().properties.value("shadowColor")), 0x40000000u);
    EXPECT_EQ(shown().properties.value("glyph").toString(), QString(QChar(0xF071)));

    setLight(true);
    showWarningToast(nullptr, QStringLiteral("Careful"));
    EXPECT_EQ(argb(shown().properties.value("background")), 0xFFFFF5E5u);
    EXPECT_EQ(argb(shown().properties.value("textColor")), 0xFF18222Eu);
    EXPECT_EQ(argb(shown().properties.value("shadowColor")), 0x1F000000u);
}

TEST_F(ToastFixture, ActionToastUsesTheMessengerAndHidesBeforeTheAction) {
    // Starts false, so the test fails both when the action never runs and when it runs with the
    // bar still up. It is read right after triggerAction, so the action must have run before that
    // call returns.
    bool hiddenWhenRun = false;
    showActionToast(QStringLiteral("Undo"), QStringLiteral("Deleted"), [&] { hiddenWhenRun = !nav.messenger().showing(); });
    EXPECT_FALSE(nav.snackbar().showing()) << "never the registry's snackbar";
    ASSERT_TRUE(nav.messenger().showing());
    EXPECT_EQ(nav.messenger().current().kind, "info");
    EXPECT_EQ(nav.messenger().current().style.value("bottomInset").toDouble(), 140);
    EXPECT_EQ(nav.messenger().current().style.value("horizontalMargin").toDouble(), 16);
    nav.messenger().triggerAction();
    EXPECT_TRUE(hiddenWhenRun);

    showActionToast(QStringLiteral("Undo"), QStringLiteral("Deleted"), [] {});
    clock->advance(5s - 1ms);
    EXPECT_TRUE(nav.messenger().showing());
    clock->advance(1ms);
    EXPECT_FALSE(nav.messenger().showing()) << "leaves after 5 s although it has an action";

    showActionToast(QStringLiteral("Undo"), QStringLiteral("Deleted"), [] {}, 2s);
    clock->advance(2s);
    EXPECT_FALSE(nav.messenger().showing());
}

TEST_F(ToastFixture, ZqToastPicksErrorOrInfoFromTheColour) {
    struct Row { std::optional<QColor> colour; QString kind; };
    const Row rows[] = {
        {ColorMath::argb(0xFFE53935), "error"},
        {ColorMath::argb(0xFFFF9800), "error"},
        {ColorMath::argb(0xFF4CAF50), "info"},
        {std::nullopt, "info"},
    };
    for (const Row &r : rows) {
        EXPECT_TRUE(test::runTask(ZqToast::show(QStringLiteral("Hi"), r.colour)));
        EXPECT_EQ(shown().kind, r.kind);
    }
}

TEST_F(ToastFixture, BottomSnackbarWaitsForTheFrameAndTakesItsColoursFromTheBackground) {
    showBottomSnackbar(QStringLiteral("Body"), QStringLiteral("Title"), ColorMath::argb(0xFF11271C));
    EXPECT_FALSE(nav.messenger().showing()) << "shown only after the current frame";
    test::drainEvents();
    ASSERT_TRUE(nav.messenger().showing());
    const QVariantMap p = nav.messenger().current().properties;
    EXPECT_EQ(argb(p.value("titleColor")), 0xFFFFFFFFu);
    EXPECT_EQ(argb(p.value("messageColor")), 0xE0FFFFFFu);
    EXPECT_EQ(argb(p.value("borderColor")), 0x24FFFFFFu);

    showBottomSnackbar(QStringLiteral("Body"), QStringLiteral("Title"), ColorMath::argb(0xFFFFF5E5), 2s);
    test::drainEvents();
    const QVariantMap q = nav.messenger().current().properties;
    EXPECT_EQ(argb(q.value("titleColor")), 0xFF18222Eu);
    EXPECT_EQ(argb(q.value("messageColor")), 0xFF405061u);
    EXPECT_EQ(argb(q.value("borderColor")), 0x14000000u);
    clock->advance(2s);
    EXPECT_FALSE(nav.messenger().showing());

    // With no colour given, the background falls back to the info palette, in its dark form
    // because the fixture starts dark.
    showBottomSnackbar(QStringLiteral("Body"), QStringLiteral("Title"));
    test::drainEvents();
    EXPECT_EQ(argb(nav.messenger().current().properties.value("background")), 0xFF101D2Bu) << "info palette";
}

TEST_F(ToastFixture, RootViewDrawsTheToastCardAndItsActionHidesIt) {
    test::QmlHarness h;
    ASSERT_NE(h.load("Main.qml"), nullptr) << h.errors().join('\n').toStdString();
    bool ran = false;
    showActionToast(QStringLiteral("Undo"),
                    QStringLiteral("A long message that goes on and on so that it needs more than three lines "
                                   "in a card of four hundred and twenty pixels, with words to spare, and then "
                                   "some more words, and more again, until the ellipsis must cut it short."),
                    [&] { ran = true; });
    // The item exists only once QML has reacted to the message, and its line count is settled only
    // after layout, hence the wait for the item and then for two frames.
    ASSERT_TRUE(test::waitUntil([&] { return h.find<QQuickItem>("toastMessage") != nullptr; }));
    ASSERT_TRUE(h.waitForFrames(2));
    auto *message = h.find<QQuickItem>("toastMessage");
    EXPECT_EQ(message->property("lineCount").toInt(), 3);
    EXPECT_TRUE(message->property("truncated").toBool());
    EXPECT_EQ(h.find<QQuickItem>("toastCard")->width(), 420);
    auto *bar = h.find<QQuickItem>("messengerBar");
    EXPECT_EQ(bar->property("bottomInset").toDouble(), 140);

    // Invokes the card's actionTapped by name instead of clicking, so the button's position does
    // not matter. The action may arrive through the event loop, so ran is polled.
    QMetaObject::invokeMethod(h.find<QObject>("toastCard"), "actionTapped");
    EXPECT_TRUE(test::waitUntil([&] { return ran; }));
    EXPECT_FALSE(nav.messenger().showing());
}
