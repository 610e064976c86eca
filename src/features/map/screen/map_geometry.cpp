/*
 * Converts between positions and world pixels, and works out the camera that shows a set of
 * positions. frameBox() makes a box in degrees, and fit() projects its corners to find the zoom
 * and the centre. Watch the axes: a position is a point of x = lat, y = lng, while a box has x =
 * lng, y = lat.
 */
#include "features/map/screen/map_geometry.h"

#include <algorithm>
#include <cmath>

namespace qh {

namespace {
// At this latitude the projected world is a square; the formula grows without bound towards the
// poles, so project() clamps to it.
constexpr double kMaxLat = 85.0511287798066;
// Each zoom level doubles the side: 256 px at zoom 0, 512 at 1.
double worldSize(double zoom) { return MapGeometry::TileSize * std::exp2(zoom); }
} // namespace

QPointF MapGeometry::project(double lat, double lng, double zoom) {
    const double size = worldSize(zoom);
    const double phi = std::clamp(lat, -kMaxLat, kMaxLat) * M_PI / 180.0;
    const double x = (lng + 180.0) / 360.0 * size;
    // On the equator the logarithm is 0, so y is half the size; north of it y gets smaller.
    const double y = (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / M_PI) / 2.0 * size;
    return {x, y};
}

QPointF MapGeometry::unproject(QPointF world, double zoom) {
    const double size = worldSize(zoom);
    const double lng = world.x() / size * 360.0 - 180.0;
    const double n = M_PI - 2.0 * M_PI * world.y() / size;
    const double lat = 180.0 / M_PI * std::atan(std::sinh(n));
    return {lat, lng};
}

QPoint MapGeometry::tileOf(double lat, double lng, int zoom) {
    const QPointF p = project(lat, lng, zoom);
    const int last = (1 << zoom) - 1;
    // Longitude 180 lands one past the last tile: at zoom 1, 512 / 256 = 2, held to 1.
    return {std::clamp(int(std::floor(p.x() / TileSize)), 0, last), std::clamp(int(std::floor(p.y() / TileSize)), 0, last)};
}

std::optional<QRectF> MapGeometry::frameBox(const QList<QPointF> &latLng) {
    if (latLng.isEmpty()) return std::nullopt;
    double minLat = latLng.first().x(), maxLat = minLat, minLng = latLng.first().y(), maxLng = minLng;
    for (const QPointF &p : latLng) {
        minLat = std::min(minLat, p.x());
        maxLat = std::max(maxLat, p.x());
        minLng = std::min(minLng, p.y());
        maxLng = std::max(maxLng, p.y());
    }
    constexpr double minSpan = 0.003;
    // A single position has no span and gets 0.0015° on either side.
    if (maxLat - minLat < minSpan) {
        const double half = (minSpan - (maxLat - minLat)) / 2;
        minLat -= half;
        maxLat += half;
    }
    if (maxLng - minLng < minSpan) {
        const double half = (minSpan - (maxLng - minLng)) / 2;
        minLng -= half;
        maxLng += half;
    }
    return QRectF(QPointF(minLng, minLat), QPointF(maxLng, maxLat));
}

std::optional<MapGeometry::Camera> MapGeometry::fit(const QRectF &box, QSizeF view, QMarginsF padding) {
    const double w = view.width() - padding.left() - padding.right();
    const double h = view.height() - padding.top() - padding.bottom();
    if (w <= 0 || h <= 0) return std::nullopt;
    // The box's bottom is its largest latitude, since y holds latitude.
    const QPointF a = project(box.bottom(), box.left(), 0), b = project(box.top(), box.right(), 0);
    const double dx = std::abs(b.x() - a.x()), dy = std::abs(b.y() - a.y());
    double zoom = MaxZoom;
    // Spans are measured at zoom 0, so log2 of room over span is the zoom that fills it: 1024 px
    // for a span of 1 px gives 10. The smaller ratio makes both directions fit, and a zero span
    // drops out as infinity.
    if (dx > 0 || dy > 0) zoom = std::log2(std::min(dx > 0 ? w / dx : INFINITY, dy > 0 ? h / dy : INFINITY));
    zoom = std::clamp(zoom, MinZoom, MaxZoom);
    // The box's centre sits at the centre of the padded area, so the view's centre is offset.
    const QPointF pa = project(box.bottom(), box.left(), zoom), pb = project(box.top(), box.right(), zoom);
    const QPointF boxCentre = (pa + pb) / 2;
    // With 100 px more padding on the left, the shift is 50 px, which moves the centre west and
    // the box right.
    const QPointF shift((padding.left() - padding.right()) / 2, (padding.top() - padding.bottom()) / 2);
    const QPointF centre = unproject(boxCentre - shift, zoom);
    return Camera{centre.x(), centre.y(), zoom};
}

} // namespace qh
