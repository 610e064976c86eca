#pragma once
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace qh {

class MapViewController;

// The places map screen's own state: its controller, registered under a tag unique to this
// screen (so two screens keep two caches), and the camera and sheet rules the view applies.
class MapScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *controller READ controllerObject CONSTANT)
    Q_PROPERTY(QString tag READ tag CONSTANT)
public:
    explicit MapScreenState(QObject *parent = nullptr);
    ~MapScreenState() override;

    QObject *controllerObject() const;
    MapViewController *controller() const { return _controller.get(); }
    QString tag() const { return _tag; }

    // The box the camera frames for the day on screen: {minLat, minLng, maxLat, maxLng}, or
    // empty when the day has no stays (the camera then stays where it is).
    Q_INVOKABLE QVariantMap frameBox() const;
    Q_INVOKABLE double placeZoom(double current) const;
    // The sheet size to animate to when a place opens, or -1 to leave it.
    Q_INVOKABLE double snapSheet(double current) const;

signals:
    // A new day arrived whose stays the camera should frame.
    void frameRequested();

private:
    QString _tag;
    std::shared_ptr<MapViewController> _controller;
};

} // namespace qh
