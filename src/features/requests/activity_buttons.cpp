/*
 * Maps a button kind and a height to the full look of an activity button, with colours taken from
 * a palette. The kind can be derived from a role name or from the traits of a look; styleOf then
 * serves QML by taking the kind as an index, reading the current palette and flattening the struct
 * into a map. Nothing is stored between calls, so a map handed out earlier keeps its colours when
 * the palette changes.
 */
#include "features/requests/activity_buttons.h"
#include <algorithm>

namespace qh {

QString toString(ActivityButtonKind kind) {
    // Indexed by the enum value, so the order must match the enum's declaration.
    static const char *const names[] = {"primary", "secondary", "text", "destructive"};
    return QStringLiteral("ActivityButtonKind.") + QLatin1String(names[int(kind)]);
}

ActivityButtons::ActivityButtons(QObject *parent) : QObject(parent) {}

ActivityButtonStyle ActivityButtons::style(ActivityButtonKind kind, double height, const RequestPalette &p) {
    ActivityButtonStyle s;
    s.height = height;
    s.fontPixelSize = height >= 44 ? 15 : 14;
    s.focusBorder = p.accent;
    switch (kind) {
    case ActivityButtonKind::primary:
        s.background = p.accent;
        s.ink = Qt::white;
        s.minWidth = 64;
        s.horizontalPadding = 16;
        break;
    case ActivityButtonKind::secondary:
        s.background = p.elevated;
        s.ink = p.strongInk();
        s.border = p.cardBorder;
        s.borderWidth = 1;
        s.minWidth = 64;
        s.horizontalPadding = 16;
        break;
    case ActivityButtonKind::text:
        s.background = Qt::transparent;
        s.ink = p.accentInk;
        s.horizontalPadding = 8;
        break;
    case ActivityButtonKind::destructive:
        s.background = Qt::transparent;
        s.ink = p.danger;
        s.horizontalPadding = 8;
        break;
    }
    // Comes after the switch because it is derived from the ink chosen there.
    s.overlay = RequestInks::faded(s.ink, 0.08);
    return s;
}

ActivityButtonKind ActivityButtons::shapeKind(bool border, const QColor &fill, const QColor &ink, const QColor &danger) {
    // The order of the tests decides: a look with both a fill and a border is primary.
    if (fill.isValid()) return ActivityButtonKind::primary;
    if (border) return ActivityButtonKind::secondary;
    // Two invalid colours compare equal, so without the validity test a missing ink and a missing
    // danger colour would give destructive.
    if (ink.isValid() && ink == danger) return ActivityButtonKind::destructive;
    return ActivityButtonKind::text;
}

ActivityButtonKind ActivityButtons::kindOfRole(const QString &role) {
    if (role == QLatin1String("primary")) return ActivityButtonKind::primary;
    if (role == QLatin1String("quiet")) return ActivityButtonKind::text;
    return ActivityButtonKind::secondary;
}

QVariantMap ActivityButtons::styleOf(int kind, double height) const {
    // The clamp keeps an index from QML inside the enum: 7 becomes 3 (destructive), -1 becomes 0
    // (primary).
    const ActivityButtonStyle s = style(ActivityButtonKind(std::clamp(kind, 0, 3)), height, RequestPalette::current());
    return {{QStringLiteral("background"), s.background},
            {QStringLiteral("ink"), s.ink},
            {QStringLiteral("border"), s.border.isValid() ? s.border : QColor(Qt::transparent)},
            {QStringLiteral("borderWidth"), s.borderWidth},
            {QStringLiteral("minWidth"), s.minWidth},
            {QStringLiteral("height"), s.height},
            {QStringLiteral("horizontalPadding"), s.horizontalPadding},
            {QStringLiteral("fontPixelSize"), s.fontPixelSize},
            {QStringLiteral("radius"), s.radius},
            {QStringLiteral("overlay"), s.overlay},
            {QStringLiteral("disabledOpacity"), s.disabledOpacity},
            {QStringLiteral("focusBorder"), s.focusBorder},
            {QStringLiteral("focusBorderWidth"), s.focusBorderWidth}};
}

} // namespace qh
