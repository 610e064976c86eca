#pragma once
#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

namespace qh {

// Building and drawing the glyphs' SVG documents.
class GlyphSvg {
public:
    static QString svgNamespace() { return QStringLiteral("http://www.w3.org/2000/svg"); }
    // <svg … stroke="currentColor" stroke-width="W" …>inner</svg> (editor and navigation glyphs).
    static QString currentColorDocument(const QString &inner, const QString &strokeWidth);
    // A stroke width as a decimal number: 2 → "2.0", 1.75 → "1.75".
    static QString decimal(double value);
    // Draws the document at size × size logical pixels (times devicePixelRatio) and tints every
    // drawn pixel with color, keeping its alpha (source-in). A null image when it cannot parse.
    static QImage render(const QString &svg, qreal size, const QColor &color, qreal devicePixelRatio = 1);
};

} // namespace qh
