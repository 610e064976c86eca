/*
 * Draws the map around a camera of latitude, longitude and zoom, which moveTo() alone changes;
 * dragging, wheel zoom and fitting all end there. paint() works out the visible tiles, draws those
 * held in memory, and passes each missing one to requestTile(). That looks on disk, then starts
 * fetchTile(), which stores the image and asks for a repaint. Raw tiles and their tinted copies
 * are kept apart, so a change of brightness needs no new fetch.
 */
#include "features/map/screen/tile_map_item.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QWheelEvent>
#include <cmath>
#include "features/map/screen/map_geometry.h"
#include "platform/async/fire_and_forget.h"
#include "platform/net/http.h"
#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"

namespace qh {

namespace {
const QString kDefaultTiles = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
// A failed tile is not asked for again within this time, however often the map repaints.
constexpr qint64 kRetryAfterMs = 60'000;
constexpr int kMaxInFlight = 16;

// Takes either a point of x = lat, y = lng or a map with "lat" and "lng"; a missing key reads as
// 0.
QPointF latLngOf(const QVariant &v) {
    if (v.canConvert<QPointF>()) return v.toPointF();
    const QVariantMap m = v.toMap();
    return {m.value(QStringLiteral("lat")).toDouble(), m.value(QStringLiteral("lng")).toDouble()};
}

int channel(double v) { return std::clamp(int(std::lround(v)), 0, 255); }
} // namespace

TileMapItem::TileMapItem(QQuickItem *parent) : QQuickPaintedItem(parent), _tileUrl(configuredTileUrl()) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAntialiasing(true);
    // Relies on paint() filling the whole item before it draws anything else.
    setOpaquePainting(true);
}

// Running fetches share this flag and can still read it once the item is gone.
TileMapItem::~TileMapItem() { *_alive = false; }

QString TileMapItem::configuredTileUrl() {
    const QString stored = platform::prefs::Prefs::instance().getString(TileUrlKey, QString()).trimmed();
    const QString env = qEnvironmentVariable("QUARNHOLD_TILE_URL").trimmed();
    if (!stored.isEmpty() && isAcceptedTileUrl(stored)) return stored;
    // The environment's address is the one test override, which may also be a tile server on
    // this computer (a literal loopback address: nothing leaves it).
    const QUrl local(env);
    if (!env.isEmpty() && (isAcceptedTileUrl(env) || (local.scheme() == QLatin1String("http") && QHostAddress(local.host()).isLoopback())))
        return env;
    if (!stored.isEmpty() || !env.isEmpty()) qDebug().noquote() << "[map] a tile address that is not https is not used";
    return kDefaultTiles;
}

bool TileMapItem::isAcceptedTileUrl(const QString &url) {
    QString sample = url;
    // The placeholders are filled first because strict parsing refuses braces.
    sample.replace(QStringLiteral("{z}"), QStringLiteral("0")).replace(QStringLiteral("{x}"), QStringLiteral("0"))
        .replace(QStringLiteral("{y}"), QStringLiteral("0"));
    const QUrl u(sample, QUrl::StrictMode);
    // An address that carries a user name or password is refused as well.
    return u.isValid() && u.scheme() == QLatin1String("https") && !u.host().isEmpty() && u.userInfo().isEmpty()
        && url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

void TileMapItem::setDark(bool dark) {
    if (_dark == dark) return;
    _dark = dark;
    emit darkChanged();
    update();
}

void TileMapItem::setPath(const QVariantList &points) {
    // The list is kept as given for path() to return; the converted points are what paint() uses.
    _pathVariant = points;
    _path.clear();
    for (const QVariant &v : points) _path << latLngOf(v);
    emit pathChanged();
    update();
}

void TileMapItem::setPathColor(const QColor &c) {
    if (_pathColor == c) return;
    _pathColor = c;
    emit pathChanged();
    update();
}

void TileMapItem::setTileUrl(const QString &url) {
    // A refused address leaves the current one in place and sends no signal.
    if (_tileUrl == url || !isAcceptedTileUrl(url)) return;
    _tileUrl = url;
    // Tile keys hold only z/x/y, not the server, so entries kept from the old address would pass
    // for the new one's.
    _tiles.clear();
    _tintedCache.clear();
    _requested.clear();
    _failedAt.clear();
    emit tileUrlChanged();
    update();
}

void TileMapItem::moveTo(double lat, double lng, double zoom) {
    _lat = std::clamp(lat, -85.0, 85.0);
    // Brings the longitude into -180 to 180: 190 becomes -170.
    _lng = std::remainder(lng, 360.0);
    _zoom = std::clamp(zoom, MapGeometry::MinZoom, MapGeometry::MaxZoom);
    emit cameraChanged();
    update();
}

bool TileMapItem::fitBounds(double minLat, double minLng, double maxLat, double maxLng, double left, double top, double right, double bottom) {
    if (width() <= 0 || height() <= 0) return false;
    const std::optional<MapGeometry::Camera> c =
        MapGeometry::fit(QRectF(QPointF(minLng, minLat), QPointF(maxLng, maxLat)), size(), QMarginsF(left, top, right, bottom));
    if (!c) return false;
    moveTo(c->lat, c->lng, c->zoom);
    return true;
}

QPointF TileMapItem::positionOf(double lat, double lng) const {
    const QPointF centre = MapGeometry::project(_lat, _lng, _zoom);
    // The camera's position sits at the item's centre, so the offset from it is measured in world
    // pixels and moved by half the size.
    return MapGeometry::project(lat, lng, _zoom) - centre + QPointF(width() / 2, height() / 2);
}

QImage TileMapItem::tinted(const QImage &tile, bool dark) {
    // This format gives one QRgb per pixel, which the cast below needs, with colours not
    // multiplied by alpha.
    QImage out = tile.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            const double r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (dark) {
                // Turns the brightness round into grey: white gives 220 - 186.9, so 33, and black
                // gives 220.
                const int v = channel(220 - 0.156 * r - 0.524 * g - 0.053 * b);
                line[x] = qRgba(v, v, v, qAlpha(p));
            } else {
                // Mutes the colours and narrows their range: black becomes 26 and white 250 in
                // each channel.
                line[x] = qRgba(channel(0.3395 * r + 0.491 * g + 0.0495 * b + 26), channel(0.1459 * r + 0.6845 * g + 0.0495 * b + 26),
                                channel(0.1459 * r + 0.491 * g + 0.2431 * b + 26), qAlpha(p));
            }
        }
    }
    return out;
}

