#pragma once
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <optional>

namespace qh {

// What one frame of the seek bar draws: the track (the bar for 1), the fill (the bar for the
// progress) and the knob, on a canvas of width × height.
class SeekBarPainter {
public:
    static constexpr double knobRadius = 5;

    double progress = 0;
    double thickness = 0;
    bool knobShown = false;
    QColor knobColor, fillColor, trackColor;

    struct Layout {
        std::optional<QRectF> track;
        std::optional<QRectF> fill;
        std::optional<QPointF> knob;
        double cornerRadius = 0;  // the thickness: both ends fully round
    };
    Layout layout(double width, double height) const;
    // Repaint when progress, thickness, knob, fill or track differ (not the knob colour).
    bool shouldRepaint(const SeekBarPainter &previous) const;
};

} // namespace qh
