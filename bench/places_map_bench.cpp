// One frame of the places map: 40 tinted tiles, a 500-point dotted path and the positions of
// 30 pins, painted into an image as the map item paints each frame; the path lies inside the
// view, as the camera frames a day. Goal: 4 ms or less.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "features/map/screen/map_geometry.h"
#include "features/map/screen/tile_map_item.h"

using namespace qh;

namespace {

void mapFrame(benchmark::State &state) {
    const bool dark = state.range(0) != 0;
    TileMapItem map;
    // 8 × 5 tiles cover 1280 × 800 at a whole zoom.
    map.setSize(QSizeF(1280, 800));
    map.setDark(dark);
    const int z = 15;
    map.moveTo(17.385, 78.4867, z);
    const QPoint centre = MapGeometry::tileOf(17.385, 78.4867, z);
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(0xF2, 0xEF, 0xE9));
    for (int x = centre.x() - 5; x <= centre.x() + 5; ++x)
        for (int y = centre.y() - 4; y <= centre.y() + 4; ++y) map.insertTile(z, x, y, tile);
    QVariantList path;
    for (int i = 0; i < 500; ++i) path << QVariant::fromValue(QPointF(17.385 + 0.006 * std::sin(i / 40.0), 78.4867 + 0.024 * (i / 500.0 - 0.5)));
    if (state.range(1)) map.setPath(path);
    QList<QPointF> pins;
    for (int i = 0; i < 30; ++i) pins << QPointF(17.38 + 0.0005 * i, 78.48 + 0.0007 * i);
    QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&frame);
        map.paint(&p);
        double sum = 0;
        for (const QPointF &pin : pins) sum += map.positionOf(pin.x(), pin.y()).x();
        benchmark::DoNotOptimize(sum);
        p.end();
    }
}
BENCHMARK(mapFrame)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
