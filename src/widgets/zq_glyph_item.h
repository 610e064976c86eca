#pragma once
#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qh {

// Draws an inline stroke glyph (the inner elements of a 24-unit view box) at the item's size
// in one colour, with the stroke width ZqIcon gives for that size.
class ZqGlyphItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString outline READ outline WRITE setOutline NOTIFY outlineChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit ZqGlyphItem(QQuickItem *parent = nullptr);

    QString outline() const { return _outline; }
    void setOutline(const QString &outline);
    QColor color() const { return _color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

signals:
    void outlineChanged();
    void colorChanged();

private:
    QString _outline;
    QColor _color = Qt::white;
};

} // namespace qh
