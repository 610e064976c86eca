/*
 * Paints concentric rings whose look depends only on a phase, a colour and the item's size. The
 * setters store a new value, signal it and ask for a repaint; paint then draws the list that a
 * static function works out.
 */
#include "features/recordings/recording_rings.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace qh {

RecordingRings::RecordingRings(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void RecordingRings::setPhase(double phase) {
    if (phase == _phase) return;
    _phase = phase;
    emit phaseChanged();
    update();
}

void RecordingRings::setColor(const QColor &color) {
    if (color == _color) return;
    _color = color;
    emit colorChanged();
    update();
}

QList<RecordingRings::Ring> RecordingRings::rings(double phase, double fullRadius) {
    QList<Ring> out;
    // Dividing by 7 keeps the outermost ring visible: alpha falls from 28 at i = 1 to 5 at i = 6,
    // not to 0.
    for (int i = 1; i <= 6; ++i)
        out.append({i / 6.0 * fullRadius, 1.0, int(std::lround((1.0 - i / 7.0) * 0.13 * 255))});
    for (int k = 0; k < 3; ++k) {
        // Only the fraction counts, so any finite phase works: k = 2 at phase 0.5 gives t = 0.167,
        // radius 0.317 of full and alpha 96.
        const double shifted = k / 3.0 + phase;
        const double t = shifted - std::floor(shifted);
        out.append({(0.18 + 0.82 * t) * fullRadius, 1.6, int(std::lround((1.0 - t) * 0.45 * 255))});
    }
    return out;
}

void RecordingRings::paint(QPainter *painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2, height() / 2);
    const double full = std::min(width(), height()) / 2;
    for (const Ring &ring : rings(_phase, full)) {
        QColor c = _color;
        c.setAlpha(ring.alpha);
        painter->setPen(QPen(c, ring.width));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(centre, ring.radius, ring.radius);
    }
}

} // namespace qh
