/*
 * Holds a split pane's limits, its stored left width and the drag flag. Layout code sets the
 * limits and reads shownLeftWidth, while the handle's drag feeds dragUpdate(), which writes the
 * stored width back. One signal covers all properties, since a change to any limit can move the
 * shown width.
 */
#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The split pane's left width against the available width: the right pane keeps at least
// 320 px; the handle's drag moves the shown width within the limits of the last layout.
class ZqSplitPaneController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double initialLeftWidth READ initialLeftWidth WRITE setInitialLeftWidth NOTIFY changed)
    Q_PROPERTY(double minLeftWidth READ minLeftWidth WRITE setMinLeftWidth NOTIFY changed)
    Q_PROPERTY(double maxLeftWidth READ maxLeftWidth WRITE setMaxLeftWidth NOTIFY changed)
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY changed)
    Q_PROPERTY(double leftWidth READ leftWidth NOTIFY changed)
    Q_PROPERTY(double shownLeftWidth READ shownLeftWidth NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
public:
    static constexpr double kRightMinimum = 320;
    static constexpr double kHandleWidth = 5;

    using QObject::QObject;

    double initialLeftWidth() const { return _initial; }
    void setInitialLeftWidth(double w);
    double minLeftWidth() const { return _min; }
    void setMinLeftWidth(double w);
    double maxLeftWidth() const { return _max; }
    void setMaxLeftWidth(double w);
    double availableWidth() const { return _available; }
    void setAvailableWidth(double w);

    // The stored width, which may lie outside the current limits. Narrowing the available width
    // leaves it alone, so the pane grows back when there is room again.
    double leftWidth() const { return _leftWidth; }
    bool dragging() const { return _dragging; }
    // Never below _min, which shownLeftWidth() relies on for its clamp.
    double maxLeft() const { return maxLeftFor(_available, _min, _max); }
    double shownLeftWidth() const;

    Q_INVOKABLE void dragStart();
    Q_INVOKABLE void dragUpdate(double dx);
    Q_INVOKABLE void dragEnd();

    static double maxLeftFor(double available, double minLeft, double maxLeft);

signals:
    void changed();

private:
    double _initial = 420;
    double _min = 340;
    double _max = 560;
    // While this is 0 the right minimum cannot fit, so the left pane shows at _min.
    double _available = 0;
    double _leftWidth = 420;
    // Set by the first setInitialLeftWidth(); later calls change _initial but not _leftWidth.
    bool _initialSet = false;
    bool _dragging = false;
};

} // namespace qh
