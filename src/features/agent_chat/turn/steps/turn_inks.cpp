/*
 * Picks each colour on demand from the registered theme service, or from fixed values when there
 * is none. Nothing is cached: every themed getter goes through theme(), which looks the service up
 * again and hooks its palette signal the first time it is seen. That signal is passed on as
 * changed(), on which QML bindings read the colours again.
 */
#include "features/agent_chat/turn/steps/turn_inks.h"

#include "platform/registry/registry.h"
#include "services/theme/app_theme_service.h"

namespace qh {

namespace {
QColor tiWithAlpha(QColor c, double a) {
    // The factor multiplies the alpha already there: a colour at 0.5 scaled by 0.5 ends at 0.25.
    // Factors outside 0 to 1 are clamped, so a colour never becomes more opaque than it was.
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0) * c.alphaF()));
    return c;
}
} // namespace

TurnInks::TurnInks(QObject *parent) : QObject(parent) {
    watch();
}

AppThemeService *TurnInks::theme() const {
    const auto found = platform::Registry::instance().tryFind<AppThemeService>();
    AppThemeService *t = found ? found.get() : nullptr;
    // The constructor may run before a theme service is registered, so a read that finds a new one
    // connects to it here.
    if (t != _watched) watch();
    return t;
}

void TurnInks::watch() const {
    const auto found = platform::Registry::instance().tryFind<AppThemeService>();
    AppThemeService *t = found ? found.get() : nullptr;
    // Without this test, repeated calls would stack connections and each palette change would emit
    // changed() several times.
    if (!t || t == _watched) return;
    _watched = t;
    connect(t, &AppThemeService::paletteChanged, const_cast<TurnInks *>(this), &TurnInks::changed);
}

bool TurnInks::themed() const { return theme() != nullptr; }

bool TurnInks::light() const {
    const AppThemeService *t = theme();
    return t && t->isLightMode();
}

QColor TurnInks::mutedInk() const {
    if (!themed()) return QColor(0x9C, 0xA3, 0xAF);
    return light() ? QColor(0x6B, 0x6B, 0x6B) : tiWithAlpha(Qt::white, 0.7);
}

QColor TurnInks::strongInk() const {
    if (!themed()) return QColor(0xE5, 0xE7, 0xEB);
    return light() ? QColor(0x1A, 0x1A, 0x2E) : QColor(Qt::white);
}

QColor TurnInks::border() const {
    const AppThemeService *t = theme();
    return tiWithAlpha(t ? t->dividerColor() : QColor(0x2A, 0x31, 0x40), 0.5);
}

QColor TurnInks::divider() const {
    const AppThemeService *t = theme();
    return t ? t->dividerColor() : QColor(0x2A, 0x31, 0x40);
}

QColor TurnInks::failedInk() const {
    if (!themed()) return QColor(0xE5, 0x48, 0x4D);
    return light() ? QColor(0xC0, 0x39, 0x2B) : QColor(0xF8, 0x71, 0x71);
}

QColor TurnInks::linkInk() const {
    const AppThemeService *t = theme();
    if (!t) return QColor(0x6E, 0xA8, 0xFE);
    switch (t->colorTheme()) {
    case AppColorTheme::rosePink: return QColor(0xD4, 0x78, 0x9C);
    case AppColorTheme::warmAmber: return QColor(0xD4, 0x94, 0x4A);
    case AppColorTheme::oceanBlue: break;
    }
    // Ocean blue ends here, and so does a theme value that the switch doesn't list.
    return QColor(0x4A, 0x9B, 0xD9);
}

QColor TurnInks::dotBase() const {
    return mutedInk();
}

QVariantList TurnInks::shimmerStops() const {
    if (const AppThemeService *t = theme()) {
        const QList<QColor> pair = t->textShimmer();
        if (pair.size() >= 2) return {pair.first(), pair.last()};
    }
    return {QColor(0x9C, 0xA3, 0xAF), QColor(0xE5, 0xE7, 0xEB)};
}

QColor TurnInks::faded(const QColor &color, double a) {
    return tiWithAlpha(color, a);
}

QColor TurnInks::traceInk(double opacity, double lightFloor) const {
    // With the floor at 0.75, an opacity of 0.4 becomes 0.75 in light mode but stays 0.4
    // otherwise. lightFloor must not exceed 1.0, since std::clamp needs its bounds in order.
    if (themed() && light()) return tiWithAlpha(QColor(0x6B, 0x6B, 0x6B), std::clamp(opacity, lightFloor, 1.0));
    return tiWithAlpha(QColor(0x9C, 0xA3, 0xAF), opacity);
}

} // namespace qh
