/*
 * Renders the document through GlyphSvg on each paint and keeps no image between paints. The
 * setters and size changes only call update(), so several changes before a frame can share one
 * paint.
 */
#include "kit/controls/svg_glyph_item.h"

#include <QPainter>
#include <QQuickWindow>
#include "kit/controls/glyph_svg.h"

namespace qh {

SvgGlyphItem::SvgGlyphItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void SvgGlyphItem::setSvg(const QString &svg) {
    if (svg == _svg) return;
    _svg = svg;
    emit svgChanged();
    update();
}

void SvgGlyphItem::setColor(const QColor &color) {
    if (color == _color) return;
    _color = color;
    emit colorChanged();
    update();
}

void SvgGlyphItem::paint(QPainter *painter) {
    // The glyph is a square of the shorter side, drawn from the top left: a 30 × 20 item fills its
    // left 20.
    const qreal size = qMin(width(), height());
    if (_svg.isEmpty() || size <= 0) return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QImage image = GlyphSvg::render(_svg, size, _color, dpr);
    if (!image.isNull()) painter->drawImage(QRectF(0, 0, size, size), image);
}

} // namespace qh
