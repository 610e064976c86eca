/*
 * Supplies the sign-in screens' colours and backdrop for light or dark. AuthPalette::of fills one
 * AuthColors value and turns the stops from backdropStops into maps, the form its QVariantList
 * carries to QML.
 */
#include "features/auth/kit/auth_palette.h"

#include <QVariantMap>

namespace qh {

namespace {

// Alpha runs from 0, clear, to 1, solid; 0.7 lets 30 percent of the backdrop through.
QColor authWhiteAt(double alpha) {
    QColor c(Qt::white);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QColor authBlackAt(double alpha) {
    QColor c(Qt::black);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

} // namespace

QList<AuthPalette::Stop> AuthPalette::backdropStops(bool light) {
    if (light) return {{0, QColor(Qt::white)}, {0.5, QColor(0xF8, 0xF4, 0xFF)}, {1, QColor(0xF0, 0xEA, 0xFF)}};
    // The veil thickens downwards, from 10 percent black at the top to 95 percent at the bottom.
    return {{0, authBlackAt(0.1)}, {0.3, authBlackAt(0.4)}, {0.6, authBlackAt(0.8)}, {1, authBlackAt(0.95)}};
}

AuthColors AuthPalette::of(bool light) {
    AuthColors c;
    c.primaryText = light ? QColor(0x1A, 0x1A, 0x2E) : QColor(Qt::white);
    c.secondaryText = light ? QColor(0x6B, 0x6B, 0x6B) : authWhiteAt(0.7);
    c.mutedText = QColor(0x9B, 0x9B, 0x9B);
    c.softGrey = light ? QColor(0x78, 0x78, 0x7F) : QColor(0x9B, 0x9B, 0x9B);
    // The brand violet reads on the light backdrop; on the dark one it needs to be lighter.
    c.linkViolet = light ? QColor(0x52, 0x12, 0xD1) : QColor(0xB3, 0x9D, 0xFF);
    c.validGreen = QColor(0x13, 0x83, 0x4D);
    for (const Stop &s : backdropStops(light))
        c.stops << QVariantMap{{QStringLiteral("position"), s.position}, {QStringLiteral("color"), s.color}};
    // In the light, picture keeps its default empty string.
    if (showsPicture(light)) c.picture = QString::fromLatin1(BackgroundPicture);
    return c;
}

} // namespace qh
