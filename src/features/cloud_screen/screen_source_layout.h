#pragma once
#include <QObject>
#include <QRectF>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include "services/cloud/cloud_computers.h"

class QJSEngine;
class QQmlEngine;

namespace qh {

// How the screen picker lays out the host's sources: screens with a size drawn the way the host
// arranges them, everything else as rows.
class ScreenSourceLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr double MapHeight = 220;

    struct Map {
        QSizeF size;
        QList<QRectF> tiles;  // in the order of the placed monitors
    };
    static bool isPlaced(const ScreenSource &s);
    // The monitors' box scaled to the available width, never taller than MapHeight.
    static Map monitorMap(const QList<ScreenSource> &monitors, double availableWidth);
    static QString subtitle(int placedMonitors);
    static QString tileTitle(const QString &label);
    static QString tileDetail(const ScreenSource &s);

    // The same for the picker, on the viewer's source maps.
    Q_INVOKABLE QVariantList placed(const QVariantList &sources) const;
    Q_INVOKABLE QVariantList rows(const QVariantList &sources) const;
    Q_INVOKABLE QVariantMap map(const QVariantList &sources, double availableWidth) const;
    Q_INVOKABLE QString subtitleFor(const QVariantList &sources) const;

    static ScreenSourceLayout *create(QQmlEngine *, QJSEngine *) { return new ScreenSourceLayout; }
    static ScreenSource fromMap(const QVariantMap &m);
};

} // namespace qh
