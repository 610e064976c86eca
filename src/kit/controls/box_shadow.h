#pragma once
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The shadow a rounded box casts, padded by the blur on each side: the box's alpha blurred
// across, kept to 8 bits, then blurred down and tinted (colour premultiplied), as the two-pass
// layer effect draws it. dpr is the screen's pixels per item unit.
QImage boxShadowPicture(QSizeF box, qreal cornerRadius, qreal blur, const QColor &color, qreal dpr = 1);
// How far the shadow reaches past the box on each side, in item units.
int boxShadowPad(qreal blur);

// A rounded box's shadow, drawn from a picture made once on the CPU for its size. It sits
// under the box it belongs to (the item has the box's geometry) and uses the scene graph's
// plain texture drawing, so a screen with such a shadow needs no layer and no shader of its
// own: each distinct shader costs the software rasteriser about a MiB to keep.
class BoxShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY blurChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal horizontalOffset READ horizontalOffset WRITE setHorizontalOffset NOTIFY horizontalOffsetChanged)
    Q_PROPERTY(qreal verticalOffset READ verticalOffset WRITE setVerticalOffset NOTIFY verticalOffsetChanged)
public:
    explicit BoxShadow(QQuickItem *parent = nullptr);

    qreal cornerRadius() const { return _cornerRadius; }
    void setCornerRadius(qreal radius);
    qreal blur() const { return _blur; }
    void setBlur(qreal blur);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    qreal horizontalOffset() const { return _horizontalOffset; }
    void setHorizontalOffset(qreal offset);
    qreal verticalOffset() const { return _verticalOffset; }
    void setVerticalOffset(qreal offset);

signals:
    void cornerRadiusChanged();
    void blurChanged();
    void colorChanged();
    void horizontalOffsetChanged();
    void verticalOffsetChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &now, const QRectF &before) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void repaint();

    qreal _cornerRadius = 0;
    qreal _blur = 0;
    QColor _color = Qt::black;
    qreal _horizontalOffset = 0;
    qreal _verticalOffset = 0;
    bool _pictureStale = true;
};

} // namespace qh
