/*
 * Holds the map's tile server to https at three points: the check of a template, the address read
 * from the stored setting or the environment, and the setter of a live item. The second test works
 * on process-wide state, the setting and the QUARNHOLD_TILE_URL variable, so its steps depend on
 * their order.
 */
#include <gtest/gtest.h>

#include "features/map/screen/tile_map_item.h"
#include "platform/prefs/prefs.h"

using namespace qh;

namespace {

// The tiles asked for tell where the person looks: only an https server gets them.
TEST(TileUrl, OnlyAnHttpsTemplateWithAHostIsUsed) {
    const struct {
        const char *url;
        bool accepted;
    } cases[] = {
        {"https://tile.openstreetmap.org/{z}/{x}/{y}.png", true},
        {"https://tiles.example/{z}/{x}/{y}@2x.png?key=abc", true},
        {"http://tile.openstreetmap.org/{z}/{x}/{y}.png", false},
        {"http://127.0.0.1:8080/{z}/{x}/{y}.png", false},
        {"file:///home/ann/tiles/{z}/{x}/{y}.png", false},
        {"ftp://tiles.example/{z}/{x}/{y}.png", false},
        {"https:///{z}/{x}/{y}.png", false},
        {"https://user:pw@tiles.example/{z}/{x}/{y}.png", false},
        {"//tiles.example/{z}/{x}/{y}.png", false},
        {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(TileMapItem::isAcceptedTileUrl(QString::fromLatin1(c.url)), c.accepted) << c.url;
}

TEST(TileUrl, AStoredPlainHttpServerFallsBackToTheDefault) {
    auto &prefs = platform::prefs::Prefs::instance();
    prefs.setString(TileMapItem::TileUrlKey, QStringLiteral("http://tiles.example/{z}/{x}/{y}.png"));
    EXPECT_EQ(TileMapItem::configuredTileUrl(), QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"));
    prefs.setString(TileMapItem::TileUrlKey, QStringLiteral("https://tiles.example/{z}/{x}/{y}.png"));
    EXPECT_EQ(TileMapItem::configuredTileUrl(), QStringLiteral("https://tiles.example/{z}/{x}/{y}.png"));
    // The stored address goes before the variable is set, so that the answers below come from the
    // variable or the default.
    prefs.remove(TileMapItem::TileUrlKey);
    // The environment's test override may name a tile server on this computer, nothing else in the clear.
    qputenv("QUARNHOLD_TILE_URL", "http://127.0.0.1:9/{z}/{x}/{y}.png");
    EXPECT_EQ(TileMapItem::configuredTileUrl(), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    qputenv("QUARNHOLD_TILE_URL", "http://tiles.example/{z}/{x}/{y}.png");
    EXPECT_EQ(TileMapItem::configuredTileUrl(), QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"));
    qunsetenv("QUARNHOLD_TILE_URL");

    TileMapItem item;
    // The starting address is not assumed, only that a refused one leaves it unchanged.
    const QString before = item.tileUrl();
    item.setTileUrl(QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    EXPECT_EQ(item.tileUrl(), before);
}

} // namespace
