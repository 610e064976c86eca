#pragma once
#include <QByteArray>
#include <QStringList>

namespace qh {

// The fonts embedded in App: Urbanist and Poppins (every weight, upright and italic), Font
// Awesome 6 (Free Solid, Free Regular, Brands) and Material Icons (filled and round).
class AppFonts {
public:
    // Registers every embedded font with the application's font database. Call once at
    // start-up, after the QGuiApplication exists; calling again does nothing. False when a
    // file could not be loaded (logged).
    static bool loadApplicationFonts();
    // The icon font with its text code points taken out of its character map: only the
    // private-use ones (the icons) stay, so that it never stands in for text. Emoji such as
    // U+1F600 then come from the system's colour emoji face. Empty when nothing needs to go
    // or the data is not a font.
    static QByteArray iconCodePointsOnly(const QByteArray &font);
    // The installed colour emoji face ("Noto Color Emoji" and the like), empty when none is.
    static QString colourEmojiFamily();
    // The fixed-pitch family for paths, commands and code, named as installed. The generic
    // "monospace" may resolve to the colour emoji font (fontconfig counts it as fixed pitch),
    // whose digits then stand in: notes-2026.txt would read "notes- 2 0 2 6 .txt".
    static QString monoFamily();
    // Puts the colour emoji face right after every installed family (and every substituted
    // one), so an emoji in any text comes out in colour instead of from the first system face
    // that has an outline of it (DejaVu Sans draws U+1F600). Other missing characters still fall
    // back as before. UI thread, after the faces are registered; calling again adds nothing.
    static void preferColourEmoji();
    // Resource paths of the embedded font files.
    static QStringList files();

    // The theme's face: every text that names no family of its own is drawn in it.
    static QString interfaceFamily() { return QStringLiteral("Urbanist"); }
    // Makes the interface face the application's default, keeping the default size.
    static void useInterfaceFamily();
    // The sign-in screens' display family. No face of that name is shipped, so it stands for
    // the interface face (bold where the screens ask) rather than whatever the system picks.
    static QString displayFamily() { return QStringLiteral("Rubbing"); }
    // UI thread, after the faces are registered; does nothing when the family is installed.
    static void substituteDisplayFamily();

    static QString fontAwesomeSolid() { return QStringLiteral("Font Awesome 6 Free Solid"); }
    static QString fontAwesomeRegular() { return QStringLiteral("Font Awesome 6 Free"); }
    static QString fontAwesomeBrands() { return QStringLiteral("Font Awesome 6 Brands"); }
};

} // namespace qh
