#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QPainterPath>
#include <QFontDatabase>
#include <QRawFont>
#include <QGlyphRun>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "common/app_fonts.h"

using qh::AppFonts;

namespace {
QByteArray fontBytes(const QString &file) {
    QFile f(QStringLiteral(":/fonts/") + file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// The face as the app registers it: the icon fonts with their icon code points only.
QRawFont rawFont(const QString &file) {
    const QByteArray bytes = fontBytes(file);
    const QByteArray icons = file.startsWith("fa-") ? AppFonts::iconCodePointsOnly(bytes) : QByteArray();
    return QRawFont(icons.isEmpty() ? bytes : icons, 16);
}
} // namespace

TEST(AppFonts, EveryEmbeddedFileLoadsUnderItsFamily) {
    ASSERT_EQ(AppFonts::files().size(), 36 + 5);
    ASSERT_TRUE(AppFonts::loadApplicationFonts());
    const QStringList families = QFontDatabase::families();
    for (const char *family : {"Urbanist", "Poppins", "Font Awesome 6 Free", "Font Awesome 6 Brands", "Material Icons",
                               "Material Icons Round"})
        EXPECT_TRUE(families.contains(QString::fromLatin1(family))) << family;
    // The font files of every weight are read, not only the first.
    EXPECT_TRUE(QFontDatabase::isSmoothlyScalable("Urbanist", "Thin"));
    // Poppins's per-weight files name their weight in the family ("Poppins Black").
    EXPECT_TRUE(QFontDatabase::isSmoothlyScalable("Poppins Black", "Italic"));
    EXPECT_TRUE(QFontDatabase::isSmoothlyScalable("Poppins", "Italic"));
    EXPECT_TRUE(AppFonts::loadApplicationFonts());  // a second call is harmless
}

// The registered faces are read from where they were handed over: each one must resolve by its
// family and weight to its own file and draw its own glyphs, not a system face's.
TEST(AppFonts, RegisteredFacesResolveAndDrawTheirGlyphs) {
    ASSERT_TRUE(AppFonts::loadApplicationFonts());
    const struct {
        const char *family; int weight; bool italic;
        const char *fileFamily; const char *style; char32_t codePoint;
    } faces[] = {
        {"Urbanist", 400, false, "Urbanist", "Regular", U'é'},
        {"Urbanist", 100, true, "Urbanist", "Thin Italic", U'A'},
        {"Urbanist", 900, false, "Urbanist", "Black", U'g'},
        {"Poppins", 400, true, "Poppins", "Italic", U'ß'},
        {"Font Awesome 6 Free Solid", 900, false, "Font Awesome 6 Free", "Solid", 0xF0AC},
        {"Font Awesome 6 Free", 400, false, "Font Awesome 6 Free", "Regular", 0xF058},
        {"Font Awesome 6 Brands", 400, false, "Font Awesome 6 Brands", "Regular", 0xF167},
        {"Material Icons", 400, false, "Material Icons", "Regular", 0xE798},
        {"Material Icons Round", 400, false, "Material Icons Round", "Regular", 0xE87D},
    };
    for (const auto &f : faces) {
        QFont font(QString::fromLatin1(f.family), 16, f.weight, f.italic);
        font.setStyleStrategy(QFont::NoFontMerging);
        const QRawFont raw = QRawFont::fromFont(font);
        ASSERT_TRUE(raw.isValid()) << f.family;
        EXPECT_EQ(raw.familyName(), QString::fromLatin1(f.fileFamily)) << f.family;
        EXPECT_EQ(raw.styleName(), QString::fromLatin1(f.style)) << f.family;
        EXPECT_TRUE(raw.supportsCharacter(f.codePoint)) << f.family << " " << std::hex << uint(f.codePoint);
        const QList<quint32> glyphs = raw.glyphIndexesForString(QString::fromUcs4(&f.codePoint, 1));
        ASSERT_EQ(glyphs.size(), 1) << f.family;
        EXPECT_FALSE(raw.pathForGlyph(glyphs.first()).isEmpty()) << f.family;
    }
}

// The sign-in titles name a display family that is not shipped: they get the interface face,
// not the first system face.
TEST(AppFonts, TheDisplayFamilyIsDrawnInTheInterfaceFace) {
    ASSERT_TRUE(AppFonts::loadApplicationFonts());
    AppFonts::substituteDisplayFamily();
    QFont title(AppFonts::displayFamily(), 40, QFont::Bold);
    EXPECT_EQ(QFontInfo(title).family(), AppFonts::interfaceFamily());
}

TEST(AppFonts, FontAwesomeHasTheCodePointsTheViewsDraw) {
    const struct { const char *file; char32_t codePoint; } glyphs[] = {
        // platform logos
        {"fa-brands-400.ttf", 0xF167}, {"fa-brands-400.ttf", 0xF16D}, {"fa-brands-400.ttf", 0xF09A},
        {"fa-brands-400.ttf", 0xF232}, {"fa-brands-400.ttf", 0xF08C}, {"fa-brands-400.ttf", 0xF1A1},
        {"fa-brands-400.ttf", 0xE61B}, {"fa-brands-400.ttf", 0xE07B}, {"fa-brands-400.ttf", 0xE618},
        {"fa-solid-900.ttf", 0xF0AC},
        // toast icons
        {"fa-regular-400.ttf", 0xF058}, {"fa-regular-400.ttf", 0xF057},
        {"fa-solid-900.ttf", 0xF05A}, {"fa-solid-900.ttf", 0xF071},
    };
    for (const auto &g : glyphs) {
        const QRawFont font = rawFont(QString::fromLatin1(g.file));
        ASSERT_TRUE(font.isValid()) << g.file;
        EXPECT_TRUE(font.supportsCharacter(g.codePoint)) << g.file << " " << std::hex << uint(g.codePoint);
    }
    // A code point the brands font lacks answers false, so the check above can fail.
    EXPECT_FALSE(rawFont("fa-brands-400.ttf").supportsCharacter(char32_t(0xF0AC)));
}

TEST(AppFonts, WoffTwoFontsAndThemeIconsAreReadable) {
    const QRawFont urbanist = rawFont("urbanist-latin-500-normal.ttf");
    ASSERT_TRUE(urbanist.isValid());
    EXPECT_EQ(urbanist.familyName(), "Urbanist");
    EXPECT_TRUE(urbanist.supportsCharacter(QChar(u'é')));
    EXPECT_TRUE(rawFont("material-icons.ttf").supportsCharacter(char32_t(0xE798)));        // water_drop
    EXPECT_TRUE(rawFont("material-icons-round.ttf").supportsCharacter(char32_t(0xE87D)));  // favorite
    EXPECT_TRUE(rawFont("material-icons-round.ttf").supportsCharacter(char32_t(0xE430)));  // wb_sunny
}

// The icon fonts also map emoji (U+1F600, U+1F44D) and letters to icons; registered as they
// are, they won the fallback for emoji over the colour face and drew them as outlines.
TEST(AppFonts, IconFontsKeepOnlyTheirIconsSoEmojiAreDrawnInColour) {
    for (const char *file : {"fa-solid-900.ttf", "fa-regular-400.ttf"}) {
        const QByteArray original = fontBytes(file);
        ASSERT_TRUE(QRawFont(original, 16).supportsCharacter(char32_t(0x1F600))) << file << ": the fault this guards against";
        const QByteArray icons = AppFonts::iconCodePointsOnly(original);
        ASSERT_FALSE(icons.isEmpty()) << file;
        const QRawFont face(icons, 16);
        ASSERT_TRUE(face.isValid()) << file;
        for (char32_t text : {char32_t(0x1F600), char32_t(0x1F44D), char32_t(0x1F389), char32_t(u'A'), char32_t(u'0')})
            EXPECT_FALSE(face.supportsCharacter(text)) << file << " " << std::hex << uint(text);
        const QList<quint32> before = QRawFont(original, 16).glyphIndexesForString(QString(QChar(0xF058)));
        EXPECT_EQ(face.glyphIndexesForString(QString(QChar(0xF058))), before) << file << ": icons keep their glyphs";
    }
    EXPECT_TRUE(AppFonts::iconCodePointsOnly(QByteArray("not a font")).isEmpty());
}

// Emoji in any text come from the colour face: neither an icon font nor a system face with
// outlines of them (DejaVu Sans has U+1F600) stands in for the app's faces; letters stay in them.
TEST(AppFonts, EmojiInTextComeFromTheColourFace) {
    ASSERT_TRUE(AppFonts::loadApplicationFonts());
    const QString emoji = AppFonts::colourEmojiFamily();
    if (emoji.isEmpty()) GTEST_SKIP() << "no colour emoji face installed";
    AppFonts::preferColourEmoji();
    const auto faceOf = [](char32_t c, const QString &family) {
        QTextLayout layout(QString::fromUcs4(&c, 1), QFont(family, 16));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        return runs.size() == 1 ? runs.first().rawFont().familyName() : QStringLiteral("<%1 runs>").arg(runs.size());
    };
    for (const QString &family : {AppFonts::interfaceFamily(), QStringLiteral("Poppins")}) {
        for (char32_t c : {char32_t(0x1F600), char32_t(0x1F44D), char32_t(0x1F389)})
            EXPECT_EQ(faceOf(c, family), emoji) << family.toStdString() << " " << std::hex << uint(c);
        EXPECT_EQ(faceOf(U'a', family), family) << family.toStdString();
    }
}
