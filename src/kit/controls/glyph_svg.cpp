/*
 * Wraps glyph shapes in an SVG document and rasterises such a document into a tinted image. The
 * inner markup goes in verbatim, so it must already be well-formed SVG drawn for a 24 × 24 box.
 */
#include "kit/controls/glyph_svg.h"

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

#include "platform/text/text_forms.h"

namespace qh {

QString GlyphSvg::currentColorDocument(const QString &inner, const QString &strokeWidth) {
    return QStringLiteral("<svg xmlns=\"") + svgNamespace()
           + QStringLiteral("\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"") + strokeWidth
           + QStringLiteral("\" stroke-linecap=\"round\" stroke-linejoin=\"round\">") + inner + QStringLiteral("</svg>");
}

QString GlyphSvg::decimal(double value) { return platform::text::numberText(value); }

QImage GlyphSvg::render(const QString &svg, qreal size, const QColor &color, qreal devicePixelRatio) {
    QSvgRenderer renderer(svg.toUtf8());
    // Rounded up so a fractional size is not cut short: 15 logical pixels at ratio 1.25 are 18.75,
    // so 19.
    const int px = int(std::ceil(size * devicePixelRatio));
    if (!renderer.isValid() || px <= 0) return {};
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, which then works in logical units; that is why the rectangles
    // below use size, not px.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, size, size), color);
    painter.end();
    return image;
}

} // namespace qh
