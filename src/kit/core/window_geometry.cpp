/*
 * Works out window sizes and positions from plain numbers, keeping no state and touching no real
 * window, so the functions can be called in any order. Sizes start from the per-mode limits and
 * are shrunk to a work area by fitted. A floating rectangle is reduced to a corner and a point by
 * anchorFromRect, and placeAtAnchor builds a rectangle of a possibly different size from that
 * pair. Saved rectangles and sizes have their own checks, and the text helpers at the end give
 * names and log forms.
 */
#include "kit/core/window_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qh {

namespace {

// Tolerance for size comparisons. The literals in geometryMatchesMode already have it worked in
// (dock minimum 340 - 16 = 324), so they must be changed along with it.
constexpr double kSlack = 16;
constexpr double kSnapDistance = 36;
constexpr double kEdgeInset = 22;

// Clamp that puts an oversized window at the area's start instead of failing.
double clampStart(double value, double low, double high) { return std::max(low, std::min(value, std::max(low, high))); }

double overlap(double aStart, double aLength, double bStart, double bLength) {
    return std::max(0.0, std::min(aStart + aLength, bStart + bLength) - std::max(aStart, bStart));
}

QString wholeNumber(double v) { return QString::number(std::llround(v)); }

} // namespace

QString zqWindowModeName(ZqWindowMode mode) {
    // Indexed by the enumerator's value, so the entries must keep the order of ZqWindowMode and
    // cover all of it.
    static const char *names[] = {"normal", "dock", "strip", "bubble", "hidden"};
    return QStringLiteral("ZqWindowMode.") + QLatin1String(names[static_cast<int>(mode)]);
}

QString zqFloatingCornerName(ZqFloatingCorner corner) {
    static const char *names[] = {"topLeft", "topRight", "bottomLeft", "bottomRight"};
    return QLatin1String(names[static_cast<int>(corner)]);
}

std::optional<ZqFloatingCorner> zqFloatingCornerFromName(const QString &name) {
    // Tries each corner's own name, so both directions share one table. The bound must follow the
    // number of enumerators; the comparison is case-sensitive, and an unknown name gives nullopt.
    for (int i = 0; i < 4; ++i)
        if (zqFloatingCornerName(static_cast<ZqFloatingCorner>(i)) == name) return static_cast<ZqFloatingCorner>(i);
    return std::nullopt;
}

QSizeF WindowGeometry::minimumSize(ZqWindowMode mode) {
    switch (mode) {
    case ZqWindowMode::normal: return {960, 660};
    case ZqWindowMode::dock: return {340, 420};
    case ZqWindowMode::strip: return StripSize;
    case ZqWindowMode::bubble: return BubbleSize;
    case ZqWindowMode::hidden: return {1, 1};
    }
    return {1, 1};
}

QSizeF WindowGeometry::maximumSize(ZqWindowMode mode) {
    switch (mode) {
    case ZqWindowMode::dock: return {560, 900};
    case ZqWindowMode::strip: return StripSize;
    case ZqWindowMode::bubble: return BubbleSize;
    default: return {100000, 100000};
    }
}

QSizeF WindowGeometry::fitted(const QSizeF &size, const QRectF &area) {
    if (area.isEmpty()) return size;
    // The floor of 1 keeps a tiny area from giving a zero or negative size. On a 1366x768 area the
    // room is 1350x728, so the default 1440x920 becomes 1350x728.
    const QSizeF room(std::max(1.0, area.width() - FrameAllowance.width()), std::max(1.0, area.height() - FrameAllowance.height()));
    return {std::min(size.width(), room.width()), std::min(size.height(), room.height())};
}

QSizeF WindowGeometry::minimumSizeIn(ZqWindowMode mode, const QRectF &area) {
    return fitted(minimumSize(mode), area);
}

QRectF WindowGeometry::defaultNormalRect(const QRectF &area) {
    const QSizeF size = fitted(DefaultNormalSize, area);
    return {area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2, size.width(),
            size.height()};
}

bool WindowGeometry::geometryMatchesMode(ZqWindowMode mode, const QSizeF &size, const QRectF &area) {
    // Only the normal mode's minimum bends to the screen; other modes, or an empty area, use the
    // fixed limits.
    if (mode != ZqWindowMode::normal || area.isEmpty()) return geometryMatchesMode(mode, size);
    // On a 1024x600 area the room is 1008x560, so the least normal size is 960x560, and with the
    // slack 944x544 still counts.
    const QSizeF least = minimumSizeIn(mode, area);
    return size.width() >= least.width() - kSlack && size.height() >= least.height() - kSlack;
}

