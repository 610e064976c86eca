#pragma once
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace qh {

// The window's five shapes; every change goes through the window service's morph.
enum class ZqWindowMode { normal, dock, strip, bubble, hidden };
QString zqWindowModeName(ZqWindowMode mode);  // "ZqWindowMode.dock"

enum class ZqFloatingCorner { topLeft, topRight, bottomLeft, bottomRight };
QString zqFloatingCornerName(ZqFloatingCorner corner);
std::optional<ZqFloatingCorner> zqFloatingCornerFromName(const QString &name);

// Where the floating modes hang from: a corner of the window and the point it sits on.
struct FloatingAnchor {
    ZqFloatingCorner corner = ZqFloatingCorner::bottomRight;
    QPointF point;
    bool operator==(const FloatingAnchor &) const = default;
};

// The pure geometry of the window service: sizes per mode, anchors, snapping, keeping a
// window on a screen. All in logical pixels of the global desktop space; work areas are the
// screens' available geometry.
class WindowGeometry {
public:
    WindowGeometry() = delete;

    static constexpr QSizeF DefaultNormalSize{1440, 920};
    static constexpr QSizeF DefaultDockSize{400, 620};
    static constexpr QSizeF StripSize{404, 60};
    static constexpr QSizeF BubbleSize{72, 72};

    // Minimum and maximum size of a visible mode.
    static QSizeF minimumSize(ZqWindowMode mode);
    static QSizeF maximumSize(ZqWindowMode mode);

    // The mode's minimum kept inside a work area: on a small or highly scaled screen the
    // window must still fit, title bar and all.
    static QSizeF minimumSizeIn(ZqWindowMode mode, const QRectF &workArea);
    // Room kept for the window manager's frame when a size is shrunk to a work area: the work
    // area holds the frame, the window's size is without it.
    static constexpr QSizeF FrameAllowance{16, 40};
    // A size shrunk to the work area, less the frame's allowance, where it is larger.
    static QSizeF fitted(const QSizeF &size, const QRectF &workArea);
    // The default normal window, fitted to the work area and centred on it.
    static QRectF defaultNormalRect(const QRectF &workArea);

    // Whether a window of this size fits the mode (16 px of slack); hidden always fits.
    static bool geometryMatchesMode(ZqWindowMode mode, const QSizeF &size);
    // As above, a normal window as small as the work area allows counting as normal.
    static bool geometryMatchesMode(ZqWindowMode mode, const QSizeF &size, const QRectF &workArea);
    // The mode a window of this size looks like.
    static ZqWindowMode modeFromGeometry(const QSizeF &size);
    // Within 16 px in both directions.
    static bool closeEnough(const QSizeF &a, const QSizeF &b);

    static QRectF placeAtAnchor(const QSizeF &size, const FloatingAnchor &anchor, const QRectF &workArea);
    static FloatingAnchor anchorFromRect(const QRectF &rect, const QRectF &workArea);
    static QRectF snapToEdges(const QRectF &rect, const QRectF &workArea);
    // A saved rectangle moved (and shrunk) onto a screen when its title strip is not on one.
    static QRectF onScreen(const QRectF &rect, const QList<QRectF> &workAreas);
    static bool isPlausibleNormalRect(const QRectF &rect);
    // The default anchor: bottom right, 22 px in from the work area's corner.
    static FloatingAnchor defaultAnchor(const QRectF &workArea);
    // A dock size read back is used only inside the dock's limits.
    static bool isUsableDockSize(const QSizeF &size);
    // The work area holding the point (left and top edges in), else the first.
    static QRectF workAreaAt(const QPointF &point, const QList<QRectF> &workAreas);

    // Log text forms: "1440x920", "12,34", "1440x920@12,34" (no decimals) and "800.0".
    static QString sizeText(const QSizeF &size);
    static QString rectText(const std::optional<QRectF> &rect);
    static QString pointText(const QPointF &point);
    static QString decimalText(double value);
};

} // namespace qh
