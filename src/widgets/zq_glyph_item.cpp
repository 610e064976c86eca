/*
 * Paints an outline glyph in one colour. The setters ignore an equal value, otherwise signal and
 * schedule a repaint; paint() renders the SVG afresh each time and keeps no image.
 */
#include "widgets/zq_glyph_item.h"

#include <QPainter>
#include <QQuickWindow>
#include "kit/controls/glyph_svg.h"
#include "kit/controls/zq_icon.h"

namespace qh {

ZqGlyphItem::ZqGlyphItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
}

void ZqGlyphItem::setOutline(const QString &outline) {
    if (outline == _outline) return;
    _outline = outline;
    emit outlineChanged();
    update();
}

void ZqGlyphItem::setColor(const QColor &color) {
    if (color == _color) return;
    _color = color;
    emit colorChanged();
    update();
}

void ZqGlyphItem::paint(QPainter *painter) {
    // The glyph is a square of the shorter side at the top left: 24 by 16 draws 16 by 16.
    const qreal size = qMin(width(), height());
    if (_outline.isEmpty() || size <= 0) return;
    // An item not yet in a window has no pixel ratio to ask for.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QImage image = GlyphSvg::render(ZqIcon::svgFor(_outline, size), size, _color, dpr);
    if (!image.isNull()) painter->drawImage(QRectF(0, 0, size, size), image);
}

} // namespace qh