bool WindowGeometry::closeEnough(const QSizeF &a, const QSizeF &b) {
    return std::abs(a.width() - b.width()) <= kSlack && std::abs(a.height() - b.height()) <= kSlack;
}

bool WindowGeometry::geometryMatchesMode(ZqWindowMode mode, const QSizeF &size) {
    switch (mode) {
    case ZqWindowMode::hidden: return true;
    case ZqWindowMode::bubble: return closeEnough(size, BubbleSize);
    case ZqWindowMode::strip: return closeEnough(size, StripSize);
    case ZqWindowMode::dock:
        // The dock's limits of 340..560 by 420..900, widened by the slack on both sides.
        return size.width() >= 324 && size.width() <= 576 && size.height() >= 404 && size.height() <= 916;
    case ZqWindowMode::normal: return size.width() >= 944 && size.height() >= 644;
    }
    return false;
}

// The small fixed shapes are tested first, because they would also pass the dock test. Being short
// in one direction is enough for dock: 1000x600 is dock, as 600 is below 660.
ZqWindowMode WindowGeometry::modeFromGeometry(const QSizeF &size) {
    if (closeEnough(size, BubbleSize)) return ZqWindowMode::bubble;
    if (closeEnough(size, StripSize)) return ZqWindowMode::strip;
    if (size.width() < 960 || size.height() < 660) return ZqWindowMode::dock;
    return ZqWindowMode::normal;
}

QRectF WindowGeometry::placeAtAnchor(const QSizeF &size, const FloatingAnchor &anchor, const QRectF &area) {
    const double w = size.width(), h = size.height();
    const bool right = anchor.corner == ZqFloatingCorner::topRight || anchor.corner == ZqFloatingCorner::bottomRight;
    const bool bottom = anchor.corner == ZqFloatingCorner::bottomLeft || anchor.corner == ZqFloatingCorner::bottomRight;
    // The anchored corner stays on the point and the window grows away from it. With a
    // bottom-right anchor at x 1898, a 72 px wide bubble starts at 1826. The clamp then moves it
    // inside the area, so the corner may leave the point near an edge.
    const double left = clampStart(right ? anchor.point.x() - w : anchor.point.x(), area.left(), area.left() + area.width() - w);
    const double top = clampStart(bottom ? anchor.point.y() - h : anchor.point.y(), area.top(), area.top() + area.height() - h);
    return {left, top, w, h};
}

FloatingAnchor WindowGeometry::anchorFromRect(const QRectF &rect, const QRectF &area) {
    const double toLeft = rect.left() - area.left();
    const double toRight = area.left() + area.width() - (rect.left() + rect.width());
    const double toTop = rect.top() - area.top();
    const double toBottom = area.top() + area.height() - (rect.top() + rect.height());
    // The nearer edge wins on each axis, and a tie goes to left or top. The gaps are signed, so a
    // rectangle sticking out past the right edge has a negative gap there and anchors right.
    const bool right = toRight < toLeft;
    const bool bottom = toBottom < toTop;
    const QPointF point(right ? rect.left() + rect.width() : rect.left(), bottom ? rect.top() + rect.height() : rect.top());
    const ZqFloatingCorner corner = right ? (bottom ? ZqFloatingCorner::bottomRight : ZqFloatingCorner::topRight)
                                          : (bottom ? ZqFloatingCorner::bottomLeft : ZqFloatingCorner::topLeft);
    return {corner, point};
}

QRectF WindowGeometry::snapToEdges(const QRectF &rect, const QRectF &area) {
    double left = rect.left(), top = rect.top();
    const double areaRight = area.left() + area.width(), areaBottom = area.top() + area.height();
    // The distance is measured to the area's edge, but the window comes to rest at the inset: a
    // left edge at 30 moves to 22 when the area starts at 0. The left edge is tested before the
    // right, so it wins when both are near. A rectangle near no edge keeps its position, even
    // outside the area.
    if (std::abs(rect.left() - area.left()) <= kSnapDistance) left = area.left() + kEdgeInset;
    else if (std::abs(rect.left() + rect.width() - areaRight) <= kSnapDistance) left = areaRight - kEdgeInset - rect.width();
    if (std::abs(rect.top() - area.top()) <= kSnapDistance) top = area.top() + kEdgeInset;
    else if (std::abs(rect.top() + rect.height() - areaBottom) <= kSnapDistance) top = areaBottom - kEdgeInset - rect.height();
    return {left, top, rect.width(), rect.height()};
}

