#pragma once
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qh {

// A text style of the theme: family with its fallbacks, size in logical pixels, weight
// (100…900), letter spacing in pixels, line height as a multiple of the size.
class ThemeTextStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeTextStyle)
    Q_PROPERTY(QString family MEMBER family)
    Q_PROPERTY(QStringList familyFallback MEMBER familyFallback)
    Q_PROPERTY(qreal size MEMBER size)
    Q_PROPERTY(int weight MEMBER weight)
    Q_PROPERTY(qreal letterSpacing MEMBER letterSpacing)
    Q_PROPERTY(qreal height MEMBER height)
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(bool tabularFigures MEMBER tabularFigures)
    Q_PROPERTY(QFont font READ font)
    Q_PROPERTY(qreal lineHeightPixels READ lineHeightPixels)
public:
    QString family;
    QStringList familyFallback;
    qreal size = 0;
    int weight = 400;
    qreal letterSpacing = 0;  // 0: none
    qreal height = 0;         // 0: the font's own line height
    QColor color;
    // "tnum": Qt 6.4 has no font-feature switch; the flag is kept for when it does.
    bool tabularFigures = false;

    // The QFont of this style: families in fallback order, pixel size (a fractional size
    // goes through points at 96 dpi), weight and letter spacing.
    QFont font() const;
    // size × height, or 0 when the style leaves the line height to the font.
    qreal lineHeightPixels() const { return height > 0 ? size * height : 0; }

    bool operator==(const ThemeTextStyle &) const = default;
};

} // namespace qh
