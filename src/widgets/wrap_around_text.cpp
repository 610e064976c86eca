/*
 * Splits a text between a narrow column beside a float and the full width below it. layout() works
 * out the column, measures the text in it with QTextLayout, cuts after the last line that fits
 * beside the float, and may measure the remainder again to see whether it exceeds the line limit.
 */
#include "widgets/wrap_around_text.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace qh {

namespace {

void layOut(QTextLayout &layout, double width) {
    QTextOption option;
    // A word wider than the line is broken inside rather than overflowing, which matters in narrow
    // columns.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
    }
    layout.endLayout();
}

} // namespace

double WrapAroundText::floatWidthFor(double width, const Params &p) {
    // With a width of 400, a fraction of 0.47 and no minimum cap, the cap is 188: a float asking
    // for 150 gets 150, one asking for 250 gets 188.
    return std::min(p.floatWidth, std::max(p.minFloatCap, p.maxFloatFraction * width));
}

QString WrapAroundText::stripLeadingBlanks(const QString &text) {
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t')) ++i;
    return text.mid(i);
}

int WrapAroundText::lineCount(const QString &text, const QFont &font, double width) {
    QTextLayout layout(text, font);
    layOut(layout, width);
    return layout.lineCount();
}

WrapAroundText::Layout WrapAroundText::layout(const QString &text, const QFont &font, double lineHeight, double width,
                                              const Params &p) {
    Layout out;
    const bool unbounded = !std::isfinite(width);
    const double f = floatWidthFor(width, p);
    const double c = width - f - p.gap;
    // pixelSize() is -1 for a font set in points; 12 pt then counts as 16 px, at 96 per inch.
    const double pixelSize = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    out.lineHeight = lineHeight > 0 ? pixelSize * lineHeight : QFontMetricsF(font).height();
    out.floatBoxHeight = p.floatLines * out.lineHeight;
    out.columnWidth = c;

    auto stacked = [&] {
        out.stacked = true;
        // Unbounded: the float keeps the width it asks for.
        out.floatBoxWidth = unbounded ? p.floatWidth : width;
        out.head.clear();
        out.rest = text;
        out.truncated = false;
        return out;
    };
    // With a float capped at 0.47 and a gap of 12, a width of 300 leaves 147 and runs beside; 200
    // leaves 94, under 96, and stacks.
    if (unbounded || c < minColumnWidth) return stacked();

    QTextLayout measure(text, font);
    layOut(measure, std::max(c, minColumnWidth));
    qsizetype split = text.size();
    // A text that needs no more than floatLines lines stays whole in head, with rest empty.
    if (measure.lineCount() > p.floatLines) {
        const QTextLine line = measure.lineAt(p.floatLines - 1);
        split = std::clamp<qsizetype>(line.textStart() + line.textLength(), 0, text.size());
    }
    // Empty text ends here, as there is nothing to put beside the float.
    if (split == 0) return stacked();

    out.floatBoxWidth = f;
    out.head = text.left(split);
    // Blanks left at the cut would indent the first full-width line; line breaks are kept.
    out.rest = stripLeadingBlanks(text.mid(split));
    out.truncated = !out.rest.isEmpty() && p.maxLines && lineCount(out.rest, font, width) > *p.maxLines;
    return out;
}

} // namespace qh
