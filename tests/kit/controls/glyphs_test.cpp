/*
 * Checks the C++ functions behind the glyphs without a window or a page: key to SVG text, icon
 * size to stroke width, SVG text to tinted image, and platform name to icon and colour. Some
 * documents are compared as exact text, so a new attribute order or number format fails here even
 * if the drawing looks the same. The rendering test takes its input from the same functions and
 * looks at the pixels.
 */
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include "kit/controls/editor_glyph.h"
#include "kit/controls/glyph_svg.h"
#include "kit/controls/platform_logo.h"
#include "kit/controls/zq_icon.h"
#include "kit/controls/zq_nav_glyph.h"

using namespace qh;

TEST(EditorGlyph, KeysAreTrimmedAndLowerCased) {
    // The last entry shows that the whole key has to match, not just its beginning. The empty and
    // the null string both count as a key without a drawing.
    const struct { QString key; bool surface; } cases[] = {
        {" Board ", true}, {"VIDEO", true}, {"studio", true}, {"music", true}, {"image", true},
        {"chat", false},   {"", false},     {QString(), false}, {"boards", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EditorGlyph::isEditorSurface(c.key), c.surface) << c.key.toStdString();
        EXPECT_EQ(EditorGlyph::svgFor(c.key).has_value(), c.surface) << c.key.toStdString();
    }
    // Two keys share one document. The unequal pair below proves that this is not simply one
    // drawing for every key.
    EXPECT_EQ(EditorGlyph::svgFor("video"), EditorGlyph::svgFor("studio"));
    EXPECT_NE(EditorGlyph::svgFor("video"), EditorGlyph::svgFor("image"));
}

TEST(EditorGlyph, DocumentTextIsExact) {
    EXPECT_EQ(*EditorGlyph::svgFor("music"),
              R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
              R"(stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round">)"
              R"(<path d="M9 18V5l12-2v13"/><circle cx="6" cy="18" r="3"/><circle cx="18" cy="16" r="3"/></svg>)");
    // The width is written with one decimal even when it is whole: 2 becomes 2.0.
    EXPECT_TRUE(ZqNavGlyph::svgFor("lotus", 2)->contains(R"(stroke="currentColor" stroke-width="2.0" )"));
    EXPECT_TRUE(ZqNavGlyph::svgFor("lotus", 1.5)->contains(R"(stroke-width="1.5")"));
    EXPECT_FALSE(ZqNavGlyph::svgFor("Lotus", 2));  // navigation keys are not normalised
    // Here the caller passes the inner markup and the function wraps it. The stroke is white
    // rather than currentColor, and size 20 falls in the middle step, 1.75.
    EXPECT_EQ(ZqIcon::svgFor("<path d=\"M1 1h2\"/>", 20),
              R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#FFFFFF" )"
              R"(stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round"><path d="M1 1h2"/></svg>)");
}

TEST(ZqIcon, StrokeThinsAsTheIconGrows) {
    // The pairs sit on both sides of the steps: 15 still has the widest stroke, 28 already has the
    // thinnest.
    const struct { double size, width; } cases[] = {{10, 1.9}, {15, 1.9}, {15.5, 1.75}, {27.9, 1.75}, {28, 1.6}, {40, 1.6}};
    for (const auto &c : cases) EXPECT_EQ(ZqIcon::strokeWidthFor(c.size), c.width) << c.size;
}

TEST(GlyphSvg, EveryDocumentParsesAndDrawsInTheTint) {
    QList<QString> docs;
    for (const char *key : {"board", "video", "music", "image"}) docs << *EditorGlyph::svgFor(key);
    docs << *ZqNavGlyph::svgFor("lotus", 2);
    docs << ZqIcon::svgFor(R"(<path d="M12 5v14"/><path d="M5 12h14"/>)", 15);
    const QColor tint(0x0B, 0x12, 0x20);
    for (const QString &svg : docs) {
        ASSERT_TRUE(QSvgRenderer(svg.toUtf8()).isValid()) << svg.toStdString();
        // 24 logical pixels at a ratio of 2 give an image of 48 x 48.
        const QImage image = GlyphSvg::render(svg, 24, tint, 2);
        ASSERT_EQ(image.size(), QSize(48, 48));
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor px = image.pixelColor(x, y);
                if (px.alpha() == 0) continue;
                ++drawn;
                // Pixels at the edge of a stroke are partly transparent, and their colour may
                // shift by rounding, so only the opaque ones must equal the tint exactly.
                if (px.alpha() == 255) {
                    ASSERT_EQ(px.rgb(), tint.rgb()) << svg.toStdString();
                }
            }
        // The lower bound is 2304 / 20, in whole numbers 115 pixels, which a blank or nearly blank
        // image misses.
        EXPECT_GT(drawn, 48 * 48 / 20) << svg.toStdString();
        EXPECT_LT(drawn, 48 * 48) << svg.toStdString();  // strokes, not a filled square
    }
    // Markup that does not parse gives a null image, not an empty picture of the asked size.
    EXPECT_TRUE(GlyphSvg::render("<svg", 24, tint).isNull());
}

TEST(PlatformLogo, IconsAndColoursByName) {
    const auto D = Brightness::dark, L = Brightness::light;
    const auto O = AppColorTheme::oceanBlue;
    const struct { const char *name; char32_t icon; Brightness b; AppColorTheme t; quint32 color; } cases[] = {
        {"YouTube", 0xF167, L, O, 0xFFFF0000},     {"  yt ", 0xF167, D, O, 0xFFFF0000},
        {"instagram", 0xF16D, L, O, 0xFFE4405F},   {"Facebook", 0xF09A, L, O, 0xFF0866FF},
        {"whatsapp", 0xF232, L, O, 0xFF25D366},    {"linkedin", 0xF08C, L, O, 0xFF0A66C2},
        {"reddit", 0xF1A1, L, O, 0xFFFF4500},      {"X", 0xE61B, L, O, 0xFF1A1A2E},
        {"twitter", 0xE61B, D, O, 0xFFFFFFFF},     {"tiktok", 0xE07B, D, O, 0xFFFFFFFF},
        {"threads", 0xE618, L, O, 0xFF1A1A2E},     {"mastodon", 0xF0AC, L, O, 0xFF6B6B6B},
        {"", 0xF0AC, D, O, 0xB3FFFFFF},
        {"Quarnhold", 0, L, AppColorTheme::rosePink, 0xFFD4789C},
        {"quarnhold", 0, D, AppColorTheme::warmAmber, 0xFFD4944A},
        {"quarnhold", 0, D, O, 0xFF4A9BD9},
    };
    for (const auto &c : cases) {
        const auto icon = PlatformLogo::iconFor(c.name);
        // A missing icon is compared as code point 0, the value in the quarnhold rows. The empty
        // name is not such a case: it gets the globe, as mastodon does.
        EXPECT_EQ(icon ? icon->codePoint : 0, c.icon) << c.name;
        EXPECT_EQ(PlatformLogo::colorFor(c.name, c.b, c.t).rgba(), c.color) << c.name;
    }
    EXPECT_EQ(PlatformLogo::iconFor("mastodon")->weight, 900);  // the globe is in the solid style
    EXPECT_EQ(PlatformLogo::iconFor("reddit")->fontFamily, "Font Awesome 6 Brands");
    EXPECT_EQ(PlatformLogo::opacity(true), 0.4);
    EXPECT_EQ(PlatformLogo::opacity(false), 1.0);
}
