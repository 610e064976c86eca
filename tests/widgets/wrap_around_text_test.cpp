/*
 * Checks how layout splits text between a head beside a floating box and a rest below it, and when
 * it stacks the two instead. Box and column widths are compared as exact numbers, the split by the
 * words that end up on each side.
 */
#include <gtest/gtest.h>
#include <limits>

#include "common/app_fonts.h"
#include "widgets/wrap_around_text.h"

using namespace qh;

namespace {
WrapAroundText::Params analysis(std::optional<int> maxLines = std::nullopt) {
    WrapAroundText::Params p;
    p.floatWidth = 190;
    p.minFloatCap = 128;
    p.gap = 12;
    p.maxLines = maxLines;
    return p;
}
QFont bodyFont() {
    // Loaded first so that Urbanist resolves; a substitute font could wrap at other places.
    AppFonts::loadApplicationFonts();
    QFont f(QStringLiteral("Urbanist"));
    f.setPixelSize(14);
    return f;
}
QString words(int n) {
    QStringList list;
    for (int i = 0; i < n; ++i) list << QStringLiteral("word%1").arg(i);
    return list.join(u' ');
}
} // namespace

TEST(WrapAroundText, FloatAndColumnWidths) {
    // The float takes 47% of the width, at most 190 and at least 128, and the column gets what is
    // left after the gap of 12: 300 gives 141 and 147, while 230 gives 108.1, raised to 128, and
    // leaves 90.
    const struct { double w, f, c; } cases[] = {{600, 190, 398}, {300, 141, 147}, {230, 128, 90}};
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(WrapAroundText::floatWidthFor(c.w, analysis()), c.f) << c.w;
        EXPECT_DOUBLE_EQ(WrapAroundText::columnWidthFor(c.w, analysis()), c.c) << c.w;
    }
    const auto narrow = WrapAroundText::layout(words(50), bodyFont(), 1.5, 230, analysis());
    EXPECT_TRUE(narrow.stacked);
    EXPECT_EQ(narrow.floatBoxWidth, 230);
    // Nine lines of 14 px text at line height 1.5, 21 px each, make 189.
    EXPECT_EQ(narrow.floatBoxHeight, 9 * 21);
    EXPECT_EQ(narrow.rest, words(50));
    EXPECT_TRUE(WrapAroundText::layout(words(5), bodyFont(), 1.5, std::numeric_limits<double>::infinity(), analysis()).stacked);
}

TEST(WrapAroundText, ShortTextStaysBesideTheFloat) {
    const auto l = WrapAroundText::layout(words(8), bodyFont(), 0, 600, analysis(3));
    EXPECT_FALSE(l.stacked);
    EXPECT_EQ(l.head, words(8));
    EXPECT_TRUE(l.rest.isEmpty());
    EXPECT_FALSE(l.truncated);
    EXPECT_EQ(l.floatBoxWidth, 190);
}

TEST(WrapAroundText, LongTextSplitsAfterTheNinthLine) {
    const QFont font = bodyFont();
    const QString text = words(400);
    const auto l = WrapAroundText::layout(text, font, 1.46, 600, analysis());
    ASSERT_FALSE(l.stacked);
    EXPECT_EQ(WrapAroundText::lineCount(l.head, font, l.columnWidth), 9);
    EXPECT_FALSE(l.rest.startsWith(u' '));
    EXPECT_EQ(l.head.trimmed() + u' ' + l.rest, text);  // nothing lost at the seam
    EXPECT_FALSE(l.truncated);  // no line limit

    // The head already fills nine of the ten lines, so the rest cannot fit; the limit sets
    // truncated but leaves rest uncut. 400 words cannot need 1000 lines, so the last case fits.
    const auto limited = WrapAroundText::layout(text, font, 1.46, 600, analysis(10));
    EXPECT_TRUE(limited.truncated);
    EXPECT_EQ(limited.rest, l.rest);
    const auto roomy = WrapAroundText::layout(text, font, 1.46, 600, analysis(1000));
    EXPECT_FALSE(roomy.truncated);
}

TEST(WrapAroundText, RestLosesLeadingSpacesAndTabsOnly) {
    EXPECT_EQ(WrapAroundText::stripLeadingBlanks(" \t \tnext\n line "), "next\n line ");
    EXPECT_EQ(WrapAroundText::stripLeadingBlanks("\nkept"), "\nkept");
}
