#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace qh {

// The state and gestures of ZqSeekBar: a thin bar showing a fraction that a click or a drag
// sets. changed fires on every click and drag movement, changeEnd once when it ends; while a
// drag is under way the bar shows the dragged fraction whatever value the caller passes.
class ZqSeekBarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY stateChanged)
    Q_PROPERTY(double barHeight MEMBER _barHeight NOTIFY stateChanged)
    Q_PROPERTY(double activeBarHeight MEMBER _activeBarHeight NOTIFY stateChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY stateChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY stateChanged)
    Q_PROPERTY(double display READ display NOTIFY stateChanged)
    Q_PROPERTY(double thickness READ thickness NOTIFY stateChanged)
    Q_PROPERTY(bool knobShown READ knobShown NOTIFY stateChanged)
    Q_PROPERTY(bool handCursor READ enabled NOTIFY stateChanged)

public:
    static constexpr double height = 18;

    explicit ZqSeekBarController(QObject *parent = nullptr) : QObject(parent) {}

    double value() const { return _value; }
    void setValue(double value);
    bool enabled() const { return _enabled; }
    void setEnabled(bool enabled);
    bool hovered() const { return _hovered; }
    void setHovered(bool hovered);
    bool dragging() const { return _dragging; }
    std::optional<double> dragValue() const { return _dragValue; }
    void setBarHeights(double rest, double active);

    // The fraction shown: the dragged one during a drag, else value, held within 0 and 1.
    double display() const;
    double thickness() const { return (_hovered || _dragging) ? _activeBarHeight : _barHeight; }
    bool knobShown() const { return (_hovered || _dragging) && _enabled; }

    // Gestures, x in the bar's coordinates, width the bar's width.
    Q_INVOKABLE void tapDown(double x, double width);
    Q_INVOKABLE void dragStart(double x, double width);
    Q_INVOKABLE void dragUpdate(double x, double width);
    Q_INVOKABLE void dragEnd(double width);

signals:
    void changed(double fraction);
    void changeEnd(double fraction);
    void stateChanged();

private:
    void _emit(double x, double width, bool end);

    double _value = 0;
    double _barHeight = 4;
    double _activeBarHeight = 6;
    bool _enabled = true;
    bool _hovered = false;
    bool _dragging = false;
    std::optional<double> _dragValue;
};

} // namespace qh
