#pragma once
#include <QFont>
#include <QString>
#include <optional>

namespace qh {

// Lays a long text beside a float at its top left: the first lines run in a column right of
// the float, the rest continues at full width below it; too narrow a column falls back to
// the float stacked above the whole text.
class WrapAroundText {
public:
    struct Params {
        int floatLines = 9;
        double maxFloatFraction = 0.47;
        double minFloatCap = 0;
        double floatWidth = 0;
        double gap = 0;
        std::optional<int> maxLines;  // line limit of the text below the float
    };
    struct Layout {
        bool stacked = false;
        double floatBoxWidth = 0;
        double floatBoxHeight = 0;
        double columnWidth = 0;
        double lineHeight = 0;
        QString head;  // beside the float (stacked: empty)
        QString rest;  // below the float (stacked: the whole text)
        bool truncated = false;
    };

    static constexpr double minColumnWidth = 96;

    // F = min(floatWidth, max(minFloatCap, maxFloatFraction × W)).
    static double floatWidthFor(double width, const Params &p);
    // C = W − F − gap.
    static double columnWidthFor(double width, const Params &p) { return width - floatWidthFor(width, p) - p.gap; }

    // width: the available width (infinity when unbounded). lineHeight: the style's height
    // as a multiple of the font's pixel size, or 0 for the font's own line height.
    static Layout layout(const QString &text, const QFont &font, double lineHeight, double width, const Params &p);

    // Lines the text takes at the given width.
    static int lineCount(const QString &text, const QFont &font, double width);
    static QString stripLeadingBlanks(const QString &text);
};

} // namespace qh
