/*
 * Draws a seek bar from one SeekBarPainter value that holds its progress, thickness, knob and
 * colours. Each setter returns early on an equal value, else edits a copy and passes it to
 * changed(), which stores it, signals and asks for a repaint if the look differs. paint() then
 * takes the geometry from the stored value's layout for the item's current size.
 */
#include "desktop/widgets/zq_seek_bar_item.h"

#include <QPainter>

namespace qh {

ZqSeekBarItem::ZqSeekBarItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void ZqSeekBarItem::changed(const SeekBarPainter &next) {
    // The knob colour is compared here as well, so a change of that colour alone repaints whatever
    // shouldRepaint answers.
    const bool repaint = next.shouldRepaint(_painter) || next.knobColor != _painter.knobColor;
    // Stored before the signal, so that handlers of painterChanged read the new values.
    _painter = next;
    emit painterChanged();
    if (repaint) update();
}

void ZqSeekBarItem::setProgress(double v) {
    if (v == _painter.progress) return;
    SeekBarPainter next = _painter;
    next.progress = v;
    changed(next);
}
void ZqSeekBarItem::setThickness(double v) {
    if (v == _painter.thickness) return;
    SeekBarPainter next = _painter;
    next.thickness = v;
    changed(next);
}
void ZqSeekBarItem::setKnobShown(bool v) {
    if (v == _painter.knobShown) return;
    SeekBarPainter next = _painter;
    next.knobShown = v;
    changed(next);
}
void ZqSeekBarItem::setKnobColor(const QColor &c) {
    if (c == _painter.knobColor) return;
    SeekBarPainter next = _painter;
    next.knobColor = c;
    changed(next);
}
void ZqSeekBarItem::setFillColor(const QColor &c) {
    if (c == _painter.fillColor) return;
    SeekBarPainter next = _painter;
    next.fillColor = c;
    changed(next);
}
void ZqSeekBarItem::setTrackColor(const QColor &c) {
    if (c == _painter.trackColor) return;
    SeekBarPainter next = _painter;
    next.trackColor = c;
    changed(next);
}

void ZqSeekBarItem::paint(QPainter *painter) {
    // Any part may be absent from the layout. The order matters: the fill covers the track and the
    // knob covers both.
    const SeekBarPainter::Layout l = _painter.layout(width(), height());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // Radius = thickness, clamped by Qt to half the side: both ends fully round.
    if (l.track) {
        painter->setBrush(_painter.trackColor);
        painter->drawRoundedRect(*l.track, l.cornerRadius, l.cornerRadius);
    }
    if (l.fill) {
        painter->setBrush(_painter.fillColor);
        painter->drawRoundedRect(*l.fill, l.cornerRadius, l.cornerRadius);
    }
    if (l.knob) {
        painter->setBrush(_painter.knobColor);
        painter->drawEllipse(*l.knob, SeekBarPainter::knobRadius, SeekBarPainter::knobRadius);
    }
}

} // namespace qh
