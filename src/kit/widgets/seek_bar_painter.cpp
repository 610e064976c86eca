/*
 * Computes the seek bar's geometry from progress, thickness and canvas size, and tells whether a
 * new frame would differ from the previous one.
 */
#include "kit/widgets/seek_bar_painter.h"

#include <algorithm>

namespace qh {

SeekBarPainter::Layout SeekBarPainter::layout(double width, double height) const {
    Layout out;
    if (width <= 0) return out;
    const double y = height / 2;
    out.cornerRadius = thickness;
    // Gives no rectangle for a zero length, so progress 0 has no fill. At width 200, height 20,
    // thickness 4 and progress 0.25 the fill runs from (0, 8) to (50, 12).
    auto bar = [&](double p) -> std::optional<QRectF> {
        const double length = std::clamp(p * width, 0.0, width);
        if (length <= 0) return std::nullopt;
        return QRectF(QPointF(0, y - thickness / 2), QPointF(length, y + thickness / 2));
    };
    out.track = bar(1);
    out.fill = bar(progress);
    // Held within 5 and W − 5; on a bar narrower than the knob the left bound wins.
    if (knobShown) out.knob = QPointF(std::max(knobRadius, std::min(progress * width, width - knobRadius)), y);
    return out;
}

bool SeekBarPainter::shouldRepaint(const SeekBarPainter &previous) const {
    return progress != previous.progress || thickness != previous.thickness || knobShown != previous.knobShown
           || fillColor != previous.fillColor || trackColor != previous.trackColor;
}

} // namespace qh
