/*
 * Renders the places page inside the shell gallery, once with a whole day and once with a place
 * opened, and checks what the controller, the map item and the QML objects then show. The fixture
 * answers for the day, the place and the map tiles from a fake server, and points the tile address
 * at that server through an environment variable. Replies, clock and focused day are all set
 * before a page is rendered. Inside a render the checks wait for the data first, then for the
 * camera, then for the tiles, because each stage sets off the next.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include "shell/shell_controller.h"
#include "fake_reply.h"
#include "features/loops/board/workspace_day.h"
#include "features/map/days/map_view_controller.h"
#include "features/map/screen/tile_map_item.h"
#include "gallery.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;
using qh::test::waitUntil;

namespace {

// A plain map tile: light streets on a warm ground, with its own coordinates written in.
QByteArray tilePng(const QString &label) {
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(0xF2, 0xEF, 0xE9));
    QPainter p(&image);
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 10));
    p.drawLine(0, 90, 256, 120);
    p.drawLine(140, 0, 110, 256);
    p.setPen(QPen(QColor(0xAA, 0xD3, 0xDF), 24));
    p.drawLine(0, 230, 256, 200);
    p.setPen(QColor(0x99, 0x99, 0x99));
    p.drawText(8, 16, label);
    p.end();
    QByteArray png;
    // The buffer writes straight into png, so the encoded bytes are there as soon as save returns.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Builds a stay on 7 March 2026 from local clock times and sends them as UTC, as the server would.
// The minutes come from the clock times alone: 7:00 to 8:40 is 520 − 420 = 100. Both times must
// therefore lie on the same day.
Json stay(const char *id, const char *label, double lat, double lng, int h0, int m0, int h1, int m1) {
    const QDate day(2026, 3, 7);
    const auto at = [&](int h, int m) { return QDateTime(day, QTime(h, m)).toUTC().toString(Qt::ISODate).toStdString(); };
    return {{"kind", "stay"}, {"start", at(h0, m0)}, {"end", at(h1, m1)}, {"minutes", (h1 * 60 + m1) - (h0 * 60 + m0)},
            {"place", {{"id", id}, {"label", label}, {"lat", lat}, {"lng", lng}}}};
}

class MapGallery : public test::SignedInCloudTest {
protected:
    void SetUp() override {
        signIn("ada");
        // Noon on 10 March puts the focused day three days in the past, so the title reads as a
        // date and not as today.
        clock->setNow(platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 10), QTime(12, 0))));
        WorkspaceDay::to()->focus(QDate(2026, 3, 7));
        qputenv("QUARNHOLD_TILE_URL", (server.baseUrl().toString() + "/tiles/{z}/{x}/{y}.png").toUtf8());
        // The last part of the path is caught whole, ending included: a request for
        // /tiles/13/5882/3694.png gets a tile labelled "13/5882/3694.png".
        server.on("GET", "/tiles/{z}/{x}/{file}").handle([](const test::RecordedRequest &r) {
            return test::FakeReply::text(200, tilePng(r.params.value("z") + "/" + r.params.value("x") + "/" + r.params.value("file")), "image/png");
        });
        const Json home = stay("home", "Home", 17.3850, 78.4867, 7, 0, 8, 40);
        const Json move1{{"kind", "move"}, {"start", home["end"]}, {"end", QDateTime(QDate(2026, 3, 7), QTime(9, 20)).toUTC().toString(Qt::ISODate).toStdString()}, {"minutes", 20}, {"distance_m", 1500},
                         {"activity", "walking"}, {"activity_source", "device"}};
        // The empty label, together with needs_name in the place reply, is the case in which the
        // page offers its name box.
        const Json cafe = stay("cafe", "", 17.3920, 78.4990, 9, 20, 10, 30);
        // This move carries no end, so the page is also drawn with a move whose end is unknown.
        const Json move2{{"kind", "move"}, {"start", cafe["end"]}, {"minutes", 14}, {"distance_m", 3400}, {"activity", "in_vehicle"}};
        // Home opens and closes the day under one id, so five segments hold three stays but two
        // places. The totals agree with the moves: 1500 + 3400 = 4900 metres.
        server.on("GET", "/api/v1/life-track/map/day").replyJson(200, {
            {"headline", "Most of your day was at Home; you moved 4.9 km."}, {"tracked", true},
            {"segments", {home, move1, cafe, move2, stay("home", "Home", 17.3850, 78.4867, 11, 0, 18, 30)}},
            {"journals", {{{"id", "j1"}, {"title", "Coffee thoughts"}, {"excerpt", "Wrote about the week ahead."}, {"pin", {{"id", "cafe"}, {"lat", 17.392}, {"lng", 78.499}}}}}},
            {"journals_unlocated", {{{"id", "j2"}, {"title", "Evening"}, {"excerpt", "A slow evening at home, reading."}}}},
            {"totals", {{"distance_m", 4900}, {"active_min", 20}}}});
        // The same place is answered whatever id is asked for. Its totals do not match the two
        // listed visits (70 + 45 = 115 minutes), so a totals text of 2.5h can come from total_min
        // alone: 150 / 60.
        server.on("GET", "/api/v1/life-track/map/place/{id}").replyJson(200, {
            {"place", {{"id", "cafe"}, {"label", ""}, {"lat", 17.392}, {"lng", 78.499}, {"visits", 4}, {"total_min", 150}}},
            {"needs_name", true},
            {"visits", {{{"start", "2026-03-07T03:50:00Z"}, {"minutes", 70}}, {{"start", "2026-03-02T04:00:00Z"}, {"minutes", 45}}}},
            {"journals", {{{"id", "j1"}, {"day", "2026-03-07"}, {"title", "Coffee thoughts"}, {"excerpt", "Wrote about the week ahead."}}}}});
        // The destination is chosen before a test renders the shell, so the map screen is the one
        // that can be found there.
        DesktopShellController::ensureRegistered().go(ZqDest::places);
    }
    // The variable belongs to the whole process; left set, it would send later tests to the
    // address of this test's server.
    void TearDown() override { qunsetenv("QUARNHOLD_TILE_URL"); }
    // Reaches the controller through the "c" property of the screen object. It gives null when the
    // screen is absent or the property holds another type, so callers assert the result before
    // using it.
    static MapViewController *controllerIn(test::QmlHarness &h) {
        auto *screen = h.findObject("mapScreen");
        return screen ? qobject_cast<MapViewController *>(screen->property("c").value<QObject *>()) : nullptr;
    }
};

TEST_F(MapGallery, TheDayItsPinsAndAnOpenPlace) {
    const QString page = test::testQmlPage("shell", "ShellGallery.qml");
    test::renderGalleryBoth(page, "places-day", {}, [&](test::QmlHarness &h) {
        auto *c = controllerIn(h);
        ASSERT_TRUE(c);
        ASSERT_TRUE(waitUntil([&] { return c->day().segments.size() == 5; }));
        auto *map = h.find<TileMapItem>("placesMap");
        ASSERT_TRUE(map);
        // Each poll lets a frame pass, so the camera can go on moving while the test waits for it.
        ASSERT_TRUE(waitUntil([&] { h.waitForFrames(1); return map->zoom() > 13.5; })) << "the camera frames the day";
        ASSERT_TRUE(waitUntil([&] { h.waitForFrames(1); return server.requestsTo("GET", "/tiles/{z}/{x}/{file}").size() > 4; }));
        // A recorded request says that a tile was asked for, not that it has been painted; the
        // extra frames give the replies time to reach the picture.
        h.waitForFrames(20);
        EXPECT_EQ(server.requestsTo("GET", "/tiles/{z}/{x}/{file}").first().header("User-Agent"), TileMapItem::UserAgent);
        EXPECT_EQ(h.findObject("mapDayTitle")->property("text").toString(), "Sat 7 Mar");
        // Moves make no pin and the two stays at home share one, which leaves home and the cafe.
        EXPECT_EQ(c->pins().size(), 2);
        EXPECT_EQ(c->pins()[0].toMap().value("stays").toInt(), 2) << "home twice: 2× on its chip";
    });
    test::renderGalleryBoth(page, "places-place", {}, [&](test::QmlHarness &h) {
        auto *c = controllerIn(h);
        ASSERT_TRUE(c);
        ASSERT_TRUE(waitUntil([&] { return c->day().segments.size() == 5; }));
        auto *map = h.find<TileMapItem>("placesMap");
        ASSERT_TRUE(waitUntil([&] { h.waitForFrames(1); return map->zoom() > 13.5; }));
        // The argument is an index into the segments, counted from 0: home, move, cafe. Index 2 is
        // the cafe at latitude 17.392, which the camera must reach next.
        c->openPlaceOf(2);
        ASSERT_TRUE(waitUntil([&] { h.waitForFrames(1); return std::abs(map->centerLat() - 17.392) < 1e-6; })) << "the camera goes to the place";
        const auto tiles = [&] { return server.requestsTo("GET", "/tiles/{z}/{x}/{file}").size(); };
        qsizetype seen = -1;
        // Waits until the number of tile requests stands still over five frames. Starting at −1
        // means the first poll can never pass: counts of 12, 15, 15 would end the wait at the
        // third.
        ASSERT_TRUE(waitUntil([&] { h.waitForFrames(5); const auto now = tiles(); const bool still = now == seen; seen = now; return still; }));
        ASSERT_TRUE(waitUntil([&] { return c->placeDetail().has_value(); }));
        h.waitForFrames(20);
        EXPECT_EQ(h.findObject("mapPlaceTotals")->property("text").toString(), "4 visits · 2.5h here");
        EXPECT_TRUE(h.find<QQuickItem>("mapNameBox")->isVisible());
        EXPECT_GE(h.findObject("mapSheet")->property("size").toDouble(), 0.57) << "the sheet rose";
    });
}

} // namespace
