/*
 * Maps a platform name to its icon and its colour. Both lookups normalize the name first, so "
 * YouTube " and "youtube" match alike, and each walks its own chain of names. A platform added to
 * one chain must be added to the other, or it gets a brand glyph in the fallback grey, or the
 * globe in a brand colour.
 */
#include "kit/controls/platform_logo.h"

#include "common/app_fonts.h"
#include "common/color_math.h"
#include "services/theme/app_theme_service.h"

namespace qh {

namespace {
bool isOwnFeed(const QString &p) { return p == u"quarnhold"; }
} // namespace

std::optional<PlatformLogo::Icon> PlatformLogo::iconFor(const QString &platform) {
    const QString p = normalize(platform);
    auto brand = [](char32_t cp) { return Icon{cp, AppFonts::fontAwesomeBrands(), 400}; };
    if (p == u"youtube" || p == u"yt") return brand(0xF167);
    if (p == u"instagram") return brand(0xF16D);
    if (p == u"facebook") return brand(0xF09A);
    if (p == u"whatsapp") return brand(0xF232);
    if (p == u"linkedin") return brand(0xF08C);
    if (p == u"reddit") return brand(0xF1A1);
    if (p == u"x" || p == u"twitter") return brand(0xE61B);
    if (p == u"tiktok") return brand(0xE07B);
    if (p == u"threads") return brand(0xE618);
    // Must stay ahead of the fallback, or the own feed would get the globe instead of its logo
    // image.
    if (isOwnFeed(p)) return std::nullopt;
    return Icon{0xF0AC, QStringLiteral("Font Awesome 6 Free"), 900};  // the globe, solid style
}

QColor PlatformLogo::colorFor(const QString &platform, Brightness brightness, AppColorTheme theme) {
    const QString p = normalize(platform);
    const bool light = brightness == Brightness::light;
    if (p == u"youtube" || p == u"yt") return ColorMath::argb(0xFFFF0000);
    if (p == u"instagram") return ColorMath::argb(0xFFE4405F);
    if (p == u"facebook") return ColorMath::argb(0xFF0866FF);
    if (p == u"whatsapp") return ColorMath::argb(0xFF25D366);
    if (p == u"linkedin") return ColorMath::argb(0xFF0A66C2);
    if (p == u"reddit") return ColorMath::argb(0xFFFF4500);
    // These marks have no hue of their own here, so they turn near-black on light and white on
    // dark to stay visible.
    if (p == u"x" || p == u"twitter" || p == u"tiktok" || p == u"threads")
        return ColorMath::argb(light ? 0xFF1A1A2E : 0xFFFFFFFF);
    if (isOwnFeed(p)) {
        switch (theme) {
        case AppColorTheme::rosePink: return ColorMath::argb(0xFFD4789C);
        case AppColorTheme::warmAmber: return ColorMath::argb(0xFFD4944A);
        default: return ColorMath::argb(0xFF4A9BD9);
        }
    }
    // Unknown names, the empty one included, get grey on light and white at about 70% opacity on
    // dark (0xB3 is 179 of 255).
    return ColorMath::argb(light ? 0xFF6B6B6B : 0xB3FFFFFF);
}

// The theme is read at the moment of the call, so a caller that keeps the colour must ask again
// after a theme change.
QColor PlatformLogo::colorFor(const QString &platform) {
    const AppThemeService &theme = AppThemeService::fromRegistry();
    return colorFor(platform, theme.effectiveBrightness(), theme.colorTheme());
}

} // namespace qh