// Returns the rectangle untouched when enough of its top strip lies on one area; otherwise it
// picks the area sharing most with it and moves it there. Without areas there is nothing to judge
// by.
QRectF WindowGeometry::onScreen(const QRectF &rect, const QList<QRectF> &areas) {
    if (areas.isEmpty()) return rect;
    for (const QRectF &a : areas) {
        const double across = overlap(rect.left(), rect.width(), a.left(), a.width());
        const double strip = overlap(rect.top(), 38, a.top(), a.height());
        // At least 240 px of width, or the whole width of a narrower window, must be on the area.
        // The half pixel below 38 forgives fractional positions: a top 0.4 px above the area
        // leaves 37.6 and passes, one pixel leaves 37 and does not.
        if (across >= std::min(240.0, rect.width()) && strip >= 37.5) return rect;
    }
    qsizetype best = 0;
    // Starting below zero lets the first area win even when the rectangle overlaps none of them.
    // Ties also keep the earlier area.
    double bestArea = -1;
    for (qsizetype i = 0; i < areas.size(); ++i) {
        const QRectF &a = areas[i];
        const double shared = overlap(rect.left(), rect.width(), a.left(), a.width()) *
                              overlap(rect.top(), rect.height(), a.top(), a.height());
        if (shared > bestArea) {
            bestArea = shared;
            best = i;
        }
    }
    const QRectF &a = areas[best];
    // Shrinking comes before clamping, so that the clamp has room to bring the whole window
    // inside.
    const double w = std::min(rect.width(), a.width()), h = std::min(rect.height(), a.height());
    return {clampStart(rect.left(), a.left(), a.left() + a.width() - w), clampStart(rect.top(), a.top(), a.top() + a.height() - h),
            w, h};
}

bool WindowGeometry::isPlausibleNormalRect(const QRectF &r) {
    // An infinite width would pass the minimum test below, so finiteness is checked separately.
    // Unlike geometryMatchesMode, no slack applies: 950x660 matches normal but is not plausible
    // here.
    const bool finite = std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.width()) && std::isfinite(r.height());
    return finite && r.width() >= 960 && r.height() >= 660 && r.left() > -20000 && r.left() < 20000 && r.top() > -20000 &&
           r.top() < 20000;
}

FloatingAnchor WindowGeometry::defaultAnchor(const QRectF &area) {
    return {ZqFloatingCorner::bottomRight,
            QPointF(area.left() + area.width() - kEdgeInset, area.top() + area.height() - kEdgeInset)};
}

// The exact dock limits without slack, so a width of 330 matches the dock mode but is refused
// here.
bool WindowGeometry::isUsableDockSize(const QSizeF &s) {
    return s.width() >= 340 && s.width() <= 560 && s.height() >= 420 && s.height() <= 900;
}

QRectF WindowGeometry::workAreaAt(const QPointF &p, const QList<QRectF> &areas) {
    // Right and bottom edges are excluded, so with two 1920 px wide areas side by side, x = 1920
    // belongs to the second alone.
    for (const QRectF &a : areas)
        if (p.x() >= a.left() && p.x() < a.left() + a.width() && p.y() >= a.top() && p.y() < a.top() + a.height()) return a;
    return areas.isEmpty() ? QRectF(0, 0, 1920, 1080) : areas.first();
}

QString WindowGeometry::sizeText(const QSizeF &s) { return wholeNumber(s.width()) + u'x' + wholeNumber(s.height()); }

QString WindowGeometry::pointText(const QPointF &p) { return wholeNumber(p.x()) + u',' + wholeNumber(p.y()); }

QString WindowGeometry::rectText(const std::optional<QRectF> &r) {
    if (!r) return QStringLiteral("none");
    return sizeText(r->size()) + u'@' + pointText(r->topLeft());
}

QString WindowGeometry::decimalText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminator, so the length comes from the returned end pointer.
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Whole numbers get a decimal: 800 becomes "800.0". The letters tested keep exponent forms,
    // "nan" and "inf" from getting a suffix.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i')) text += QStringLiteral(".0");
    return text;
}

} // namespace qh
