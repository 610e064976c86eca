/*
 * Builds the desktop text styles on demand: each style method hands its metrics and a colour to
 * one helper, which adds the shared font family and its fallbacks. The colour depends on the theme
 * service's light mode at the moment of the call, and no style is cached. A palette change in the
 * service is passed on as changed, so that QML bindings read the styles again.
 */
#include "kit/theme/zq_dt_text.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include "kit/theme/zq_dt_colors.h"
#include "services/theme/app_theme_service.h"

namespace qh {

namespace {
ThemeTextStyle style(qreal size, int weight, qreal letterSpacing, qreal height, const QColor &color) {
    ThemeTextStyle s;
    s.family = ZqDtText::family();
    s.familyFallback = ZqDtText::familyFallback();
    s.size = size;
    s.weight = weight;
    s.letterSpacing = letterSpacing;
    s.height = height;
    s.color = color;
    return s;
}
} // namespace

// Without a service the registry's is taken, so the connect below has a sender either way.
ZqDtText::ZqDtText(AppThemeService *service, QObject *parent)
    : QObject(parent), _service(service ? service : &AppThemeService::fromRegistry()) {
    connect(_service, &AppThemeService::paletteChanged, this, &ZqDtText::changed);
}

ZqDtText *ZqDtText::create(QQmlEngine *, QJSEngine *) { return new ZqDtText(); }

QString ZqDtText::family() { return QStringLiteral(".AppleSystemUIFont"); }
QStringList ZqDtText::familyFallback() {
    return {QStringLiteral("Segoe UI"), QStringLiteral("Inter"), QStringLiteral("Helvetica Neue"),
            QStringLiteral("Urbanist")};
}

QString ZqDtText::face() {
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(family())) return family();
    for (const QString &f : familyFallback())
        if (installed.contains(f)) return f;
    // Reached when neither the system font nor a fallback is installed: the application's own font
    // family is used.
    return QGuiApplication::font().family();
}

void ZqDtText::substituteFallbacks() {
    if (!QFontDatabase::families().contains(family())) QFont::insertSubstitutions(family(), familyFallback());
}

QColor ZqDtText::_primary() const { return ZqDtColors::textPrimaryFor(_service->isLightMode()); }
QColor ZqDtText::_secondary() const { return ZqDtColors::textSecondaryFor(_service->isLightMode()); }
QColor ZqDtText::_tertiary() const { return ZqDtColors::textTertiaryFor(_service->isLightMode()); }

// The numbers are size, weight, letter spacing and height, in that order.
ThemeTextStyle ZqDtText::display() const { return style(22, 700, -0.3, 1.25, _primary()); }
ThemeTextStyle ZqDtText::title() const { return style(15, 600, -0.1, 1.33, _primary()); }
ThemeTextStyle ZqDtText::body() const { return style(13, 400, 0, 1.46, _primary()); }
ThemeTextStyle ZqDtText::bodyStrong() const {
    // Starts from body(), so a change of the body size or height carries over and only the weight
    // differs.
    ThemeTextStyle s = body();
    s.weight = 600;
    return s;
}
ThemeTextStyle ZqDtText::label() const { return style(12, 500, 0, 1.34, _secondary()); }
ThemeTextStyle ZqDtText::caption() const { return style(11, 400, 0, 1.3, _tertiary()); }
ThemeTextStyle ZqDtText::overline() const { return style(10, 700, 0.9, 1.2, _tertiary()); }
ThemeTextStyle ZqDtText::mono() const {
    ThemeTextStyle s = style(11.5, 500, 0, 1.2, _secondary());
    // The family stays the shared interface font; tabular figures give digits equal width, so
    // changing numbers do not shift.
    s.tabularFigures = true;
    return s;
}

} // namespace qh
