#pragma once
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace qh {

// Spherical Web Mercator (256 px tiles) and the camera rules of the places map.
class MapGeometry {
public:
    MapGeometry() = delete;
    static constexpr double MinZoom = 2;
    static constexpr double MaxZoom = 18;
    static constexpr double TileSize = 256;

    // World pixels at a (fractional) zoom: x east, y south.
    static QPointF project(double lat, double lng, double zoom);
    // (lat, lng) of a world pixel.
    static QPointF unproject(QPointF world, double zoom);
    // The tile holding a position at a whole zoom.
    static QPoint tileOf(double lat, double lng, int zoom);

    struct Camera {
        double lat = 0, lng = 0, zoom = 0;
    };
    // The box around the positions, each span widened to at least 0.003°: (minLat, minLng) to
    // (maxLat, maxLng) as a rect of x = lng, y = lat. None for no positions.
    static std::optional<QRectF> frameBox(const QList<QPointF> &latLng);
    // The camera that shows the box inside the view less its padding; the zoom is not
    // rounded and is held to the zoom limits. None for a view with no room.
    static std::optional<Camera> fit(const QRectF &box, QSizeF view, QMarginsF padding);
    // The zoom a place opens at: the current one from 15 up, else 15.
    static double placeZoom(double current) { return current >= 15 ? current : 15; }
    // Where the sheet goes when a place opens: 0.58 unless it is already near or above.
    static std::optional<double> snapSheet(double current) {
        if (current + 0.02 < 0.58) return 0.58;
        return std::nullopt;
    }
};

} // namespace qh
