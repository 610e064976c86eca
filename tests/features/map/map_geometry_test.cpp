/*
 * Checks the arithmetic under the map without a window or a server: which tile holds a coordinate,
 * how coordinates become pixels and back, how a camera is fitted around points, and how tile
 * colours are changed for light and dark. Points passed in carry latitude in x and longitude in y,
 * while a framed box has longitude across and latitude up its y axis.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include "features/map/screen/map_geometry.h"
#include "features/map/screen/tile_map_item.h"

using namespace qh;

namespace {

TEST(MapGeometry, TilesAndProjectionFollowTheSlippyMapFormulas) {
    EXPECT_EQ(MapGeometry::tileOf(0, 0, 0), QPoint(0, 0));
    // At zoom 1 the world is two tiles wide and high, and a point on the shared corner belongs to
    // the tile right of and below it.
    EXPECT_EQ(MapGeometry::tileOf(0, 0, 1), QPoint(1, 1));
    // Worked through for x: (−0.1278 + 180) / 360 × 8192 is about 4093.09, and the fraction is
    // dropped.
    EXPECT_EQ(MapGeometry::tileOf(51.5074, -0.1278, 13), QPoint(4093, 2724));
    EXPECT_EQ(MapGeometry::tileOf(17.385, 78.4867, 13), QPoint(5882, 3694));
    const QPointF back = MapGeometry::unproject(MapGeometry::project(17.385, 78.4867, 11.3), 11.3);
    EXPECT_NEAR(back.x(), 17.385, 1e-9);
    EXPECT_NEAR(back.y(), 78.4867, 1e-9);
}

TEST(MapGeometry, FramingWidensSmallBoxesAndFitsInsideThePadding) {
    EXPECT_FALSE(MapGeometry::frameBox({}).has_value());
    // A single point has no extent, so the box is widened to 0.003 degrees around it; otherwise
    // there would be no size to derive a zoom from.
    const QRectF one = *MapGeometry::frameBox({QPointF(17.385, 78.4867)});
    EXPECT_NEAR(one.height(), 0.003, 1e-12);
    EXPECT_NEAR(one.width(), 0.003, 1e-12);
    EXPECT_NEAR(one.center().y(), 17.385, 1e-12);

    const QRectF box = *MapGeometry::frameBox({QPointF(17.38, 78.48), QPointF(17.42, 78.55)});
    const QSizeF view(800, 600);
    // Left 40, top 96, right 40 and bottom 236 leave x from 40 to 760 and y from 96 to 364, the
    // limits checked below.
    const QMarginsF pad(40, 96, 40, 236);
    const auto cam = MapGeometry::fit(box, view, pad);
    ASSERT_TRUE(cam);
    EXPECT_NE(cam->zoom, std::floor(cam->zoom)) << "the zoom is not rounded";
    // Both corners land inside the padded area, and one side touches it.
    const QPointF centre = MapGeometry::project(cam->lat, cam->lng, cam->zoom);
    const auto screen = [&](double lat, double lng) { return MapGeometry::project(lat, lng, cam->zoom) - centre + QPointF(400, 300); };
    // Latitude grows upwards while screen y grows downwards, so the box's bottom, its largest y,
    // is the northern edge.
    const QPointF nw = screen(box.bottom(), box.left()), se = screen(box.top(), box.right());
    EXPECT_GE(nw.x(), 40 - 0.5);
    EXPECT_GE(nw.y(), 96 - 0.5);
    EXPECT_LE(se.x(), 760 + 0.5);
    EXPECT_LE(se.y(), 364 + 0.5);
    EXPECT_TRUE(std::abs(nw.x() - 40) < 0.5 || std::abs(nw.y() - 96) < 0.5);
    // A width of 60 cannot hold 40 of padding on both sides, so there is no camera at all.
    EXPECT_FALSE(MapGeometry::fit(box, QSizeF(60, 300), pad).has_value()) << "no room";

    // Opening a place zooms in to at least 15 and keeps a closer zoom.
    EXPECT_EQ(MapGeometry::placeZoom(11), 15);
    EXPECT_EQ(MapGeometry::placeZoom(17), 17);
    EXPECT_EQ(MapGeometry::snapSheet(0.30), 0.58);
    EXPECT_FALSE(MapGeometry::snapSheet(0.70).has_value());
    EXPECT_FALSE(MapGeometry::snapSheet(0.56).has_value());
}

TEST(MapGeometry, TilesAreTintedForTheBrightnessKeepingAlpha) {
    QImage grey(1, 1, QImage::Format_ARGB32);
    grey.setPixel(0, 0, qRgba(128, 128, 128, 200));
    const QRgb light = TileMapItem::tinted(grey, false).pixel(0, 0);
    // The product is rounded, not cut: 112.64 + 26 = 138.64 becomes 139.
    EXPECT_EQ(qRed(light), 139);    // 0.88 × 128 + 26
    EXPECT_EQ(qGreen(light), 139);  // 0.8799 × 128 + 26
    EXPECT_EQ(qBlue(light), 139);
    EXPECT_EQ(qAlpha(light), 200);
    const QRgb dark = TileMapItem::tinted(grey, true).pixel(0, 0);
    EXPECT_EQ(qRed(dark), 126);  // 220 − 0.733 × 128
    EXPECT_EQ(qRed(dark), qBlue(dark));
    EXPECT_EQ(qAlpha(dark), 200);
}

} // namespace
