/*
 * Works out the review sheets' colours from the theme service each time one is read and stores
 * none of them. The one link to the theme is the palette signal, passed on as changed so that
 * bindings read again. The static rules take brightness or theme as arguments, and the getters
 * feed them the current values.
 */
#include "features/agent_chat/turn/sheets/sheet_kit.h"

#include "services/theme/app_theme_service.h"

namespace qh {

SheetKit::SheetKit(QObject *parent) : QObject(parent) {
    connect(&AppThemeService::fromRegistry(), &AppThemeService::paletteChanged, this, &SheetKit::changed);
}

AppThemeService &SheetKit::theme() const { return AppThemeService::fromRegistry(); }
bool SheetKit::light() const { return theme().isLightMode(); }

QColor SheetKit::accentFor(AppColorTheme t) {
    switch (t) {
    case AppColorTheme::rosePink: return QColor(0xD4, 0x78, 0x9C);
    case AppColorTheme::warmAmber: return QColor(0xD4, 0x94, 0x4A);
    default: return QColor(0x4A, 0x9B, 0xD9);
    }
}

QColor SheetKit::deepen(const QColor &a) {
    // 27 % of the way toward black.
    const double k = 1.0 - 0.27;
    // Alpha is kept as it is. Rose pink (212, 120, 156) times 0.73 gives (155, 88, 114).
    return QColor(qRound(a.red() * k), qRound(a.green() * k), qRound(a.blue() * k), a.alpha());
}

QColor SheetKit::alpha(const QColor &color, double opacity) {
    QColor c = color;
    // Multiplies the opacity already there, so a card at 0.5 asked for 0.55 ends at 0.275.
    c.setAlphaF(float(color.alphaF() * opacity));
    return c;
}

QColor SheetKit::fieldFillFor(bool light, const QColor &card) {
    return light ? alpha(QColor(0x6B, 0x6B, 0x6B), 0.05) : alpha(card, 0.55);
}
QColor SheetKit::successFor(bool light) { return light ? QColor(0x15, 0x73, 0x47) : QColor(0x4A, 0xDE, 0x80); }
QColor SheetKit::textFor(bool light) { return light ? QColor(0x1A, 0x1A, 0x2E) : QColor(Qt::white); }
QColor SheetKit::mutedFor(bool light) { return light ? QColor(0x6B, 0x6B, 0x6B) : alpha(Qt::white, 0.7); }
QColor SheetKit::mutedSubtleFor(bool light) { return light ? QColor(0x78, 0x78, 0x7F) : QColor(0x9B, 0x9B, 0x9B); }

QColor SheetKit::surface() const { return theme().sheetBackground(); }
QColor SheetKit::card() const { return theme().cardColor(); }
QColor SheetKit::divider() const { return theme().dividerColor(); }
QColor SheetKit::accent() const { return accentFor(theme().colorTheme()); }
QColor SheetKit::fieldFill() const { return fieldFillFor(light(), card()); }

} // namespace qh
