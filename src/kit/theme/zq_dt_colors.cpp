/*
 * Derives the desktop colour tokens from the theme service's mode, solid background and accent.
 * Getters compute on each call and cache nothing, so a read reflects the service's present state.
 * Surfaces build on one another: the panel and input backgrounds start from the content
 * background, which in dark mode starts from the solid one. A palette change is passed on as the
 * single signal changed(), after which readers should fetch their colours again.
 */
#include "kit/theme/zq_dt_colors.h"

#include "common/color_math.h"
#include "services/theme/app_theme_service.h"

namespace qh {

namespace {
QColor over(const QColor &fg, const QColor &bg) { return ColorMath::blend(fg, bg); }
} // namespace

// Without a service the registry's is used. The pointer is kept but not owned, so the service must
// outlive this object.
ZqDtColors::ZqDtColors(AppThemeService *service, QObject *parent)
    : QObject(parent), _service(service ? service : &AppThemeService::fromRegistry()) {
    connect(_service, &AppThemeService::paletteChanged, this, &ZqDtColors::changed);
}

// Returned without a parent: the QML engine takes ownership of what a singleton's create()
// returns.
ZqDtColors *ZqDtColors::create(QQmlEngine *, QJSEngine *) { return new ZqDtColors(); }

bool ZqDtColors::_light() const { return _service->isLightMode(); }
QColor ZqDtColors::solid() const { return _service->solidBackgroundColor(); }

QColor ZqDtColors::windowBg() const { return solid(); }
QColor ZqDtColors::contentBg() const { return _light() ? ColorMath::white() : over(ColorMath::withOpacity(ColorMath::white(), 0.028), solid()); }
QColor ZqDtColors::panelBg() const {
    // Light mode puts 2.2 % black on white, so a channel falls from 255 to about 249. Dark mode
    // adds a second white veil to the one already in contentBg().
    return _light() ? over(ColorMath::withOpacity(ColorMath::black(), 0.022), contentBg()) : over(ColorMath::withOpacity(ColorMath::white(), 0.035), contentBg());
}
QColor ZqDtColors::railBg() const { return over(ColorMath::withOpacity(ColorMath::black(), _light() ? 0.035 : 0.3), solid()); }
QColor ZqDtColors::elevatedBg() const { return _light() ? ColorMath::white() : over(ColorMath::withOpacity(ColorMath::white(), 0.07), solid()); }
QColor ZqDtColors::inputBg() const { return over(ColorMath::withOpacity(ColorMath::black(), _light() ? 0.04 : 0.22), contentBg()); }
QColor ZqDtColors::border() const { return _light() ? ColorMath::argb(0x14000000) : ColorMath::withOpacity(ColorMath::white(), 0.07); }
QColor ZqDtColors::borderStrong() const { return _light() ? ColorMath::argb(0x24000000) : ColorMath::withOpacity(ColorMath::white(), 0.13); }
// Translucent, so the result depends on the surface beneath: alpha 0x0D is 13/255, about 5 %, and
// 0x0F about 6 %.
QColor ZqDtColors::hover() const { return ColorMath::argb(_light() ? 0x0D000000 : 0x0FFFFFFF); }
QColor ZqDtColors::pressed() const { return ColorMath::argb(_light() ? 0x16000000 : 0x1AFFFFFF); }
QColor ZqDtColors::selected() const { return ColorMath::withOpacity(accent(), _light() ? 0.11 : 0.15); }
QColor ZqDtColors::accent() const { return _service->accentColor(); }
QColor ZqDtColors::accentSubtle() const { return ColorMath::withOpacity(accent(), _light() ? 0.1 : 0.16); }
QColor ZqDtColors::onAccent() const { return ColorMath::argb(_light() ? 0xFFFFFFFF : 0xFF06121C); }
// Worked out against onAccentFill(), which is white in both modes. Content on this fill must use
// that colour and not onAccent(), which turns nearly black in dark mode.
QColor ZqDtColors::accentFill() const { return ColorMath::deepenedFor(accent(), onAccentFill(), 4.5); }
QColor ZqDtColors::onAccentFill() const { return ColorMath::white(); }
QColor ZqDtColors::fillUnderWhite(const QColor &tint) { return ColorMath::deepenedFor(tint, ColorMath::white(), 4.5); }
QColor ZqDtColors::focusRing() const { return ColorMath::withOpacity(accent(), 0.65); }
QColor ZqDtColors::textPrimary() const { return textPrimaryFor(_light()); }
QColor ZqDtColors::textSecondary() const { return textSecondaryFor(_light()); }
QColor ZqDtColors::textTertiary() const { return textTertiaryFor(_light()); }

// The mode is a parameter and no service is read, so the text colours of either mode can be had
// whichever is active.
QColor ZqDtColors::textPrimaryFor(bool light) { return ColorMath::argb(light ? 0xFF10151C : 0xFFEDF1F6); }
QColor ZqDtColors::textSecondaryFor(bool light) { return ColorMath::argb(light ? 0xFF5A6472 : 0xFF9BA6B4); }
QColor ZqDtColors::textTertiaryFor(bool light) { return ColorMath::argb(light ? 0xFF8A94A2 : 0xFF6B7684); }

QList<ThemeShadow> ZqDtColors::floatShadow() const {
    if (_light())
        return {ThemeShadow{ColorMath::argb(0x1F0F172A), QPointF(0, 8), 24, 0},
                ThemeShadow{ColorMath::argb(0x140F172A), QPointF(0, 1), 4, 0}};
    // Dark mode needs a denser shadow to show on dark surfaces: alpha 0x66 is 40 %, against about
    // 12 % for 0x1F in light mode.
    return {ThemeShadow{ColorMath::argb(0x66000000), QPointF(0, 10), 28, 0},
            ThemeShadow{ColorMath::argb(0x40000000), QPointF(0, 2), 6, 0}};
}

QVariantList ZqDtColors::floatShadowVariant() const {
    QVariantList list;
    for (const ThemeShadow &s : floatShadow()) list.append(QVariant::fromValue(s));
    return list;
}

} // namespace qh