void TileMapItem::insertTile(int z, int x, int y, const QImage &image) {
    _tiles.insert(TileKey{z, x, y}.text(), image);
    update();
}

QString TileMapItem::cacheFolder() const {
    // One folder per tile server, so that tiles of two servers never mix.
    const QByteArray server = QCryptographicHash::hash(_tileUrl.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tiles/") + QString::fromLatin1(server);
}

void TileMapItem::requestTile(TileKey key) {
    const QString text = key.text();
    // A tile already on its way is not asked for twice, though each repaint calls this until it
    // arrives.
    if (_requested.contains(text)) return;
    const qint64 now = platform::now().micros() / 1000;
    if (auto it = _failedAt.constFind(text); it != _failedAt.cend() && now - *it < kRetryAfterMs) return;
    const QString file = cacheFolder() + u'/' + text + QStringLiteral(".png");
    // The disk is tried before the limit on fetches is tested, so stored tiles load even when
    // every slot is taken.
    if (QImage cached(file); !cached.isNull()) {
        _tiles.insert(text, cached);
        return;
    }
    if (_requested.size() >= kMaxInFlight) return;
    // Marked before the fetch starts, since the fetch itself takes the mark away.
    _requested.insert(text);
    QString url = _tileUrl;
    url.replace(QStringLiteral("{z}"), QString::number(key.z)).replace(QStringLiteral("{x}"), QString::number(key.x))
        .replace(QStringLiteral("{y}"), QString::number(key.y));
    platform::fireAndForget(fetchTile(key, url, file), QStringLiteral("[map] tile"));
}

QCoro::Task<> TileMapItem::fetchTile(TileKey key, QString url, QString file) {
    // Copied before the first wait; afterwards the item may be gone and _alive with it.
    const std::shared_ptr<bool> alive = _alive;
    platform::net::Response response;
    bool failed = false;
    try {
        platform::net::Headers headers;
        headers.append(platform::net::Header("User-Agent", UserAgent));
        QCoro::Task<platform::net::Response> fetching = platform::net::request("GET", QUrl(url), headers, {}, std::chrono::seconds(20));
        response = co_await std::move(fetching);
    } catch (const std::exception &) {
        // Noted rather than passed on, so the clean-up below also runs for a failed request.
        failed = true;
    }
    // Must come before any member is touched after the wait.
    if (!*alive) co_return;
    const QString text = key.text();
    // Frees the slot whether the fetch worked or not.
    _requested.remove(text);
    QImage image;
    if (!failed && response.status == 200) image.loadFromData(response.body);
    // Covers a failed request, a status other than 200 and a body that is no image; none of them
    // is written to disk.
    if (image.isNull()) {
        _failedAt.insert(text, platform::now().micros() / 1000);
        co_return;
    }
    _failedAt.remove(text);
    _tiles.insert(text, image);
    // The key contains slashes, so the z and x folders have to exist before the file can be
    // opened.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // QSaveFile puts the file in place at commit(), so a write cut short does not leave half a
    // tile to be read later.
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(response.body);
        out.commit();
    }
    update();
}

