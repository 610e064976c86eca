#pragma once
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qh {

// A round glow in one colour: `innerOpacity` at the centre, `middleOpacity` at `middle` of
// the radius, clear from the edge on; linear between, as a two-dimensional context's radial
// gradient fills it. The radius is half the item's shorter side, the centre the item's.
struct RadialGlowProfile {
    QColor color;
    qreal innerOpacity = 0.55;
    qreal middle = 0.55;
    qreal middleOpacity = 0.16;
    // The opacity at `t` of the radius (0 the centre, 1 the edge).
    qreal opacityAt(qreal t) const;
};

// The glow's picture, `side` pixels square, premultiplied; each pixel is the profile at its
// centre.
QImage radialGlowPicture(const RadialGlowProfile &profile, int side);

// The glow drawn from a small picture made once on the CPU and scaled with linear filtering
// (the profile is linear in the radius, so the scaled picture matches it closely), through the
// scene graph's plain texture drawing: no painting canvas, no full-size picture, no shader.
class RadialGlow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY profileChanged)
    Q_PROPERTY(qreal innerOpacity READ innerOpacity WRITE setInnerOpacity NOTIFY profileChanged)
    Q_PROPERTY(qreal middle READ middle WRITE setMiddle NOTIFY profileChanged)
    Q_PROPERTY(qreal middleOpacity READ middleOpacity WRITE setMiddleOpacity NOTIFY profileChanged)
public:
    // The picture's side at most: past it scaling costs nothing visible.
    static constexpr int LargestPicture = 192;

    explicit RadialGlow(QQuickItem *parent = nullptr);

    QColor color() const { return _profile.color; }
    void setColor(const QColor &color);
    qreal innerOpacity() const { return _profile.innerOpacity; }
    void setInnerOpacity(qreal opacity);
    qreal middle() const { return _profile.middle; }
    void setMiddle(qreal position);
    qreal middleOpacity() const { return _profile.middleOpacity; }
    void setMiddleOpacity(qreal opacity);

signals:
    void profileChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &now, const QRectF &before) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void changeProfile(qreal &field, qreal value);
    void repaint();

    RadialGlowProfile _profile;
    bool _pictureStale = true;
};

} // namespace qh
