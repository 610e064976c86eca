/*
 * Ties a places map screen to its own controller. Constructing it registers a controller under the
 * screen's tag, and destroying it removes that one again. A changed day leads to a frame request
 * when it has positions to frame; the geometry results are passed on in forms QML can read.
 */
#include "features/map/screen/map_screen_state.h"

#include "features/map/days/map_view_controller.h"
#include "features/map/screen/map_geometry.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"

namespace qh {

MapScreenState::MapScreenState(QObject *parent)
    : QObject(parent), _tag(QStringLiteral("map_") + QString::number(platform::now().micros())) {
    auto made = std::make_shared<MapViewController>();
    connect(made.get(), &MapViewController::dayChanged, this, [this] {
        if (!frameBox().isEmpty()) emit frameRequested();
    });
    // Registering runs the controller's start, which loads the focused day.
    _controller = platform::Registry::instance().put(made, platform::PutOptions{.tag = _tag});
}

MapScreenState::~MapScreenState() {
    // Done while the members still exist, because the connected handler reads _controller through
    // frameBox().
    QObject::disconnect(_controller.get(), nullptr, this, nullptr);
    platform::Registry::instance().remove<MapViewController>(_tag);
}

QObject *MapScreenState::controllerObject() const { return _controller.get(); }

QVariantMap MapScreenState::frameBox() const {
    const std::optional<QRectF> box = MapGeometry::frameBox(_controller->day().distinctPath());
    if (!box) return {};
    // The rect's y is latitude, so its top is the smallest latitude, the southern edge.
    return {{QStringLiteral("minLat"), box->top()},
            {QStringLiteral("minLng"), box->left()},
            {QStringLiteral("maxLat"), box->bottom()},
            {QStringLiteral("maxLng"), box->right()}};
}

double MapScreenState::placeZoom(double current) const { return MapGeometry::placeZoom(current); }

double MapScreenState::snapSheet(double current) const { return MapGeometry::snapSheet(current).value_or(-1); }

} // namespace qh
