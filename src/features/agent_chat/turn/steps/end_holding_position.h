#pragma once
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace qh {

// A thread view's scroll position that keeps the end of the content in view while the
// content grows, until the person scrolls, drags or touches it, something moves it above
// the end, or the viewport changes size. Nothing holds it again: a view that attaches anew
// gets a fresh position. The view reports its layout; the position answers with the offset.
class EndHoldingPosition : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool holdingEnd READ holdingEnd NOTIFY holdingEndChanged)
    Q_PROPERTY(double offset READ offset NOTIFY offsetChanged)
public:
    static constexpr double kEpsilon = 1e-3;

    explicit EndHoldingPosition(QObject *parent = nullptr);

    bool holdingEnd() const { return _holdingEnd; }
    double offset() const { return _offset; }

    // New extents; while holding, the offset moves to the end at once. False when it moved
    // (the view lays out once more at the new offset).
    Q_INVOKABLE bool applyContentDimensions(double minExtent, double maxExtent);
    Q_INVOKABLE bool applyViewportDimension(double dimension);
    // The offset was set; below the end it lets go.
    Q_INVOKABLE void setPixels(double offset);
    // A wheel or trackpad scroll, a drag or a touch that stops a motion.
    Q_INVOKABLE void userScroll();
    // A thread opened in the same view: its position starts holding the end, as a new one does.
    Q_INVOKABLE void holdAgain();
    // After a layout: true when a fling or spring-back must stop because content was put in
    // above the reading place (older messages) while it ran towards the top.
    Q_INVOKABLE bool applyNewDimensions(bool ballistic);
    void absorb(const EndHoldingPosition &other);

signals:
    void holdingEndChanged();
    void offsetChanged();

private:
    void release();

    bool _holdingEnd = true;
    double _offset = 0;
    std::optional<double> _minExtent, _maxExtent;
    std::optional<double> _viewport;
    std::optional<double> _lastMinExtent;
};

// The thread's scroll controller: the positions of the views attached to it.
class ThreadScrollController {
public:
    void attach(EndHoldingPosition *position);
    void detach(EndHoldingPosition *position);
    // Exactly one attached position, and it holds the end.
    bool holdingEnd() const;

private:
    // A view that goes away without detaching drops out by itself.
    QList<QPointer<EndHoldingPosition>> _positions;
};

} // namespace qh
