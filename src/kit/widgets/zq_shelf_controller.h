#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The shelf's state: hovering, and whether its list is at its start or end; which arrows
// show; where a nudge goes.
class ZqShelfController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hovering READ hovering WRITE setHovering NOTIFY changed)
    Q_PROPERTY(bool atStart READ atStart NOTIFY changed)
    Q_PROPERTY(bool atEnd READ atEnd NOTIFY changed)
    Q_PROPERTY(bool leftArrowVisible READ leftArrowVisible NOTIFY changed)
    Q_PROPERTY(bool rightArrowVisible READ rightArrowVisible NOTIFY changed)
public:
    using QObject::QObject;

    bool hovering() const { return _hovering; }
    void setHovering(bool hovering);
    bool atStart() const { return _atStart; }
    bool atEnd() const { return _atEnd; }
    bool leftArrowVisible() const { return _hovering && !_atStart; }
    bool rightArrowVisible() const { return _hovering && !_atEnd; }

    // A scroll notification: at the start within 4 px of 0, at the end within 4 px of the
    // maximum. Notifies only when a flag changed.
    Q_INVOKABLE void onScroll(double pixels, double maxScrollExtent);

    // Viewport less one item, at least one item and at most 2000.
    Q_INVOKABLE static double nudgeStep(double viewportWidth, double itemWidth);
    // Where a nudge in direction −1 or +1 lands, held within 0 and the maximum.
    Q_INVOKABLE static double nudgeTarget(double pixels, double viewportWidth, double itemWidth,
                                          double maxScrollExtent, int direction);

signals:
    void changed();

private:
    bool _hovering = false;
    bool _atStart = true;
    bool _atEnd = false;
};

} // namespace qh
