/*
 * Pins the exact integer results of the colour arithmetic, where a different rounding rule would
 * shift a channel by one. Colours go in and come out as 0xAARRGGBB, so each expected value can be
 * read channel by channel. withOpacity rounds, while blend and lerp drop the fraction.
 */
#include <gtest/gtest.h>

#include "common/color_math.h"

using qh::ColorMath;

namespace {
quint32 rgba(const QColor &c) { return c.rgba(); }
} // namespace

// 0.7 * 255 = 178.5 becomes 179 (0xB3), and 0.075 * 255 = 19.125 becomes 19 (0x13). An opacity
// above 1 is held at 255.
TEST(ColorMath, OpacityRoundsHalvesAwayFromZero) {
    const struct { double opacity; quint32 expected; } cases[] = {
        {0.7, 0xB3FFFFFF}, {0.1, 0x1AFFFFFF}, {0.5, 0x80FFFFFF}, {0.3, 0x4DFFFFFF},
        {0.075, 0x13FFFFFF}, {0.0, 0x00FFFFFF}, {1.0, 0xFFFFFFFF}, {1.4, 0xFFFFFFFF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rgba(ColorMath::withOpacity(ColorMath::argb(0xFFFFFFFF), c.opacity)), c.expected) << c.opacity;
}

// First case, green: (19 * 255 + 236 * 17) / 255 = 34.73, kept as 34 (0x22); rounding would give
// 0x23.
TEST(ColorMath, BlendOverOpaqueTruncatesEachChannel) {
    const struct { quint32 fg, bg, expected; } cases[] = {
        {0x13FFFFFF, 0xFF08111D, 0xFF1A222D},  // white at 0.075 over the ocean-blue night
        {0x4D000000, 0xFF170C12, 0xFF10080C},  // black at 0.3
        {0x00FF0000, 0xFF123456, 0xFF123456},  // fully transparent: the background
        {0xFF00FF00, 0xFF123456, 0xFF00FF00},  // opaque: the foreground
    };
    for (const auto &c : cases)
        EXPECT_EQ(rgba(ColorMath::blend(ColorMath::argb(c.fg), ColorMath::argb(c.bg))), c.expected)
            << std::hex << c.fg << " over " << c.bg;
}

TEST(ColorMath, BlendOverTranslucentKeepsCombinedAlpha) {
    // 50 % red over 50 % blue: alpha 128 + 127*127/255 = 191.
    const QColor out = ColorMath::blend(ColorMath::argb(0x80FF0000), ColorMath::argb(0x800000FF));
    EXPECT_EQ(out.alpha(), 191);
    EXPECT_GT(out.red(), out.blue());
}

// The fraction goes whichever way a channel moves: blue falls from 163 to 146.7 and gives 146
// (0x92), red rises from 8 to 22.82 and gives 22 (0x16).
TEST(ColorMath, LerpTruncatesTowardsTheStart) {
    EXPECT_EQ(rgba(ColorMath::lerp(ColorMath::argb(0xFF3874A3), ColorMath::argb(0xFF000000), 0.1)), 0xFF326892u);
    EXPECT_EQ(rgba(ColorMath::lerp(ColorMath::argb(0xFF08111D), ColorMath::argb(0xFFFFFFFF), 0.06)), 0xFF161F2Au);
    EXPECT_EQ(rgba(ColorMath::lerp(ColorMath::argb(0x00000000), ColorMath::argb(0xFFFFFFFF), 1.0)), 0xFFFFFFFFu);
}
