/*
 * Pins down the style values that ActivityButtons computes from a button kind, a height and a
 * palette, and the rules that choose a kind from a button's colours or from a role name. The tests
 * on styles share one light palette: expected colours are palette fields where the style must
 * follow the palette, and literals where it brings its own.
 */
#include <gtest/gtest.h>

#include "features/requests/activity_buttons.h"

using namespace qh;

namespace {

// The five colours differ from one another, so a style that took the wrong field would fail a
// comparison.
RequestPalette lightPalette() {
    RequestPalette p;
    p.light = true;
    p.accent = QColor(0x4A, 0x9B, 0xD9);
    p.accentInk = QColor(0x2F, 0x6F, 0xA8);
    p.danger = QColor(0xC0, 0x39, 0x2B);
    p.elevated = QColor(Qt::white);
    p.cardBorder = QColor(0xE3, 0xE5, 0xEA);
    return p;
}

TEST(ActivityButtonsTest, TheFourLooks) {
    const RequestPalette p = lightPalette();
    struct Row {
        ActivityButtonKind kind;
        QColor background, ink, border;
        double minWidth, padding;
    };
    // An invalid QColor in the border column stands for no border; the loop derives the expected
    // border width from it, 0 for invalid and 1 otherwise.
    const Row rows[] = {
        {ActivityButtonKind::primary, p.accent, Qt::white, QColor(), 64, 16},
        {ActivityButtonKind::secondary, p.elevated, QColor(0x1A, 0x1A, 0x2E), p.cardBorder, 64, 16},
        {ActivityButtonKind::text, Qt::transparent, p.accentInk, QColor(), 0, 8},
        {ActivityButtonKind::destructive, Qt::transparent, p.danger, QColor(), 0, 8},
    };
    for (const Row &row : rows) {
        const ActivityButtonStyle s = ActivityButtons::style(row.kind, 44, p);
        SCOPED_TRACE(toString(row.kind).toStdString());
        EXPECT_EQ(s.background, row.background);
        EXPECT_EQ(s.ink, row.ink);
        EXPECT_EQ(s.border, row.border);
        EXPECT_EQ(s.borderWidth, row.border.isValid() ? 1 : 0);
        EXPECT_EQ(s.minWidth, row.minWidth);
        EXPECT_EQ(s.horizontalPadding, row.padding);
        EXPECT_EQ(s.height, 44);
        EXPECT_EQ(s.radius, 12);
        EXPECT_EQ(s.fontWeight, 600);
        EXPECT_EQ(s.disabledOpacity, 0.5);
        EXPECT_EQ(s.focusBorder, p.accent);
        EXPECT_EQ(s.focusBorderWidth, 2);
        // rgb() ignores alpha, so the overlay's colour is checked here and its strength apart; the
        // tolerance absorbs the rounding of 0.08 to QColor's stored integer.
        EXPECT_EQ(s.overlay.rgb(), row.ink.rgb());
        EXPECT_NEAR(s.overlay.alphaF(), 0.08, 0.005);
    }
}

TEST(ActivityButtonsTest, TextSizeFollowsTheHeightAndDarkSecondaryInkIsWhite) {
    const RequestPalette p = lightPalette();
    EXPECT_EQ(ActivityButtons::style(ActivityButtonKind::primary, 36, p).fontPixelSize, 14);
    EXPECT_EQ(ActivityButtons::style(ActivityButtonKind::primary, 36, p).height, 36);
    // 43.9 still gets 14 while 44 gets 15, so the height is not rounded before the comparison.
    EXPECT_EQ(ActivityButtons::style(ActivityButtonKind::primary, 43.9, p).fontPixelSize, 14);
    EXPECT_EQ(ActivityButtons::style(ActivityButtonKind::primary, 44, p).fontPixelSize, 15);
    RequestPalette dark = p;
    // Only the flag changes, so the white ink must come from it and not from another colour of the
    // palette.
    dark.light = false;
    EXPECT_EQ(ActivityButtons::style(ActivityButtonKind::secondary, 44, dark).ink, QColor(Qt::white));
}

TEST(ActivityButtonsTest, KindsOfLooksAndRoles) {
    const QColor danger(0xC0, 0x39, 0x2B);
    EXPECT_EQ(ActivityButtons::shapeKind(true, QColor(Qt::red), danger, danger), ActivityButtonKind::primary);
    // The same danger colour is passed as in the destructive case below, yet the true first
    // argument decides before it.
    EXPECT_EQ(ActivityButtons::shapeKind(true, QColor(), danger, danger), ActivityButtonKind::secondary);
    EXPECT_EQ(ActivityButtons::shapeKind(false, QColor(), danger, danger), ActivityButtonKind::destructive);
    EXPECT_EQ(ActivityButtons::shapeKind(false, QColor(), QColor(Qt::black), danger), ActivityButtonKind::text);
    // The card passes only a height: the text look.
    EXPECT_EQ(ActivityButtons::shapeKind(false, QColor(), QColor(), danger), ActivityButtonKind::text);

    EXPECT_EQ(ActivityButtons::kindOfRole("primary"), ActivityButtonKind::primary);
    EXPECT_EQ(ActivityButtons::kindOfRole("decline"), ActivityButtonKind::secondary);
    EXPECT_EQ(ActivityButtons::kindOfRole("option"), ActivityButtonKind::secondary);
    EXPECT_EQ(ActivityButtons::kindOfRole("quiet"), ActivityButtonKind::text);
    EXPECT_EQ(toString(ActivityButtonKind::destructive), "ActivityButtonKind.destructive");
}

} // namespace
