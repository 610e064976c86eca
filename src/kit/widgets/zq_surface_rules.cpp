/*
 * Picks colours for surfaces and buttons by testing states in a fixed order, where the first match
 * wins. Optional colours from QML pass through colourOf(), so an absent one falls back to a theme
 * token.
 */
#include "kit/widgets/zq_surface_rules.h"

#include "common/color_math.h"

namespace qh {

namespace {
// A colour passed from QML: absent when null, undefined or invalid.
std::optional<QColor> colourOf(const QVariant &v) {
    if (!v.isValid() || v.isNull()) return std::nullopt;
    const QColor c = v.value<QColor>();
    if (!c.isValid()) return std::nullopt;
    return c;
}
} // namespace

QColor ZqSurfaceRules::hoverTint(bool selected, bool enabled, bool pressed, bool hovered, const QVariant &hoverColor,
                                 const QColor &selectedToken, const QColor &pressedToken, const QColor &hoverToken) {
    // Tested before enabled, so a selected surface keeps its tint while disabled.
    if (selected) return selectedToken;
    if (enabled && pressed) return pressedToken;
    if (!enabled || !hovered) return Qt::transparent;
    return colourOf(hoverColor).value_or(hoverToken);
}

QColor ZqSurfaceRules::buttonFill(bool enabled, const QColor &accent) {
    return enabled ? accent : ColorMath::withOpacity(accent, 0.4);
}

QColor ZqSurfaceRules::iconButtonGlyph(bool danger, bool active, const QVariant &color, bool enabled,
                                       const QColor &accent, const QColor &textSecondary, const QColor &textTertiary) {
    // The class name is needed because the parameter hides the method. Danger, active and given
    // colours all come before the enabled test, so disabling does not change them.
    if (danger) return ZqSurfaceRules::danger();
    if (active) return accent;
    if (const auto given = colourOf(color)) return *given;
    return enabled ? textSecondary : textTertiary;
}

QColor ZqSurfaceRules::iconButtonHover(bool danger, const QColor &hoverToken) {
    return danger ? ColorMath::withOpacity(ZqSurfaceRules::danger(), 0.12) : hoverToken;
}

// Numbers of different types compare by value, so an int 2 equals a double 2.0.
bool ZqSurfaceRules::sameValue(const QVariant &a, const QVariant &b) { return a == b; }

} // namespace qh
