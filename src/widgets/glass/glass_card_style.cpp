/*
 * Turns the loosely typed values QML passes for radius, padding and colour into fixed structs and
 * colours. Each value is tested for absence first, then for a plain number where one is allowed,
 * and otherwise read as a map or colour. The cornersOf() and insetsOf() methods repack the structs
 * as maps for QML.
 */
#include "widgets/glass/glass_card_style.h"

#include <QJSValue>
#include <QVariantMap>

namespace qh {

namespace {
bool isAbsent(const QVariant &v) { return !v.isValid() || v.isNull(); }

QVariantMap mapOf(const QVariant &v) {
    // A JavaScript object can arrive wrapped in a QJSValue, which has to be unwrapped before its
    // entries can be read as a map.
    if (v.typeId() == qMetaTypeId<QJSValue>()) return v.value<QJSValue>().toVariant().toMap();
    return v.toMap();
}

// Decides between the number and map branches. A numeric string does not count as a number, so
// "12" is read as a map without entries and gives zeros.
bool isNumber(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::Double: case QMetaType::Float: case QMetaType::LongLong:
    case QMetaType::UInt: case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}
} // namespace

GlassCardStyle::Corners GlassCardStyle::corners(double radius, const QVariant &borderRadius) {
    if (isAbsent(borderRadius)) return {radius, radius, radius, radius};
    if (isNumber(borderRadius)) {
        const double r = borderRadius.toDouble();
        return {r, r, r, r};
    }
    const QVariantMap m = mapOf(borderRadius);
    return {m.value(QStringLiteral("topLeft")).toDouble(), m.value(QStringLiteral("topRight")).toDouble(),
            m.value(QStringLiteral("bottomRight")).toDouble(), m.value(QStringLiteral("bottomLeft")).toDouble()};
}

GlassCardStyle::Insets GlassCardStyle::insets(const QVariant &padding) {
    if (isAbsent(padding)) return {};
    if (isNumber(padding)) {
        const double p = padding.toDouble();
        return {p, p, p, p};
    }
    const QVariantMap m = mapOf(padding);
    const double h = m.value(QStringLiteral("horizontal")).toDouble();
    const double v = m.value(QStringLiteral("vertical")).toDouble();
    auto side = [&](const char *key, double fallback) {
        const QVariant s = m.value(QString::fromLatin1(key));
        // A named side wins over the axis value, even when it is 0. With horizontal 12 and left 4,
        // left is 4, right is 12, and top and bottom are 0.
        return s.isValid() ? s.toDouble() : fallback;
    };
    return {side("left", h), side("top", v), side("right", h), side("bottom", v)};
}

QColor GlassCardStyle::sectionFill(const QVariant &color, const QColor &cardColor) {
    if (isAbsent(color)) return cardColor;
    const QColor c = color.value<QColor>();
    // A value that does not convert to a colour falls back as well, while a fully transparent
    // colour is valid and is kept.
    return c.isValid() ? c : cardColor;
}

QColor GlassCardStyle::sectionBorder(const QVariant &borderColor, const QColor &dividerColor) {
    return sectionFill(borderColor, dividerColor);
}

QVariantMap GlassCardStyle::cornersOf(double radius, const QVariant &borderRadius) const {
    const Corners c = corners(radius, borderRadius);
    return {{QStringLiteral("topLeft"), c.topLeft},
            {QStringLiteral("topRight"), c.topRight},
            {QStringLiteral("bottomRight"), c.bottomRight},
            {QStringLiteral("bottomLeft"), c.bottomLeft}};
}

QVariantMap GlassCardStyle::insetsOf(const QVariant &padding) const {
    const Insets i = insets(padding);
    return {{QStringLiteral("left"), i.left},
            {QStringLiteral("top"), i.top},
            {QStringLiteral("right"), i.right},
            {QStringLiteral("bottom"), i.bottom}};
}

} // namespace qh
