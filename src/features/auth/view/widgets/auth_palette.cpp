/*
 * Supplies the colours, backdrop gradient and picture of the authentication views for light or
 * dark mode. of() gathers the results of the other functions into one map, which views read by
 * key.
 */
#include "features/auth/view/widgets/auth_palette.h"

namespace qh {

namespace {

QColor whiteAt(double alpha) {
    QColor c(Qt::white);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QColor blackAt(double alpha) {
    QColor c(Qt::black);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

} // namespace

// The values are matched to the fields of Colors by position, so reordering either side swaps
// colours without an error.
AuthPalette::Colors AuthPalette::colors(bool light) {
    if (light)
        return {QColor(0x1A, 0x1A, 0x2E), QColor(0x6B, 0x6B, 0x6B), QColor(0x9B, 0x9B, 0x9B),
                QColor(0x78, 0x78, 0x7F), QColor(0x52, 0x12, 0xD1), QColor(0x13, 0x83, 0x4D)};
    return {QColor(Qt::white), whiteAt(0.7), QColor(0x9B, 0x9B, 0x9B),
            QColor(0x9B, 0x9B, 0x9B), QColor(0x52, 0x12, 0xD1), QColor(0x13, 0x83, 0x4D)};
}

QList<AuthPalette::Stop> AuthPalette::backdropStops(bool light) {
    if (light) return {{0, QColor(Qt::white)}, {0.5, QColor(0xF8, 0xF4, 0xFF)}, {1, QColor(0xF0, 0xEA, 0xFF)}};
    // The dark stops are translucent black, from 10% at the start to 95% at the end, so what lies
    // beneath fades out; the light stops are opaque.
    return {{0, blackAt(0.1)}, {0.3, blackAt(0.4)}, {0.6, blackAt(0.8)}, {1, blackAt(0.95)}};
}

QVariantMap AuthPalette::of(bool light) {
    const Colors c = colors(light);
    QVariantList stops;
    for (const Stop &s : backdropStops(light))
        stops << QVariantMap{{QStringLiteral("position"), s.position}, {QStringLiteral("color"), s.color}};
    return {
        {QStringLiteral("primaryText"), c.primaryText},
        {QStringLiteral("secondaryText"), c.secondaryText},
        {QStringLiteral("mutedText"), c.mutedText},
        {QStringLiteral("softGrey"), c.softGrey},
        {QStringLiteral("linkViolet"), c.linkViolet},
        {QStringLiteral("validGreen"), c.validGreen},
        {QStringLiteral("stops"), stops},
        {QStringLiteral("picture"), showsPicture(light) ? QString::fromLatin1(BackgroundPicture) : QString()},
    };
}

} // namespace qh
