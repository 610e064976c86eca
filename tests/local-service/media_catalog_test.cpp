#include <gtest/gtest.h>
#include <QTemporaryDir>
#include "local-service/media_catalog.h"
#include "platform/json_fields.h"

using namespace qh;
using namespace qh::localservice;

namespace {

Json asset(const std::string &id, const std::string &kind, const std::string &name, const std::string &date) {
    return Json{{"id", id}, {"kind", kind}, {"name", name}, {"relPath", "x/" + id}, {"dateForSort", date}, {"tags", Json::array()}};
}

// Two photos share a date (catalogue order decides), a video sits between them in time.
std::vector<Json> fixture() {
    return {asset("a1", "audio", "rain song", "2025-01-03"),      asset("p1", "visual-image", "street", "2025-01-05"),
            asset("p2", "visual-image", "rain roof", "2025-01-05"), asset("v1", "visual-video", "rain", "2025-01-04"),
            asset("a2", "audio", "birds", "2025-01-06"),          asset("p3", "visual-image", "day of rain", "2025-01-01")};
}

QStringList ids(const Json &page) {
    QStringList out;
    for (const Json &item : page["items"]) out << fromStd(item["id"].get<std::string>());
    return out;
}

SearchQuery query(const QString &q, const QString &kind, int offset = 0, int limit = 80) {
    SearchQuery s;
    s.q = q;
    s.kind = kind;
    s.offset = offset;
    s.limit = limit;
    return s;
}

struct Case {
    const char *what;
    SearchQuery query;
    QStringList ids;
    int total;
};

class MediaCatalogPages : public ::testing::Test {
protected:
    QTemporaryDir dir;
    MediaCatalog catalog{dir.path()};
    void SetUp() override { ASSERT_TRUE(catalog.add(fixture())); }
};

TEST_F(MediaCatalogPages, PagesOfAKindAndWordSearchesKeepTheirOrderAndTotals) {
    SearchQuery byDate = query("", "all");
    byDate.sort = QString();
    const Case cases[] = {
        {"every kind, newest first, equal dates in catalogue order", query("", "all"), {"a2", "p1", "p2", "v1", "a1", "p3"}, 6},
        {"a kind prefix takes both visual kinds", query("", "visual"), {"p1", "p2", "v1", "p3"}, 4},
        {"one kind", query("", "audio"), {"a2", "a1"}, 2},
        {"a second page", query("", "visual", 1, 2), {"p2", "v1"}, 4},
        {"an offset past the end", query("", "audio", 5), {}, 2},
        {"no sort named orders by date alone", byDate, {"a2", "p1", "p2", "v1", "a1", "p3"}, 6},
        {"an unknown kind", query("", "document"), {}, 0},
        // exact name 10, name start 6 (ties newest first), a word inside the name 4
        {"a word by relevance", query("rain", "all"), {"v1", "p2", "a1", "p3"}, 4},
        {"a word's page", query("rain", "all", 1, 2), {"p2", "a1"}, 4},
        {"a word within one kind", query("rain", "visual-image"), {"p2", "p3"}, 2},
    };
    for (const Case &c : cases) {
        const Json page = catalog.search(c.query);
        EXPECT_EQ(ids(page), c.ids) << c.what;
        EXPECT_EQ(page["total"].get<int>(), c.total) << c.what;
    }
}

TEST_F(MediaCatalogPages, KindCountsAreOfTheWholeMatchBeforeTheKindFilter) {
    const Json all = catalog.search(query("", "audio"));
    EXPECT_EQ(all["kindCounts"], (Json{{"audio", 2}, {"visual-image", 3}, {"visual-video", 1}}));
    const Json words = catalog.search(query("rain", "audio"));
    EXPECT_EQ(words["kindCounts"], (Json{{"audio", 1}, {"visual-image", 2}, {"visual-video", 1}}));
}

TEST_F(MediaCatalogPages, AReplacedOrRemovedAssetMovesInThePagesAndCounts) {
    // p3 becomes the newest, and a video.
    ASSERT_TRUE(catalog.add({asset("p3", "visual-video", "day of rain", "2025-02-01")}));
    Json page = catalog.search(query("", "all"));
    EXPECT_EQ(ids(page), (QStringList{"p3", "a2", "p1", "p2", "v1", "a1"}));
    EXPECT_EQ(page["kindCounts"], (Json{{"audio", 2}, {"visual-image", 2}, {"visual-video", 2}}));
    EXPECT_EQ(ids(catalog.search(query("", "visual-video"))), (QStringList{"p3", "v1"}));

    const auto removed = catalog.remove({"a2", "p1"});
    EXPECT_EQ(removed.size(), 2u);
    page = catalog.search(query("", "all"));
    EXPECT_EQ(ids(page), (QStringList{"p3", "p2", "v1", "a1"}));
    // A kind with nothing left is no longer counted.
    EXPECT_EQ(page["kindCounts"], (Json{{"audio", 1}, {"visual-image", 1}, {"visual-video", 2}}));

    // Ids it does not hold remove nothing; the assets that moved up are still found by id, and
    // one added after the removal takes its place in the date order.
    EXPECT_TRUE(catalog.remove({"no-such", "a2"}).empty());
    EXPECT_EQ(json::string(*catalog.get("a1"), "name"), "rain song");
    ASSERT_TRUE(catalog.add({asset("n1", "audio", "new rain", "2025-01-04")}));
    EXPECT_EQ(ids(catalog.search(query("", "audio"))), (QStringList{"n1", "a1"}));
    EXPECT_EQ(ids(catalog.search(query("rain", "audio"))), (QStringList{"a1", "n1"}));
    ASSERT_FALSE(catalog.remove({"n1"}).empty());
    page = catalog.search(query("", "all"));

    // The file read back gives the same pages.
    MediaCatalog reread(dir.path());
    reread.load();
    EXPECT_EQ(ids(reread.search(query("", "all"))), ids(page));
    EXPECT_EQ(reread.search(query("", "all"))["kindCounts"], page["kindCounts"]);
}

TEST_F(MediaCatalogPages, WordSearchesFollowChangesMadeAfterTheFirstSearch) {
    ASSERT_EQ(ids(catalog.search(query("rain", "all"))), (QStringList{"v1", "p2", "a1", "p3"}));
    // A tag added, an asset renamed, one added: each is found by its new words.
    ASSERT_TRUE(catalog.updateTags("a2", {"Rainbow"}, {}));
    ASSERT_TRUE(catalog.add({asset("p1", "visual-image", "rain street", "2025-01-05"), asset("n1", "audio", "brainstorm", "2025-01-02")}));
    const Case cases[] = {
        {"a tag", query("rainb", "all"), {"a2"}, 1},
        // name start 6 newest first, a name holding the word 4, a tag holding it 3
        {"renamed and added", query("rain", "all"), {"v1", "p1", "p2", "a1", "n1", "p3", "a2"}, 7},
        {"a run no asset holds", query("rainz", "all"), {}, 0},
        {"two words, each must be found", query("rain roof", "all"), {"p2"}, 1},
        {"a word of two letters reads every asset", query("ra", "audio"), {"a1", "n1", "a2"}, 3},
    };
    for (const Case &c : cases) {
        const Json page = catalog.search(c.query);
        EXPECT_EQ(ids(page), c.ids) << c.what;
        EXPECT_EQ(page["total"].get<int>(), c.total) << c.what;
    }
    // The name that went away is no longer found under it.
    EXPECT_EQ(ids(catalog.search(query("street", "all"))), (QStringList{"p1"}));
    catalog.remove({"p1", "a1"});
    EXPECT_TRUE(ids(catalog.search(query("street", "all"))).isEmpty());
    EXPECT_EQ(ids(catalog.search(query("rain", "all"))), (QStringList{"v1", "p2", "n1", "p3", "a2"}))
        << "the assets after a removed one are still found under their words";
}

} // namespace
