#pragma once
#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The rules of GlassCard and the two section cards of the post sheets: which corner radii
// and insets apply, and which colours a section card falls back to.
class GlassCardStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double blurSigma READ blurSigma CONSTANT)
    Q_PROPERTY(double sectionBlurSigma READ sectionBlurSigma CONSTANT)
    Q_PROPERTY(double sectionRadius READ sectionRadius CONSTANT)
    Q_PROPERTY(double sectionPadding READ sectionPadding CONSTANT)
public:
    explicit GlassCardStyle(QObject *parent = nullptr) : QObject(parent) {}

    struct Corners {
        double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
        bool operator==(const Corners &) const = default;
    };
    struct Insets {
        double left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Insets &) const = default;
    };

    // borderRadius when given (a number for all four, or a map of topLeft, topRight,
    // bottomRight, bottomLeft, missing ones 0), else radius on all four corners.
    static Corners corners(double radius, const QVariant &borderRadius);
    // A number for every side, a map of left/top/right/bottom (or horizontal/vertical), or
    // none at all (zero).
    static Insets insets(const QVariant &padding);
    // The post-detail section card's fill and border: the sheet's own, else the theme's.
    static QColor sectionFill(const QVariant &color, const QColor &cardColor);
    static QColor sectionBorder(const QVariant &borderColor, const QColor &dividerColor);

    // The same as maps for QML: { topLeft, topRight, bottomRight, bottomLeft } and
    // { left, top, right, bottom }.
    Q_INVOKABLE QVariantMap cornersOf(double radius, const QVariant &borderRadius) const;
    Q_INVOKABLE QVariantMap insetsOf(const QVariant &padding) const;
    Q_INVOKABLE QColor fillOf(const QVariant &color, const QColor &cardColor) const { return sectionFill(color, cardColor); }
    Q_INVOKABLE QColor borderOf(const QVariant &borderColor, const QColor &dividerColor) const {
        return sectionBorder(borderColor, dividerColor);
    }

    static double blurSigma() { return 16; }
    static double sectionBlurSigma() { return 6; }
    static double sectionRadius() { return 14; }
    static double sectionPadding() { return 14; }
};

} // namespace qh
