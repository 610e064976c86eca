#pragma once
#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The screen metrics a phone-layout page sees inside the desktop frame (HostedMobileScreen.qml):
// the space it is given as the screen, with no system bars to keep free.
class HostedMobileScreenMetrics : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit HostedMobileScreenMetrics(QObject *parent = nullptr) : QObject(parent) {}
    static HostedMobileScreenMetrics *create(QQmlEngine *, QJSEngine *) { return new HostedMobileScreenMetrics; }

    // The given width and height, each 0 when unbounded or not a number.
    Q_INVOKABLE static QSizeF screenSizeFor(double maxWidth, double maxHeight);
};

} // namespace qh
