#pragma once
#include <QColor>
#include <QList>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

namespace qh {

// One box shadow of the colour tables (normal blur style).
struct ThemeShadow {
    Q_GADGET
    QML_VALUE_TYPE(themeShadow)
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(QPointF offset MEMBER offset)
    Q_PROPERTY(qreal blurRadius MEMBER blurRadius)
    Q_PROPERTY(qreal spreadRadius MEMBER spreadRadius)
public:
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
    qreal spreadRadius = 0;
    bool operator==(const ThemeShadow &) const = default;
};

} // namespace qh
