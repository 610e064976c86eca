#pragma once
#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The size-adaptation layer: converts design units against the design size the root view
// sets from the window. Text scales by width with minimum text adaptation (the smaller of the
// two factors); split-screen mode is off. On the desktop the design size is the window size,
// so every factor is 1 and a unit is a logical pixel.
class ScreenScaler : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QSizeF designSize READ designSize NOTIFY metricsChanged)
    Q_PROPERTY(QSizeF screenSize READ screenSize NOTIFY metricsChanged)
    Q_PROPERTY(bool pinned READ isPinned NOTIFY metricsChanged)
    Q_PROPERTY(double scaleWidth READ scaleWidth NOTIFY metricsChanged)
    Q_PROPERTY(double scaleHeight READ scaleHeight NOTIFY metricsChanged)
    Q_PROPERTY(double scaleText READ scaleText NOTIFY metricsChanged)

public:
    // No default constructor: QML calls create() for the registry's instance.
    explicit ScreenScaler(QObject *parent);
    static ScreenScaler *create(QQmlEngine *, QJSEngine *);
    static ScreenScaler &instance();

    // A new raw window size. Resolves it through the window metrics (a degenerate size keeps
    // the last good one and pins the metrics to it) and rebuilds only when the metrics'
    // rebuild factor says so. Returns whether it rebuilt.
    bool setWindowSize(const QSizeF &raw);

    QSizeF designSize() const { return _design; }
    QSizeF screenSize() const { return _screen; }
    bool isPinned() const { return _pinned; }
    double scaleWidth() const;
    double scaleHeight() const;
    double scaleText() const;

signals:
    void metricsChanged();

private:
    QSizeF _raw;
    QSizeF _design{375, 825};
    QSizeF _screen{375, 825};
    bool _pinned = false;
};

} // namespace qh
