#pragma once
#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qh {

// Draws one SVG document at the item's size, every drawn pixel tinted with one colour (its
// alpha kept). An empty document draws nothing.
class SvgGlyphItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString svg READ svg WRITE setSvg NOTIFY svgChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit SvgGlyphItem(QQuickItem *parent = nullptr);

    QString svg() const { return _svg; }
    void setSvg(const QString &svg);
    QColor color() const { return _color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

signals:
    void svgChanged();
    void colorChanged();

private:
    QString _svg;
    QColor _color = Qt::white;
};

} // namespace qh