void TileMapItem::paint(QPainter *painter) {
    const QColor background = _dark ? QColor(0x2A, 0x2A, 0x2E) : QColor(0xE0, 0xE0, 0xE0);
    painter->fillRect(QRectF(0, 0, width(), height()), background);
    // Tiles come from the nearest whole zoom and are scaled to fit: 13.4 draws level 13 at 1.32
    // times its size, 13.5 draws level 14 at 0.71.
    const int z = std::clamp(int(std::floor(_zoom + 0.5)), int(MapGeometry::MinZoom), int(MapGeometry::MaxZoom));
    const double scale = std::exp2(_zoom - z);
    const double tilePx = MapGeometry::TileSize * scale;
    const QPointF centre = MapGeometry::project(_lat, _lng, z) * scale;
    const QPointF origin = centre - QPointF(width() / 2, height() / 2);  // world px at the drawn scale
    const int count = 1 << z;
    // Indices of the tiles under the item's edges; they can lie outside the world, which the loops
    // below deal with.
    const int x0 = int(std::floor(origin.x() / tilePx)), y0 = int(std::floor(origin.y() / tilePx));
    const int x1 = int(std::floor((origin.x() + width()) / tilePx)), y1 = int(std::floor((origin.y() + height()) / tilePx));
    const QColor grid = _dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 22);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, scale != 1.0);
    // Rows stop at the world's top and bottom, while columns repeat around it.
    for (int ty = std::max(0, y0); ty <= std::min(count - 1, y1); ++ty) {
        for (int tx = x0; tx <= x1; ++tx) {
            // C++ keeps the sign of a remainder, hence the second step: with 4 columns, -1 becomes
            // 3. The target below uses tx, so the repeated tile is drawn in its own place.
            const int wx = ((tx % count) + count) % count;
            const QRectF target(tx * tilePx - origin.x(), ty * tilePx - origin.y(), tilePx, tilePx);
            const QString text = TileKey{z, wx, ty}.text();
            const auto raw = _tiles.constFind(text);
            if (raw == _tiles.cend()) {
                requestTile(TileKey{z, wx, ty});
                painter->setPen(QPen(grid, 1));
                painter->drawRect(target);
                continue;
            }
            // The brightness is part of the key, so setDark() need not clear this cache.
            const QString tintKey = text + (_dark ? u'd' : u'l');
            QImage *image = _tintedCache.object(tintKey);
            if (!image) {
                // Premultiplied: drawn without a conversion on every frame.
                image = new QImage(tinted(*raw, _dark).convertToFormat(QImage::Format_ARGB32_Premultiplied));
                // The cache owns the image from here and may delete it on a later insert, so the
                // pointer is used just below and not kept.
                _tintedCache.insert(tintKey, image);
            }
            painter->drawImage(target, *image);
        }
    }
    if (_path.size() >= 2) {
        QPolygonF line;
        line.reserve(_path.size());
        // Projected anew on each paint, because screen positions change with the camera.
        for (const QPointF &ll : _path) line << positionOf(ll.x(), ll.y());
        QColor c = _pathColor;
        c.setAlphaF(0.65f);
        QPen pen(c, 3, Qt::DotLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawPolyline(line);
    }
}

void TileMapItem::zoomAround(QPointF at, double newZoom) {
    // Held to the limits before the sums below; clamping in moveTo() alone would shift the map
    // when zooming at a limit.
    newZoom = std::clamp(newZoom, MapGeometry::MinZoom, MapGeometry::MaxZoom);
    // Keep the position under the pointer where it is.
    const QPointF before = MapGeometry::project(_lat, _lng, _zoom) + at - QPointF(width() / 2, height() / 2);
    const QPointF anchor = MapGeometry::unproject(before, _zoom);
    // The anchor's pixel at the new zoom, less the pointer's offset from the middle, gives the new
    // centre.
    const QPointF after = MapGeometry::project(anchor.x(), anchor.y(), newZoom) - (at - QPointF(width() / 2, height() / 2));
    const QPointF c = MapGeometry::unproject(after, newZoom);
    moveTo(c.x(), c.y(), newZoom);
}

void TileMapItem::mousePressEvent(QMouseEvent *event) {
    _pressAt = _lastMove = event->position();
    _dragged = false;
    event->accept();
}

void TileMapItem::mouseMoveEvent(QMouseEvent *event) {
    const QPointF delta = event->position() - _lastMove;
    _lastMove = event->position();
    // Up to 4 px of movement still counts as a tap. Once passed, the flag stays set until the next
    // press, even if the pointer comes back.
    if ((event->position() - _pressAt).manhattanLength() > 4) _dragged = true;
    if (!_dragged) return;
    // Subtracted so that the map follows the pointer: dragging right moves the centre west.
    const QPointF c = MapGeometry::unproject(MapGeometry::project(_lat, _lng, _zoom) - delta, _zoom);
    moveTo(c.x(), c.y(), _zoom);
}

void TileMapItem::mouseReleaseEvent(QMouseEvent *event) {
    if (!_dragged) emit tapped(event->position().x(), event->position().y());
}

void TileMapItem::mouseDoubleClickEvent(QMouseEvent *event) { zoomAround(event->position(), _zoom + 1); }

void TileMapItem::wheelEvent(QWheelEvent *event) {
    // A usual wheel notch is 120 units, so it changes the zoom by half a level; a finer step of 30
    // changes it by 0.125.
    const double steps = event->angleDelta().y() / 120.0;
    zoomAround(event->position(), _zoom + steps * 0.5);
    event->accept();
}

} // namespace qh
