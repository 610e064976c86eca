/*
 * Checks how glass cards turn loosely typed QML values into corners, insets and colours, and that
 * the QML cards apply them. The first tests call GlassCardStyle's static functions directly. The
 * others load cards through the harness with a theme service registered by the fixture, then
 * compare item properties with what that service reports. Values the host sets come first, and the
 * theme or a plain default fills in for those left out.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "platform/prefs/key_value_store.h"
#include "platform/registry/registry.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"
#include "widgets/glass/glass_card_style.h"

using namespace qh;
using Corners = GlassCardStyle::Corners;
using Insets = GlassCardStyle::Insets;

TEST(GlassCardStyle, BorderRadiusOverridesRadiusAndPaddingDefaultsToNone) {
    const QVariantMap journal{{"topLeft", 0}, {"topRight", 0}, {"bottomRight", 24}, {"bottomLeft", 24}};
    // An unset QML property arrives as an invalid QVariant and a QML null as a nullptr one, and
    // both leave the plain radius in force. A number applies to all four corners. A map replaces
    // the radius entirely, so a corner it does not name is 0 and not 20.
    const struct { double radius; QVariant borderRadius; Corners expected; } corners[] = {
        {20, QVariant(), {20, 20, 20, 20}},
        {20, QVariant::fromValue(nullptr), {20, 20, 20, 20}},
        {20, journal, {0, 0, 24, 24}},
        {20, QVariantMap{{"topLeft", 8}}, {8, 0, 0, 0}},
        {20, 12, {12, 12, 12, 12}},
    };
    for (const auto &c : corners) EXPECT_EQ(GlassCardStyle::corners(c.radius, c.borderRadius), c.expected);

    // The insets are in the order left, top, right, bottom. A map may name the sides or the two
    // axes: horizontal 12 and vertical 8 become 12, 8, 12, 8.
    const struct { QVariant padding; Insets expected; } insets[] = {
        {QVariant(), {0, 0, 0, 0}},
        {16, {16, 16, 16, 16}},
        {QVariantMap{{"horizontal", 12}, {"vertical", 8}}, {12, 8, 12, 8}},
        {QVariantMap{{"left", 1}, {"top", 2}, {"right", 3}, {"bottom", 4}}, {1, 2, 3, 4}},
    };
    for (const auto &c : insets) EXPECT_EQ(GlassCardStyle::insets(c.padding), c.expected);
}

TEST(GlassCardStyle, SectionCardFallsBackToTheThemesCardAndDividerColours) {
    const QColor card(0x11, 0x22, 0x33), divider(0x44, 0x55, 0x66), accent(0xD4, 0x78, 0x9C);
    EXPECT_EQ(GlassCardStyle::sectionFill(QVariant(), card), card);
    EXPECT_EQ(GlassCardStyle::sectionBorder(QVariant(), divider), divider);
    EXPECT_EQ(GlassCardStyle::sectionFill(QVariant::fromValue(accent), card), accent);
    // A colour may also come as text, as QML hosts often write it. "#d4789c" parses to the same
    // red, green and blue as accent.
    EXPECT_EQ(GlassCardStyle::sectionBorder(QVariant(QStringLiteral("#d4789c")), divider), accent);
}

namespace {
struct GlassViewFixture : ::testing::Test {
    // The store is kept in memory, so no setting outlives a test. It must stay declared above
    // theme, which is built from it and destroyed before it.
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    std::shared_ptr<AppThemeService> theme = std::make_shared<AppThemeService>(box);
    GlassViewFixture() {
        // Any theme service already registered is removed first, so the cards find this one. Light
        // mode is then set explicitly, which gives every test the same start.
        platform::Registry::instance().remove<AppThemeService>({}, true);
        platform::Registry::instance().put(theme);
        setLight(true);
    }
    ~GlassViewFixture() override { platform::Registry::instance().remove<AppThemeService>({}, true); }
    // Runs the mode change to its end, then drains the queue so that bindings have seen the new
    // theme before a test reads a colour.
    void setLight(bool light) {
        test::runTask(theme->setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        test::drainEvents();
    }
};
} // namespace

TEST_F(GlassViewFixture, CardTakesItsCornersAndPaddingAndFollowsTheTheme) {
    test::QmlHarness h;
    QObject *card = h.load("GlassCard.qml", {{"width", 200}, {"height", 120}, {"radius", 20}});
    ASSERT_NE(card, nullptr) << h.errors().join('\n').toStdString();
    auto *body = h.find<QQuickItem>("glassCardBody");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->position(), QPointF(0, 0));  // no padding: flush with the clip
    EXPECT_EQ(body->size(), QSizeF(200, 120));
    EXPECT_EQ(card->property("corners").toMap().value("bottomLeft").toDouble(), 20);

    // The card still has its radius of 20, and borderRadius has to win over it after loading as
    // well as at creation.
    card->setProperty("borderRadius", QVariantMap{{"topLeft", 0}, {"topRight", 0}, {"bottomRight", 24}, {"bottomLeft", 24}});
    card->setProperty("padding", 16);
    const QVariantMap corners = card->property("corners").toMap();
    EXPECT_EQ(corners.value("topLeft").toDouble(), 0);
    EXPECT_EQ(corners.value("bottomRight").toDouble(), 24);
    EXPECT_EQ(body->position(), QPointF(16, 16));
    // The padding is taken off both sides: 200 − 2 × 16 = 168 and 120 − 2 × 16 = 88.
    EXPECT_EQ(body->size(), QSizeF(168, 88));

    auto *decoration = h.find<QQuickItem>("glassCardDecoration");
    EXPECT_EQ(decoration->property("corners").toMap().value("bottomRight").toDouble(), 24);
    EXPECT_EQ(decoration->property("stroke").value<QColor>(), theme->glassBorderColor());
    setLight(false);
    // The expected colour is read from the theme again after the switch, so a stroke that had
    // merely copied the light value at load would not match a differing dark one.
    EXPECT_EQ(decoration->property("stroke").value<QColor>(), theme->glassBorderColor());
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST_F(GlassViewFixture, PostDetailSectionUsesTheSheetsColoursOrTheThemes) {
    test::QmlHarness h;
    QObject *plain = h.load("PostDetailGlassCard.qml", {{"width", 240}});
    ASSERT_NE(plain, nullptr) << h.errors().join('\n').toStdString();
    auto *box = h.find<QQuickItem>("postDetailGlassCardBox");
    EXPECT_EQ(box->property("color").value<QColor>(), theme->cardColor());
    // A rectangle's border is an object of its own, so its colour is read in two steps.
    EXPECT_EQ(box->property("border").value<QObject *>()->property("color").value<QColor>(), theme->dividerColor());
    EXPECT_EQ(box->property("radius").toDouble(), 14);
    EXPECT_EQ(h.find<QQuickItem>("postDetailGlassCardBody")->position(), QPointF(14, 14));

    // Setting a colour on the loaded card replaces the theme's, with no reload needed.
    plain->setProperty("color", QColor("#202a3a"));
    plain->setProperty("borderColor", QColor("#ff6b6b"));
    EXPECT_EQ(box->property("color").value<QColor>(), QColor("#202a3a"));
    EXPECT_EQ(box->property("border").value<QObject *>()->property("color").value<QColor>(), QColor("#ff6b6b"));
}

// The glass on a page frosts what the page names as its backdrop, unless a card names its own.
TEST_F(GlassViewFixture, CardsBlurThePagesBackdropUnlessTheyNameOne) {
    test::QmlHarness h;
    ASSERT_NE(h.load(QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/widgets/qml/GlassOnPage.qml"), nullptr)
        << h.errors().join('\n').toStdString();
    QObject *background = h.findObject("pageBackground");
    QObject *other = h.findObject("otherBackground");
    // The backdrops are compared as object pointers, so an item that only looks the same would not
    // pass.
    EXPECT_EQ(h.findObject("nestedCard")->property("shownBackdrop").value<QObject *>(), background);
    EXPECT_EQ(h.findObject("ownBackdropCard")->property("shownBackdrop").value<QObject *>(), other);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}
