/*
 * Keeps the look of the bar in a single SeekBarPainter value that backs all six properties:
 * getters read its fields, and setters replace it through the two private helpers. Painting reads
 * that same value, so no second copy has to be kept in step.
 */
#pragma once
#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>
#include "kit/widgets/seek_bar_painter.h"

namespace qh {

// Paints one frame of ZqSeekBar (track, fill, knob) from SeekBarPainter; repaints only when
// the painter says the frame differs.
class ZqSeekBarItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY painterChanged)
    Q_PROPERTY(double thickness READ thickness WRITE setThickness NOTIFY painterChanged)
    Q_PROPERTY(bool knobShown READ knobShown WRITE setKnobShown NOTIFY painterChanged)
    Q_PROPERTY(QColor knobColor READ knobColor WRITE setKnobColor NOTIFY painterChanged)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY painterChanged)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY painterChanged)
public:
    explicit ZqSeekBarItem(QQuickItem *parent = nullptr);

    double progress() const { return _painter.progress; }
    void setProgress(double v);
    double thickness() const { return _painter.thickness; }
    void setThickness(double v);
    bool knobShown() const { return _painter.knobShown; }
    void setKnobShown(bool v);
    QColor knobColor() const { return _painter.knobColor; }
    void setKnobColor(const QColor &c);
    QColor fillColor() const { return _painter.fillColor; }
    void setFillColor(const QColor &c);
    QColor trackColor() const { return _painter.trackColor; }
    void setTrackColor(const QColor &c);

    void paint(QPainter *painter) override;

signals:
    // Shared by all the properties, so bindings on any of them are evaluated again when one
    // changes.
    void painterChanged();

private:
    // Writes one field, chosen by pointer to member, and does nothing when the value is equal. It
    // is defined in the .cpp file, so only code there can instantiate it.
    template <typename T>
    void set(T SeekBarPainter::*field, const T &value);
    // Takes the complete next state, to compare it with the current one before replacing it.
    void changed(const SeekBarPainter &next);

    SeekBarPainter _painter;
};

} // namespace qh
