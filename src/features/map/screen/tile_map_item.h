#pragma once
#include <QCache>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QQuickPaintedItem>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace qh {

// A slippy map drawn from raster tiles: fetched from the configured tile server, kept on disk,
// tinted for the brightness, with a dotted path over them. Without a network it draws an
// empty grid and still pans and zooms. Pins are the view's own items, placed with
// positionOf().
class TileMapItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double centerLat READ centerLat NOTIFY cameraChanged)
    Q_PROPERTY(double centerLng READ centerLng NOTIFY cameraChanged)
    Q_PROPERTY(double zoom READ zoom NOTIFY cameraChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QVariantList path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(QColor pathColor READ pathColor WRITE setPathColor NOTIFY pathChanged)
    Q_PROPERTY(QString tileUrl READ tileUrl WRITE setTileUrl NOTIFY tileUrlChanged)
public:
    explicit TileMapItem(QQuickItem *parent = nullptr);
    ~TileMapItem() override;

    // The tile server's address template ("{z}", "{x}", "{y}"): the preference, else the
    // environment's QUARNHOLD_TILE_URL, else the public default. One that is not https is
    // passed over (but for the environment's naming a loopback address, for tests).
    static QString configuredTileUrl();
    // An https template with a host: the tiles asked for tell where the person looks, so they
    // never go in the clear, nor to another kind of address.
    static bool isAcceptedTileUrl(const QString &url);
    static inline const QString TileUrlKey = QStringLiteral("map_tile_url");
    static inline const QByteArray UserAgent = QByteArrayLiteral("Quarnhold/1.0 (desktop places map)");

    double centerLat() const { return _lat; }
    double centerLng() const { return _lng; }
    double zoom() const { return _zoom; }
    bool dark() const { return _dark; }
    void setDark(bool dark);
    QVariantList path() const { return _pathVariant; }
    void setPath(const QVariantList &points);
    QColor pathColor() const { return _pathColor; }
    void setPathColor(const QColor &c);
    QString tileUrl() const { return _tileUrl; }
    void setTileUrl(const QString &url);

    Q_INVOKABLE void moveTo(double lat, double lng, double zoom);
    // Fits the box (lat/lng corners) inside the view less the padding; false when the view
    // has no size yet.
    Q_INVOKABLE bool fitBounds(double minLat, double minLng, double maxLat, double maxLng, double left, double top, double right,
                               double bottom);
    // Item coordinates of a position.
    Q_INVOKABLE QPointF positionOf(double lat, double lng) const;

    void paint(QPainter *painter) override;
    // A tile image as it is drawn for a brightness (channels remapped, alpha kept).
    static QImage tinted(const QImage &tile, bool dark);
    // For tests and the benchmark: a tile as if it had been fetched.
    void insertTile(int z, int x, int y, const QImage &image);
    int requestedTiles() const { return int(_requested.size()); }

signals:
    void cameraChanged();
    void darkChanged();
    void pathChanged();
    void tileUrlChanged();
    // A click that did not drag.
    void tapped(double x, double y);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct TileKey {
        int z, x, y;
        QString text() const { return QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y); }
    };
    QString cacheFolder() const;
    void requestTile(TileKey key);
    QCoro::Task<> fetchTile(TileKey key, QString url, QString file);
    void zoomAround(QPointF at, double newZoom);

    double _lat = 17.385, _lng = 78.4867, _zoom = 13;
    bool _dark = false;
    QList<QPointF> _path;
    QVariantList _pathVariant;
    QColor _pathColor = QColor(74, 155, 217);
    QString _tileUrl;
    QHash<QString, QImage> _tiles;          // raw, by "z/x/y"
    QCache<QString, QImage> _tintedCache{512};
    QSet<QString> _requested;
    QHash<QString, qint64> _failedAt;       // ms, to wait before asking again
    QPointF _pressAt, _lastMove;
    bool _dragged = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh
